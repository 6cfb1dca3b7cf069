// Turns the agent's gift lines into the engine's gift events, keeping the ids and the
// live context the engine needs to refuse replays and gifts of other sessions or rooms.
import { ingestGift } from './round.mjs';
import { valueText } from './valueText.mjs';
/** @import { GiftEvent, IngestionResult, Round } from './records.mjs' */

/**
 * @param {any} agentGift a gift line of the agent
 * @returns {{ ok: true, event: GiftEvent } | { ok: false, reason: 'missing-id' | 'invalid-units' }}
 */
export function adaptLiveGift(agentGift) {
  const given = agentGift && typeof agentGift === 'object' ? agentGift : {};
  const id = typeof given.id === 'string' ? given.id.trim() : '';
  if (!id) return { ok: false, reason: 'missing-id' };
  const units = Number(given.units);
  if (!Number.isInteger(units) || units < 1) return { ok: false, reason: 'invalid-units' };
  const event = {
    id,
    giftId: given.giftId === undefined || given.giftId === null ? null : given.giftId,
    name: typeof given.name === 'string' ? given.name : '',
    units,
    viewer: typeof given.viewer === 'string' && given.viewer !== '' ? given.viewer : '@anon',
    test: false,
    sessionId: valueText(given.sessionId),
    roomId: valueText(given.roomId),
    timestamp: Number.isFinite(given.timestamp) ? given.timestamp : null,
  };
  return { ok: true, event };
}

// A gift the adapter refuses never reaches the round; the raw line stays with the result for the log.
/**
 * @param {Round} round
 * @param {any} agentGift
 * @returns {IngestionResult & { gift: unknown }}
 */
export function ingestLiveGift(round, agentGift) {
  const adapted = adaptLiveGift(agentGift);
  if (!adapted.ok) return { accepted: false, reason: adapted.reason, gift: agentGift };
  return { ...ingestGift(round, adapted.event), gift: adapted.event };
}
