// The voting machines: each types its current vote digit by digit, confirms it, credits it once
// and shows the end screen, then takes the next vote of its queue. The round's clock drives them
// and, at the deadline, credits whatever is still pending.
/** @import { Round, Side, Voxa } from './records.mjs' */

export const DIGIT_MS = 280;
export const CONFIRMA_MS = 420;
export const FIM_MS = 900;
export const MAX_PHASES_PER_TICK = 32;

// Scaled phase length, to the nearest millisecond with halves up.
const scaled = (base, speedFactor) => Math.floor(base * speedFactor + 0.5);

/**
 * Presentation pace of a machine with `waiting` votes behind the one on screen: with n waiting it
 * types and confirms n times faster, so the board keeps up with a storm. Points never depend on it.
 */
export function backlogPace(waiting) {
  return waiting > 1 ? 1 / waiting : 1;
}
export const steadyPace = () => 1;
// Shortest a hurried phase may get: the hand, each digit and the end screen still show for a few frames.
export const PHASE_FLOOR_MS = Object.freeze({ digit: 40, confirma: 50, fim: 80 });

// A phase at the machine's pace, never longer than at normal pace nor shorter than its floor.
function phaseMs(base, speedFactor, pace, floor) {
  const steady = scaled(base, speedFactor);
  if (!(pace > 0 && pace < 1)) return steady;
  return Math.min(steady, Math.max(floor, scaled(base, speedFactor * pace)));
}
export const machinePace = (round) => (typeof round.pace === 'function' ? (voxa) => round.pace(voxa.queue.length) : steadyPace);

/**
 * @param {Side} id
 * @param {string} label
 * @param {string} sequence
 * @param {string} hue
 * @returns {Voxa}
 */
export function makeVoxa(id, label, sequence, hue) {
  return {
    id,
    label,
    sequence,
    hue,
    points: 0,
    gifts: 0,
    queue: [],
    phase: 'idle',
    current: null,
    digitIndex: 0,
    phaseEndsAt: 0,
    lcd: '',
    banner: '',
  };
}

export function resetVoxa(voxa) {
  voxa.phase = 'idle';
  voxa.current = null;
  voxa.digitIndex = 0;
  voxa.phaseEndsAt = 0;
  voxa.lcd = '';
  voxa.banner = '';
}

// Starts the next queued vote on an idle machine.
export function kick(voxa, at, pace) {
  if (voxa.phase !== 'idle' || voxa.queue.length === 0) return;
  const vote = voxa.queue.shift();
  voxa.current = vote;
  voxa.phase = 'digit';
  voxa.digitIndex = 0;
  voxa.lcd = voxa.sequence.slice(0, 1);
  voxa.banner = '';
  voxa.phaseEndsAt = at + phaseMs(DIGIT_MS, vote.speedFactor, pace(voxa), PHASE_FLOOR_MS.digit);
}

// Points of a vote that a restored score already holds are shown, never added again.
function credit(voxa, vote) {
  if (vote.credited) return 0;
  vote.credited = true;
  const covered = vote.covered ?? 0;
  voxa.points += vote.points - covered;
  voxa.gifts += vote.units - covered;
  return vote.points - covered;
}

// The end screen's banner: one point reads in the singular.
export function pointsBanner(points) {
  return `+${points} ${points === 1 ? 'PONTO' : 'PONTOS'}`;
}

// Ends the current phase at its scheduled end `at`; each next phase takes the pace of the backlog then.
function step(voxa, at, pace) {
  const vote = voxa.current;
  if (voxa.phase === 'digit') {
    voxa.digitIndex += 1;
    if (voxa.digitIndex < voxa.sequence.length) {
      voxa.lcd = voxa.sequence.slice(0, voxa.digitIndex + 1);
      voxa.phaseEndsAt = at + phaseMs(DIGIT_MS, vote.speedFactor, pace(voxa), PHASE_FLOOR_MS.digit);
    } else {
      voxa.phase = 'confirma';
      voxa.lcd = voxa.sequence;
      voxa.phaseEndsAt = at + phaseMs(CONFIRMA_MS, vote.speedFactor, pace(voxa), PHASE_FLOOR_MS.confirma);
    }
  } else if (voxa.phase === 'confirma') {
    credit(voxa, vote);
    voxa.phase = 'fim';
    voxa.lcd = 'FIM';
    voxa.banner = pointsBanner(vote.points);
    voxa.phaseEndsAt = at + phaseMs(FIM_MS, 1, pace(voxa), PHASE_FLOOR_MS.fim);
  } else {
    resetVoxa(voxa);
    kick(voxa, at, pace);
  }
}

// Steps chain on their scheduled ends, so a late frame catches up without drift.
function advance(voxa, now, pace) {
  for (let steps = 0; steps < MAX_PHASES_PER_TICK && voxa.phase !== 'idle' && now >= voxa.phaseEndsAt; steps += 1) {
    step(voxa, voxa.phaseEndsAt, pace);
  }
}

// At the deadline every pending vote is credited, whatever the animation reached.
function settle(voxa) {
  const pending = voxa.current ? [voxa.current, ...voxa.queue] : [...voxa.queue];
  if (pending.length === 0) return;
  voxa.current = null;
  voxa.queue.length = 0;
  let points = 0;
  for (const vote of pending) points += credit(voxa, vote);
  voxa.phase = 'fim';
  voxa.lcd = 'FIM';
  voxa.banner = pointsBanner(points);
}

/**
 * @param {Round} round
 * @param {number} now
 */
export const remainingAt = (round, now) => (round.status === 'running' ? Math.max(0, round.durationMs - (now - round.startedAt)) : 0);

/**
 * @param {Round} round
 * @param {number} [now]
 */
export function tick(round, now = round.clock()) {
  if (round.status !== 'running') return;
  const pace = machinePace(round);
  advance(round.left, now, pace);
  advance(round.right, now, pace);
  if (remainingAt(round, now) > 0) return;
  settle(round.left);
  settle(round.right);
  round.status = 'finished';
  round.ending ||= 'time';
  round.endedAt = round.startedAt + round.durationMs;
}

// Frames decide the end of a round, but a window that gets none (hidden, or starved) must not let a
// vote in after the deadline: the clock closes the round first.
/** @param {Round} round */
export function closeIfDue(round) {
  if (round.status === 'running' && remainingAt(round, round.clock()) <= 0) tick(round);
}

/**
 * The operator ends a running round now: its clock runs out at once, so the deadline's settlement
 * credits every queued vote, as when the time is up.
 * @param {Round} round
 * @param {number} [now]
 */
export function endRound(round, now = round.clock()) {
  if (round.status !== 'running') return;
  // The next round still takes the configured length.
  round.nextDurationMs ||= round.durationMs;
  round.durationMs = Math.max(0, now - round.startedAt);
  round.ending = 'operator';
  tick(round, now);
}
