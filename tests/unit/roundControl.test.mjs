import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRound, ingestGift, startRound, tick } from '../../web/js/round.mjs';
import { createSecondPress, liveScoreAtStake, roundAction, roundState } from '../../web/js/roundControl.mjs';

const START = 1_000_000;

// A round on a hand-moved clock: `mode`, gifts of the factory rules, then `ms` of typing.
function roundWith({ mode = 'live', gifts = [], ms = 0, finish = false } = {}) {
  const time = { now: START };
  const round = createRound({ clock: () => time.now, durationMs: 60000 });
  startRound(round, { mode, sessionId: 's', roomId: 'r' });
  gifts.forEach(([name, units], i) =>
    ingestGift(round, { id: `g${i}`, name, units, viewer: 'ana', test: mode === 'test', sessionId: 's', roomId: 'r' }),
  );
  time.now += ms;
  tick(round);
  if (finish) tick(round, START + 60000);
  return round;
}

const stakes = [
  ['a live round with credited points', { gifts: [['Rosa', 2]], ms: 5000 }, true],
  ['a live round whose only points are still queued', { gifts: [['Rosa', 1]] }, true],
  ['a live round without points', {}, false],
  ['a test round with points', { mode: 'test', gifts: [['Rosa', 2]], ms: 5000 }, false],
  ['a finished live round with points', { gifts: [['Rosa', 2]], finish: true }, false],
];

for (const [name, setup, expected] of stakes) {
  test(`a new round would wipe a live score: ${name} -> ${expected}`, () => {
    assert.equal(liveScoreAtStake(roundWith(setup)), expected);
  });
}

test('the mirrored state carries numbers, colours, score, clock, mode and the stake', () => {
  const round = roundWith({ gifts: [['Rosa', 2]], ms: 5000 });
  assert.deepEqual(roundState(round, { notice: 'aviso' }), {
    status: 'running',
    mode: 'live',
    clock: '00:55',
    left: { sequence: '22', color: '', points: 0 },
    right: { sequence: '13', color: '', points: 2 },
    atStake: true,
    notice: 'aviso',
  });
});

const presses = [
  ['one press only arms', [0], ['armed']],
  ['a second press within 3 s confirms', [0, 3000], ['armed', 'confirmed']],
  ['a second press after 3 s arms again', [0, 3001], ['armed', 'armed']],
  ['a confirmation starts over', [0, 100, 200], ['armed', 'confirmed', 'armed']],
];

for (const [name, times, expected] of presses) {
  test(`second press: ${name}`, () => {
    const clock = { now: 0 };
    const press = createSecondPress({ clock: () => clock.now });
    assert.deepEqual(
      times.map((at) => {
        clock.now = at;
        return press.press();
      }),
      expected,
    );
  });
}

test('only the three round actions are read from a command payload', () => {
  assert.deepEqual([{ action: 'new' }, { action: 'end' }, { action: 'report' }, { action: 'reset' }, null, 'new'].map(roundAction), [
    'new',
    'end',
    'report',
    null,
    null,
    null,
  ]);
});
