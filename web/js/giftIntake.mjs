// Gifts into the round: checked against the round's mode, session and start, mapped by the gift
// rules to a side, counted once per event id, and queued as votes for that side's machine.
import { resolveGiftRule } from './giftRules.mjs';
import { valueText } from './valueText.mjs';
import { animationSpeedFactor } from './voteAnimation.mjs';
import { requireEventId, requireUnits } from './roundEventIds.mjs';
import { closeIfDue, kick, machinePace } from './roundMachine.mjs';
import { MAX_QUEUE_PER_VOXA, fold, refused, viewerOf } from './voteQueue.mjs';
/** @import { GiftEvent, GiftRule, IngestionResult, Round, VoteItem } from './records.mjs' */

export const LATE_TOLERANCE_MS = 15000;

function contextRefusal(round, event) {
  const test = Boolean(event.test);
  if (test && round.mode !== 'test') return 'test-event-in-live-mode';
  if (!test) {
    if (round.mode !== 'live') return 'live-event-in-test-mode';
    const sessionId = valueText(event.sessionId);
    if (sessionId !== '' && sessionId !== round.sessionId) return 'session-mismatch';
    const roomId = valueText(event.roomId);
    if (roomId !== '' && round.roomId !== '' && roomId !== round.roomId) return 'room-mismatch';
  }
  const { timestamp } = event;
  if (typeof timestamp === 'number' && Number.isFinite(timestamp) && timestamp < round.startedAt - LATE_TOLERANCE_MS) {
    return 'late';
  }
  return null;
}

const giftNameOf = (event) => event.name ?? '';

/**
 * @param {GiftEvent} event
 * @param {GiftRule} rule
 * @param {number} units
 * @returns {VoteItem}
 */
function giftVote(event, rule, units) {
  return {
    eventId: valueText(event.id),
    giftId: event.giftId ?? null,
    viewer: viewerOf(event),
    giftName: giftNameOf(event),
    test: Boolean(event.test),
    animation: rule.animation,
    effect: rule.effect,
    speedFactor: animationSpeedFactor(rule.animation),
    sound: rule.sound,
    soundVolume: rule.soundVolume,
    units,
    points: units * rule.pointsPerUnit,
    grouped: false,
    merged: 0,
  };
}

// Votes one combo becomes: one (batch) or one per unit, never more than a queue holds (individual).
const comboVotes = (rule, delta) => (rule.comboMode === 'individual' ? Math.min(delta, MAX_QUEUE_PER_VOXA) : 1);

/**
 * Splits a combo into `count` votes and enqueues them in order; with `individual` the last
 * vote carries the units beyond twelve. Votes that would only be folded are never built,
 * so a burst on a full queue costs the same as a single gift. Answers whether it folded.
 */
function enqueueCombo(voxa, event, rule, delta, count) {
  const perVote = count === 1 ? delta : 1;
  const excess = delta - count * perVote;
  const appended = Math.min(count, Math.max(0, MAX_QUEUE_PER_VOXA - voxa.queue.length));
  for (let i = 0; i < appended; i += 1) {
    const vote = giftVote(event, rule, perVote);
    if (i === count - 1 && excess > 0) {
      vote.units += excess;
      vote.points += excess * rule.pointsPerUnit;
      vote.grouped = true;
    }
    voxa.queue.push(vote);
  }
  const folded = count - appended;
  if (folded === 0) return false;
  const units = folded * perVote + excess;
  fold(voxa.queue[voxa.queue.length - 1], units, units * rule.pointsPerUnit, folded, giftNameOf(event), viewerOf(event));
  return true;
}

/**
 * @param {Round} round
 * @param {GiftEvent} event
 * @returns {IngestionResult}
 */
export function ingestGift(round, event) {
  closeIfDue(round);
  if (round.status !== 'running') return refused('round-closed');
  const id = requireEventId(event, 'presente');
  const units = requireUnits(event.units, 'units');
  const context = contextRefusal(round, event);
  if (context) return refused(context);
  const rule = resolveGiftRule(event, round.rules);
  if (!rule) return refused('unknown-gift');

  const delta = units - (round.seen.get(id) ?? 0);
  if (delta <= 0) return refused('duplicate');
  round.seen.remember(id, units);

  const voxa = round[rule.voxa];
  const votes = comboVotes(rule, delta);
  const grouped = enqueueCombo(voxa, event, rule, delta, votes);
  kick(voxa, round.clock(), machinePace(round));
  return { accepted: true, voxa: rule.voxa, points: delta * rule.pointsPerUnit, votes, grouped };
}
