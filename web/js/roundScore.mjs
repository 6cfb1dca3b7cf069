// The round's score as the screens and the records read it: points credited so far, points still
// on their way, the leader, and the round's outcome.
import { describeValue } from './valueText.mjs';
import { formatClock } from './formatClock.mjs';
import { remainingAt } from './roundMachine.mjs';
/** @import { Round, RoundOutcome, RoundSnapshot, Side, Voxa, VoxaSnapshot } from './records.mjs' */

export const isCount = (value) => Number.isInteger(value) && value >= 0;

/**
 * @param {Round} round
 * @param {{ left: number, right: number, nulo?: number | null }} score
 */
export function restoreScore(round, score) {
  const left = Number(score?.left);
  const right = Number(score?.right);
  const rawNulo = score?.nulo;
  const nulo = rawNulo === undefined || rawNulo === null ? 0 : Number(rawNulo);
  if (!isCount(left) || !isCount(right)) {
    throw new Error(`placar esperado inteiros ≥ 0; recebido ${describeValue(score)}`);
  }
  if (!isCount(nulo)) throw new Error(`nulos esperados inteiro ≥ 0; recebido ${describeValue(rawNulo)}`);
  round.left.points = left;
  round.left.gifts = left;
  round.right.points = right;
  round.right.gifts = right;
  round.nuloVotes = nulo;
}

// Points accepted but not yet credited: the vote on screen until its end screen, and the queue.
export function pendingPoints(round) {
  let points = 0;
  for (const voxa of [round.left, round.right]) {
    if (voxa.current && !voxa.current.credited) points += voxa.current.points - (voxa.current.covered ?? 0);
    for (const vote of voxa.queue) points += vote.points - (vote.covered ?? 0);
  }
  return points;
}

/**
 * The round as it ended, or as it stands when it is still running (then ending `replaced`, now).
 * @param {Round} round
 * @param {number} [now]
 * @returns {RoundOutcome}
 */
export function roundOutcome(round, now = round.clock()) {
  const running = round.status === 'running';
  return {
    number: round.number,
    mode: round.mode,
    sessionId: round.sessionId,
    startedAt: round.startedAt,
    endedAt: running || !round.endedAt ? now : round.endedAt,
    ending: running ? 'replaced' : round.ending || 'closed',
    left: { points: round.left.points, sequence: round.left.sequence },
    right: { points: round.right.points, sequence: round.right.sequence },
  };
}

/**
 * @param {number} left
 * @param {number} right
 * @returns {Side | 'tie'}
 */
function leader(left, right) {
  if (left === right) return 'tie';
  return left > right ? 'left' : 'right';
}

/**
 * @param {Voxa} voxa
 * @param {Voxa} other
 * @returns {VoxaSnapshot}
 */
export function voxaSnap(voxa, other) {
  const both = voxa.points + other.points;
  return {
    id: voxa.id,
    label: voxa.label,
    sequence: voxa.sequence,
    hue: voxa.hue,
    color: voxa.color,
    imagePath: voxa.imagePath,
    points: voxa.points,
    gifts: voxa.gifts,
    lcd: voxa.lcd,
    banner: voxa.banner,
    phase: voxa.phase,
    queueLength: voxa.queue.length,
    current: voxa.current,
    share: both > 0 ? voxa.points / both : 0,
    ahead: voxa.points > other.points,
  };
}

/**
 * @param {Round} round
 * @param {number} [now]
 * @returns {RoundSnapshot}
 */
export function snapshot(round, now = round.clock()) {
  const { left, right } = round;
  const remainingMs = remainingAt(round, now);
  const total = left.points + right.points;
  return {
    status: round.status,
    remainingMs,
    clock: formatClock(remainingMs),
    winner: round.status === 'finished' ? leader(left.points, right.points) : null,
    ahead: total === 0 ? null : leader(left.points, right.points),
    total,
    diff: Math.abs(left.points - right.points),
    nulo: round.nuloVotes ?? 0,
    left: voxaSnap(left, right),
    right: voxaSnap(right, left),
  };
}
