// Turns the agent's gift lines into the engine's gift events, keeping the ids and the
// live context the engine needs to refuse replays and gifts of other sessions or rooms.
import { ingestGift } from './round.mjs';
import { valueText } from './valueText.mjs';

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
export function ingestLiveGift(round, agentGift) {
  const adapted = adaptLiveGift(agentGift);
  if (!adapted.ok) return { accepted: false, reason: adapted.reason, gift: agentGift };
  return { ...ingestGift(round, adapted.event), gift: adapted.event };
}
