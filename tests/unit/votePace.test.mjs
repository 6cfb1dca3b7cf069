import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  backlogPace,
  createRound,
  ingestGift,
  PHASE_FLOOR_MS,
  pendingPoints,
  snapshot,
  startRound,
  steadyPace,
  tick,
} from '../../web/js/round.mjs';
import { voteSenders } from '../../web/js/resultPresentation.mjs';
import { createLiveLog, reconcileRound } from '../../web/js/liveLog.mjs';

const START = 1_000_000;

function setup({ pace, durationMs = 60_000 } = {}) {
  const time = { now: START };
  const round = createRound({ clock: () => time.now, durationMs, ...(pace ? { pace } : {}) });
  startRound(round, { mode: 'test' });
  return { round, time };
}

const rosa = (id, more = {}) => ({ id, units: 1, name: 'rosa', viewer: `v-${id}`, test: true, ...more });

// Lengths of the phases of the vote on screen, frame by frame on their scheduled ends, until the
// machine moves on to the next vote.
function runVote(round, time, side) {
  const machine = round[side];
  const vote = machine.current;
  const lengths = [];
  let from = time.now;
  while (machine.current === vote && machine.phase !== 'idle') {
    const { phase, phaseEndsAt } = machine;
    lengths.push([phase, phaseEndsAt - from]);
    from = phaseEndsAt;
    time.now = phaseEndsAt;
    tick(round, phaseEndsAt);
  }
  return lengths;
}

test('a machine with votes waiting types and confirms faster in proportion, down to each phase floor', async (t) => {
  const cases = [
    {
      name: 'one waiting keeps the normal pace',
      waiting: 1,
      want: [
        ['digit', 280],
        ['digit', 280],
        ['confirma', 420],
        ['fim', 900],
      ],
    },
    {
      name: 'three waiting run three times faster',
      waiting: 3,
      want: [
        ['digit', 93],
        ['digit', 93],
        ['confirma', 140],
        ['fim', 300],
      ],
    },
    {
      name: 'a full queue stops typing and confirming at their floors',
      waiting: 11,
      want: [
        ['digit', PHASE_FLOOR_MS.digit],
        ['digit', PHASE_FLOOR_MS.digit],
        ['confirma', PHASE_FLOOR_MS.confirma],
        ['fim', 82],
      ],
    },
  ];
  for (const { name, waiting, want } of cases) {
    await t.test(name, () => {
      const { round, time } = setup();
      // The first vote sets out at normal pace; the next one starts with the backlog behind it.
      for (let i = 0; i <= waiting + 1; i += 1) ingestGift(round, rosa(`g${i}`));
      runVote(round, time, 'right');
      assert.equal(round.right.queue.length, waiting);
      assert.deepEqual(runVote(round, time, 'right'), want);
    });
  }
});

test('a hurried quick animation is never slower than its normal pace', () => {
  assert.deepEqual([backlogPace(0), backlogPace(1), backlogPace(4)], [1, 1, 0.25]);
  const { round, time } = setup();
  round.rules = round.rules.map((rule) => ({ ...rule, animation: 'rapida' }));
  for (let i = 0; i < 4; i += 1) ingestGift(round, rosa(`g${i}`));
  runVote(round, time, 'right');
  // Two waiting: half of 168, 252 and 900.
  assert.deepEqual(runVote(round, time, 'right'), [
    ['digit', 84],
    ['digit', 84],
    ['confirma', 126],
    ['fim', 450],
  ]);
});

// Twenty gifts a second over both machines for a whole round, on a virtual clock with 60 frames a
// second: the age of the oldest accepted point not yet on the board, frame by frame.
function storm(pace) {
  const { round, time } = setup({ pace, durationMs: 60_000 });
  const accepted = [];
  let acceptedPoints = 0;
  const lags = [];
  let serial = 0;
  let settled = 0;
  for (let now = START; round.status === 'running'; now += 1000 / 60) {
    time.now = Math.round(now);
    while (serial < ((time.now - START) / 1000) * 20) {
      serial += 1;
      const result = ingestGift(round, rosa(`s${serial}`, { name: serial % 2 ? 'rosa' : 'rosa branca', units: 1 + (serial % 5) }));
      acceptedPoints += result.points;
      accepted.push([time.now, acceptedPoints]);
    }
    const before = pendingPoints(round);
    tick(round, time.now);
    if (round.status === 'finished') {
      settled = before;
      break;
    }
    const credited = snapshot(round).total;
    const oldest = accepted.find(([, sum]) => sum > credited);
    lags.push(oldest ? time.now - oldest[0] : 0);
  }
  lags.sort((a, b) => a - b);
  return {
    p95: lags[Math.floor(lags.length * 0.95)],
    settledShare: settled / snapshot(round).total,
    total: snapshot(round).total,
    acceptedPoints,
  };
}

test('under a storm of 20 gifts a second the board keeps up and the deadline settles little, scoring the same', () => {
  const steady = storm(steadyPace);
  const paced = storm(backlogPace);
  assert.equal(paced.total, paced.acceptedPoints);
  assert.equal(steady.total, steady.acceptedPoints);
  assert.equal(paced.total, steady.total);
  assert.ok(paced.p95 <= 3000, `p95 lag ${paced.p95} ms`);
  assert.ok(paced.settledShare <= 0.05, `settlement ${paced.settledShare}`);
  assert.ok(steady.p95 > 10_000, 'the normal pace falls far behind, as the stage did before');
});

test('a folded vote keeps each gifter it holds, once, and shows the newest with how many more', () => {
  const { round } = setup();
  for (let i = 0; i < 13; i += 1) ingestGift(round, rosa(`g${i}`, { viewer: `v${i}` }));
  for (const [id, viewer] of [
    ['a', 'ana'],
    ['b', 'v12'],
    ['c', 'ana'],
    ['d', 'bia'],
  ])
    ingestGift(round, rosa(id, { viewer }));
  const last = round.right.queue.at(-1);
  assert.deepEqual([last.viewer, last.viewers, last.merged, last.units], ['bia', ['v12', 'ana', 'bia'], 4, 5]);
  assert.equal(voteSenders(last), 'bia e mais 2');
  assert.equal(voteSenders(round.right.queue[0]), 'v1', 'a vote of one gifter reads only its sender');
  assert.equal(voteSenders(null), '');
});

test('mid-round the log reconciles with the credited plus the queued points', () => {
  const { round, time } = setup();
  const log = createLiveLog({ clock: () => time.now });
  for (let i = 0; i < 40; i += 1) {
    time.now += 50;
    const result = ingestGift(round, rosa(`g${i}`, { units: 1 + (i % 3), name: i % 2 ? 'rosa' : 'rosa branca' }));
    log.push({ kind: 'gift', test: true, roundStartedAt: round.startedAt, status: 'accepted', points: result.points, units: 1 + (i % 3) });
    tick(round, time.now);
  }
  const total = snapshot(round).total;
  const queued = pendingPoints(round);
  assert.ok(queued > 0 && total > 0);
  const check = reconcileRound(log, { mode: 'test', total, queued, roundStartedAt: round.startedAt });
  assert.deepEqual(check, { points: total + queued, units: 79, total, queued, matches: true, gifts: 40 });
  assert.equal(reconcileRound(log, { mode: 'test', total, roundStartedAt: round.startedAt }).matches, false);
});
