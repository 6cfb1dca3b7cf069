import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLiveLog, exportLog, LOG_LIMIT, reconcileRound, reconcileScore } from '../../web/js/liveLog.mjs';
import { createLogMirror, createLogPublisher } from '../../web/js/liveLogChannel.mjs';

const ROUND = 1_700_000_000_000;

function clockAt(start = ROUND) {
  const time = { now: start };
  return { time, clock: () => time.now };
}

const refusal = (reason, more = {}) => ({
  kind: 'gift',
  level: 'warn',
  sessionId: 's-1',
  roundStartedAt: ROUND,
  status: reason === 'duplicate' ? 'duplicate' : 'ignored',
  reason,
  points: 0,
  units: 1,
  message: `presente não pontuou: ${reason}`,
  ...more,
});
const accepted = (points, more = {}) => ({
  kind: 'gift',
  level: 'info',
  sessionId: 's-1',
  roundStartedAt: ROUND,
  status: 'accepted',
  points,
  units: points,
  message: `presente aceito: +${points} pts na voxa left`,
  ...more,
});

// Pushes [ms after the start, entry] in order; answers the messages and counts the log keeps.
function replay(steps, { limit } = {}) {
  const { time, clock } = clockAt();
  const log = createLiveLog({ clock, ...(limit ? { limit } : {}) });
  for (const [after, entry] of steps) {
    time.now = ROUND + after;
    log.push(entry);
  }
  return log.entries().map((entry) => [entry.message, entry.repeat ?? 1]);
}

test('repeated refusals of one reason within a second become one entry that keeps the count', async (t) => {
  const closed = refusal('round-closed');
  const cases = [
    {
      name: 'thirty-seven in a second read "× 37"',
      steps: Array.from({ length: 37 }, (_, i) => [i * 25, closed]),
      want: [['presente não pontuou: round-closed × 37', 37]],
    },
    {
      name: 'a refusal a second after the first opens a new entry',
      steps: [
        [0, closed],
        [999, closed],
        [1000, closed],
      ],
      want: [
        ['presente não pontuou: round-closed × 2', 2],
        ['presente não pontuou: round-closed', 1],
      ],
    },
    {
      name: 'accepted gifts between them never fold, and other reasons count apart',
      steps: [
        [0, closed],
        [10, accepted(3)],
        [20, refusal('unknown-gift')],
        [30, closed],
        [40, refusal('unknown-gift')],
      ],
      want: [
        ['presente não pontuou: round-closed × 2', 2],
        ['presente aceito: +3 pts na voxa left', 1],
        ['presente não pontuou: unknown-gift × 2', 2],
      ],
    },
    {
      name: 'test and live refusals, and refusals of another round, stay apart',
      steps: [
        [0, closed],
        [10, { ...closed, test: true }],
        [20, { ...closed, roundStartedAt: ROUND + 5 }],
      ],
      want: [
        ['presente não pontuou: round-closed', 1],
        ['presente não pontuou: round-closed', 1],
        ['presente não pontuou: round-closed', 1],
      ],
    },
    {
      name: 'a summary that left the capped list is never counted into',
      steps: [
        [0, closed],
        [10, accepted(1)],
        [20, accepted(2)],
        [30, closed],
      ],
      limit: 2,
      want: [
        ['presente aceito: +2 pts na voxa left', 1],
        ['presente não pontuou: round-closed', 1],
      ],
    },
  ];
  for (const { name, steps, limit, want } of cases) {
    await t.test(name, () => assert.deepEqual(replay(steps, { limit }), want));
  }
});

test('the summary is exported with its count and the panel mirror keeps the same count', () => {
  const { time, clock } = clockAt();
  const bus = new Map();
  const listen = (name, handler) => {
    bus.set(name, [...(bus.get(name) ?? []), handler]);
    return () => {};
  };
  const emit = (name, payload) => (bus.get(name) ?? []).forEach((handler) => handler({ payload }));
  const stageLog = createLiveLog({ clock });
  const publisher = createLogPublisher({ log: stageLog, emit, listen });
  const panelLog = createLiveLog({ clock });
  createLogMirror({ log: panelLog, emit, listen });
  for (let i = 0; i < 5; i += 1) {
    time.now = ROUND + i * 100;
    publisher.publish(refusal('round-closed'));
  }
  publisher.publish(accepted(2));
  const counts = (log) => log.entries().map((entry) => [entry.message, entry.repeat ?? 1]);
  assert.deepEqual(counts(panelLog), counts(stageLog));
  assert.deepEqual(counts(stageLog)[0], ['presente não pontuou: round-closed × 5', 5]);
  // A snapshot after the mirror asked again carries the counts too, and a later refusal adds to them.
  emit('log:request', null);
  time.now = ROUND + 600;
  publisher.publish(refusal('round-closed'));
  assert.deepEqual(counts(panelLog), [
    ['presente não pontuou: round-closed × 6', 6],
    ['presente aceito: +2 pts na voxa left', 1],
  ]);
  assert.match(exportLog(stageLog.entries()), /ignored presente não pontuou: round-closed × 6 \(reason=round-closed/);
});

test('past the capped list the running totals keep the whole round in the check', () => {
  const { time, clock } = clockAt();
  const log = createLiveLog({ clock });
  for (let i = 0; i < LOG_LIMIT + 500; i += 1) {
    time.now += 10;
    log.push(accepted(1 + (i % 3)));
    log.push(accepted(4, { test: true }));
    log.push(refusal(i % 2 ? 'duplicate' : 'late', { at: time.now + i }));
  }
  log.push(accepted(7, { roundStartedAt: ROUND - 60_000 }));
  const total = 1500 + 1500;
  const whole = { points: total, units: total, total, queued: 0, matches: true, gifts: 1500 };
  assert.deepEqual(reconcileRound(log, { total, queued: 0, roundStartedAt: ROUND }), whole);
  assert.equal(
    reconcileScore(log.entries(), { total, roundStartedAt: ROUND }).matches,
    false,
    'the capped list alone has lost the first entries',
  );
  assert.deepEqual(reconcileRound(log, { mode: 'test', total: 6000, roundStartedAt: ROUND }), {
    points: 6000,
    units: 6000,
    total: 6000,
    matches: true,
    gifts: 1500,
  });
  log.clear();
  assert.equal(reconcileRound(log, { total: 0, roundStartedAt: ROUND }).gifts, 0);
});
