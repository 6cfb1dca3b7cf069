// The round: two machines, each with a queue of votes typed digit by digit,
// confirmed and credited exactly once, and a timer that decides the winner.
// Plain data plus functions; time comes only from the injected clock. This module holds the
// round's life (create, start, retime) and answers for the whole engine: the machines, the gift
// and paid-vote intakes and the score live in their own modules and are re-exported here.
import { DEFAULT_GIFT_RULES } from './giftRules.mjs';
import { describeValue, valueText } from './valueText.mjs';
import { applyVoxaIdentity } from './voxaIdentity.mjs';
import { SeenGifts } from './roundEventIds.mjs';
import { backlogPace, makeVoxa, resetVoxa } from './roundMachine.mjs';
import { roundOutcome } from './roundScore.mjs';
/** @import { GiftRule, Round, RoundMode, UrnIdentity } from './records.mjs' */

export { MAX_SEEN_GIFTS, SeenGifts } from './roundEventIds.mjs';
export {
  CONFIRMA_MS,
  DIGIT_MS,
  FIM_MS,
  MAX_PHASES_PER_TICK,
  PHASE_FLOOR_MS,
  backlogPace,
  endRound,
  makeVoxa,
  pointsBanner,
  steadyPace,
  tick,
} from './roundMachine.mjs';
export { MAX_QUEUE_PER_VOXA } from './voteQueue.mjs';
export { LATE_TOLERANCE_MS, ingestGift } from './giftIntake.mjs';
export { coverPaidVotes, ingestPaidVote } from './paidVoteIntake.mjs';
export { pendingPoints, restoreScore, roundOutcome, snapshot, voxaSnap } from './roundScore.mjs';

export const DEFAULT_ROUND_MS = 7 * 60 * 1000;

const wallClock = () => Date.now();
/**
 * @param {any} value
 * @returns {value is number}
 */
const isPositiveInteger = (value) => Number.isInteger(value) && value > 0;

function assertDuration(ms) {
  if (!isPositiveInteger(ms)) throw new Error(`duração esperada inteiro > 0 ms; recebido ${describeValue(ms)}`);
}

/**
 * @param {{ durationMs?: number, clock?: () => number, rules?: readonly GiftRule[], pace?: (waiting: number) => number }} [options]
 * @returns {Round}
 */
export function createRound({ durationMs = DEFAULT_ROUND_MS, clock = wallClock, rules = DEFAULT_GIFT_RULES, pace = backlogPace } = {}) {
  assertDuration(durationMs);
  return {
    durationMs,
    clock,
    rules,
    status: 'idle',
    startedAt: 0,
    // Rounds started on this record so far, and how the current one ended ('' while it runs).
    number: 0,
    ending: '',
    endedAt: 0,
    previous: null,
    mode: 'test',
    sessionId: '',
    roomId: '',
    seen: new SeenGifts(),
    nuloVotes: 0,
    coveredThrough: 0,
    left: makeVoxa('left', 'Azul', '22', 'blue'),
    right: makeVoxa('right', 'Vermelho', '13', 'red'),
    // How fast a machine with votes waiting runs; presentation only.
    pace,
  };
}

/**
 * @typedef {object} RoundStart
 * @property {RoundMode} [mode]
 * @property {string} [sessionId]
 * @property {string} [roomId]
 * @property {{ left?: Partial<UrnIdentity>, right?: Partial<UrnIdentity> }} [urns]
 * @property {number} [startedAt]
 * @property {number} [durationMs]
 */

/**
 * @param {Round} round
 * @param {RoundStart} [start]
 */
export function startRound(round, { mode, sessionId, roomId, urns, startedAt, durationMs } = {}) {
  // The round this start replaces, as it stood: its identity and score are about to be reset.
  round.previous = round.status === 'idle' ? null : roundOutcome(round);
  round.number += 1;
  round.ending = '';
  round.endedAt = 0;
  applyVoxaIdentity(round, urns, { force: true });
  if (isPositiveInteger(durationMs)) {
    round.durationMs = durationMs;
    round.nextDurationMs = 0;
  } else if (round.nextDurationMs) {
    round.durationMs = round.nextDurationMs;
    round.nextDurationMs = 0;
  }
  if (mode) round.mode = mode;
  // Same session keeps the dedupe memory: a replay after a reconnect never scores again.
  if (sessionId !== undefined && sessionId !== null && valueText(sessionId) !== round.sessionId) {
    round.sessionId = valueText(sessionId);
    round.seen.clear();
  }
  if (roomId !== undefined && roomId !== null) round.roomId = valueText(roomId);
  round.status = 'running';
  round.startedAt = typeof startedAt === 'number' && Number.isInteger(startedAt) ? startedAt : round.clock();
  round.nuloVotes = 0;
  round.coveredThrough = 0;
  for (const voxa of [round.left, round.right]) {
    voxa.points = 0;
    voxa.gifts = 0;
    voxa.queue.length = 0;
    resetVoxa(voxa);
  }
}

/**
 * A new connection to the same live: the running round counts its gifts from now on and keeps
 * what it already counted, dedupe memory included, so a replay of old gifts never scores again.
 * @param {Round} round
 * @param {{ sessionId?: string, roomId?: string }} connection
 */
export function adoptSession(round, { sessionId, roomId } = {}) {
  const id = valueText(sessionId);
  if (id !== '') round.sessionId = id;
  const room = valueText(roomId);
  if (room !== '') round.roomId = room;
}

/**
 * @param {Round} round
 * @param {number} ms
 */
export function setRoundDuration(round, ms) {
  assertDuration(ms);
  round.nextDurationMs = ms;
  // A running round keeps its length: a settings change never cuts a live round short.
  if (round.status !== 'running') round.durationMs = ms;
}
