// The round: two machines, each with a queue of votes typed digit by digit,
// confirmed and credited exactly once, and a timer that decides the winner.
// Plain data plus functions; time comes only from the injected clock.
import { DEFAULT_GIFT_RULES, resolveGiftRule } from './giftRules.mjs';
import { describeValue, valueText } from './valueText.mjs';
import { formatClock } from './formatClock.mjs';
import { assertPixSide } from './pixSides.mjs';
import { animationSpeedFactor } from './voteAnimation.mjs';
import { applyVoxaIdentity } from './voxaIdentity.mjs';
/** @import { GiftEvent, GiftRule, IngestionResult, PaidVoteEvent, Round, RoundMode, RoundOutcome, RoundSnapshot, Side, UrnIdentity, VoteItem, Voxa, VoxaSnapshot } from './records.mjs' */

export const DIGIT_MS = 280;
export const CONFIRMA_MS = 420;
export const FIM_MS = 900;
export const LATE_TOLERANCE_MS = 15000;
export const MAX_SEEN_GIFTS = 5000;
export const MAX_QUEUE_PER_VOXA = 12;
export const MAX_PHASES_PER_TICK = 32;
export const DEFAULT_ROUND_MS = 7 * 60 * 1000;

const wallClock = () => Date.now();
/**
 * @param {any} value
 * @returns {value is number}
 */
const isPositiveInteger = (value) => Number.isInteger(value) && value > 0;
const isCount = (value) => Number.isInteger(value) && value >= 0;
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
const machinePace = (round) => (typeof round.pace === 'function' ? (voxa) => round.pace(voxa.queue.length) : steadyPace);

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

function resetVoxa(voxa) {
  voxa.phase = 'idle';
  voxa.current = null;
  voxa.digitIndex = 0;
  voxa.phaseEndsAt = 0;
  voxa.lcd = '';
  voxa.banner = '';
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

/**
 * Dedupe memory: event id -> units already counted, holding the last
 * MAX_SEEN_GIFTS ids by first sighting. A ring of ids in insertion order names
 * the oldest in constant time (walking a Map from its front after deletions is not).
 */
/** @extends {Map<string, number>} */
export class SeenGifts extends Map {
  /** @type {string[]} */
  #ring = [];
  #head = 0;

  /**
   * @param {string} id
   * @param {number} count
   */
  remember(id, count) {
    if (this.has(id)) {
      this.set(id, count);
      return;
    }
    if (this.#ring.length < MAX_SEEN_GIFTS) {
      this.#ring.push(id);
    } else {
      this.delete(this.#ring[this.#head]);
      this.#ring[this.#head] = id;
      this.#head = (this.#head + 1) % MAX_SEEN_GIFTS;
    }
    this.set(id, count);
  }

  clear() {
    super.clear();
    this.#ring = [];
    this.#head = 0;
  }
}

/** @type {(reason: string) => IngestionResult} */
const refused = (reason) => ({ accepted: false, reason });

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

const viewerOf = (event) => event.viewer || '@anon';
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

// Every gifter a folded vote stands for, each named once, the first sender first.
function addGifter(vote, viewer) {
  vote.viewers ??= [vote.viewer];
  if (vote.viewers.at(-1) !== viewer && !vote.viewers.includes(viewer)) vote.viewers.push(viewer);
}

// Folds an arriving vote into the last waiting one: its counts add up and the newest sender is shown;
// the waiting vote keeps its own animation, effect, speed, sound and test flag.
function fold(last, units, points, merged, giftName, viewer) {
  addGifter(last, viewer);
  last.units += units;
  last.points += points;
  last.grouped = true;
  last.merged += merged;
  last.giftName = giftName;
  last.viewer = viewer;
}

// Appends while there is room, else folds: nothing dropped, nothing counted twice. Answers whether it folded.
function enqueue(voxa, vote) {
  if (voxa.queue.length < MAX_QUEUE_PER_VOXA) {
    voxa.queue.push(vote);
    return false;
  }
  fold(voxa.queue[voxa.queue.length - 1], vote.units, vote.points, 1, vote.giftName, vote.viewer);
  return true;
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

function kick(voxa, at, pace) {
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

// Frames decide the end of a round, but a window that gets none (hidden, or starved) must not let a
// vote in after the deadline: the clock closes the round first.
/** @param {Round} round */
function closeIfDue(round) {
  if (round.status === 'running' && remainingAt(round, round.clock()) <= 0) tick(round);
}

/**
 * @param {Round} round
 * @param {GiftEvent} event
 * @returns {IngestionResult}
 */
export function ingestGift(round, event) {
  closeIfDue(round);
  if (round.status !== 'running') return refused('round-closed');
  if (event?.id === undefined || event.id === null || event.id === '') {
    throw new Error(`presente sem id; recebido ${describeValue(event)}`);
  }
  const units = Number(event.units);
  if (!Number.isInteger(units) || units < 1) {
    throw new Error(`units esperado inteiro ≥ 1; recebido ${describeValue(event.units)}`);
  }
  const context = contextRefusal(round, event);
  if (context) return refused(context);
  const rule = resolveGiftRule(event, round.rules);
  if (!rule) return refused('unknown-gift');

  const id = valueText(event.id);
  const delta = units - (round.seen.get(id) ?? 0);
  if (delta <= 0) return refused('duplicate');
  round.seen.remember(id, units);

  const voxa = round[rule.voxa];
  const votes = comboVotes(rule, delta);
  const grouped = enqueueCombo(voxa, event, rule, delta, votes);
  kick(voxa, round.clock(), machinePace(round));
  return { accepted: true, voxa: rule.voxa, points: delta * rule.pointsPerUnit, votes, grouped };
}

/**
 * @param {Round} round
 * @param {PaidVoteEvent} event
 * @returns {IngestionResult}
 */
export function ingestPaidVote(round, event) {
  closeIfDue(round);
  if (round.status !== 'running') return refused('round-closed');
  if (event?.id === undefined || event.id === null || event.id === '') {
    throw new Error(`pagamento sem id; recebido ${describeValue(event)}`);
  }
  const votes = Number(event.votes);
  if (!Number.isInteger(votes) || votes < 1) {
    throw new Error(`votes esperado inteiro ≥ 1; recebido ${describeValue(event.votes)}`);
  }
  const side = assertPixSide(event.voxa);
  const id = valueText(event.id);
  if (round.seen.has(id)) return refused('duplicate');
  round.seen.remember(id, votes);

  const streamId = typeof event.streamId === 'number' && isCount(event.streamId) ? event.streamId : null;
  // Sent before the last restored score was taken: that score holds it already.
  const covered = streamId !== null && streamId <= (round.coveredThrough ?? 0);
  if (side === 'nulo') {
    if (!covered) round.nuloVotes = (round.nuloVotes ?? 0) + votes;
    return { accepted: true, voxa: 'nulo', points: 0, votes: 1, grouped: false };
  }
  const voxa = round[side];
  const part = { streamId, votes, covered };
  const grouped = enqueue(voxa, {
    eventId: id,
    giftId: null,
    viewer: viewerOf(event),
    giftName: 'crédito',
    test: false,
    paid: true,
    animation: 'completa',
    effect: 'brilho',
    speedFactor: 1,
    units: votes,
    points: votes,
    grouped: votes > 1,
    merged: 0,
    paidParts: [part],
    covered: covered ? votes : 0,
  });
  if (grouped) addPaidPart(voxa.queue[voxa.queue.length - 1], part);
  kick(voxa, round.clock(), machinePace(round));
  return { accepted: true, voxa: side, points: votes, votes: 1, grouped };
}

// A payment folded into a waiting vote stays known by its own stream id.
function addPaidPart(vote, part) {
  (vote.paidParts ??= []).push(part);
  if (part.covered) vote.covered = (vote.covered ?? 0) + part.votes;
}

/**
 * A score restored from the server holds every paid vote sent up to the stream event `through`
 * (null: every vote received so far). The votes of those still waiting or typing are marked as
 * held, so confirming them shows their points without adding them again; a vote sent later still adds.
 * @param {Round} round
 * @param {number | null} through
 */
export function coverPaidVotes(round, through) {
  const limit = through ?? Infinity;
  for (const voxa of [round.left, round.right]) {
    const pending = voxa.current && !voxa.current.credited ? [voxa.current, ...voxa.queue] : voxa.queue;
    for (const vote of pending) {
      for (const part of vote.paidParts ?? []) {
        if (part.covered || (part.streamId !== null && part.streamId > limit)) continue;
        part.covered = true;
        vote.covered = (vote.covered ?? 0) + part.votes;
      }
    }
  }
  if (Number.isFinite(limit)) round.coveredThrough = Math.max(round.coveredThrough ?? 0, limit);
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

const remainingAt = (round, now) => (round.status === 'running' ? Math.max(0, round.durationMs - (now - round.startedAt)) : 0);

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
