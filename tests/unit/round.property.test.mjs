import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { validateGiftRules } from '../../web/js/giftRules.mjs';
import { createRound, ingestGift, snapshot, startRound, tick } from '../../web/js/round.mjs';

const RULES = validateGiftRules([
  { id: 'rosa', names: ['rosa'], voxa: 'left', pointsPerUnit: 1 },
  { id: 'leao', giftId: '900', names: ['leão'], voxa: 'right', pointsPerUnit: 7, comboMode: 'individual', animation: 'rapida' },
  { id: 'raio', names: ['raio'], voxa: 'left', pointsPerUnit: 3, comboMode: 'individual' },
  { id: 'coroa', names: ['coroa'], voxa: 'right', pointsPerUnit: 50, animation: 'sem-mao' },
  { id: 'off', names: ['desligado'], voxa: 'left', pointsPerUnit: 5, enabled: false },
]).rules;
const NAMES = ['rosa', 'leão', 'Raio', 'coroa', 'desligado', 'tulipa'];
const POINTS = new Map([
  ['rosa', ['left', 1]],
  ['leão', ['right', 7]],
  ['Raio', ['left', 3]],
  ['coroa', ['right', 50]],
]);

const giftStep = fc.record({
  kind: fc.constant('gift'),
  id: fc.integer({ min: 0, max: 7 }).map((n) => `g${n}`),
  units: fc.integer({ min: 1, max: 40 }),
  name: fc.constantFrom(...NAMES),
  test: fc.integer({ min: 0, max: 9 }).map((n) => n > 0),
  wait: fc.integer({ min: 0, max: 1500 }),
});
const frameStep = fc.record({ kind: fc.constant('frame'), wait: fc.integer({ min: 0, max: 6000 }) });
const steps = fc.array(fc.oneof({ weight: 3, arbitrary: giftStep }, { weight: 1, arbitrary: frameStep }), { maxLength: 150 });

// Points accepted but not yet credited: the vote on screen (until credited) and the waiting ones.
const pending = (voxa) =>
  voxa.queue.reduce((sum, vote) => sum + vote.points, 0) + (voxa.current && !voxa.current.credited ? voxa.current.points : 0);

test('every accepted point is credited exactly once and nothing refused is ever credited', () => {
  fc.assert(
    fc.property(steps, fc.integer({ min: 5000, max: 60000 }), (plan, durationMs) => {
      const time = { now: 10_000 };
      const round = createRound({ durationMs, clock: () => time.now, rules: RULES });
      startRound(round);
      const counted = new Map();
      const accepted = { left: 0, right: 0 };
      const acceptedUnits = { left: 0, right: 0 };

      for (const step of plan) {
        time.now += step.wait;
        if (step.kind === 'frame') {
          tick(round, time.now);
        } else {
          const result = ingestGift(round, { id: step.id, units: step.units, name: step.name, test: step.test, viewer: 'v' });
          const open = round.status === 'running';
          const scoring = POINTS.get(step.name);
          const previous = counted.get(step.id) ?? 0;
          if (!open) assert.equal(result.reason, 'round-closed');
          else if (!step.test) assert.equal(result.reason, 'live-event-in-test-mode');
          else if (!scoring) assert.equal(result.reason, 'unknown-gift');
          else if (step.units <= previous) assert.equal(result.reason, 'duplicate');
          else {
            const [side, perUnit] = scoring;
            const delta = step.units - previous;
            assert.deepEqual([result.accepted, result.voxa, result.points], [true, side, delta * perUnit]);
            counted.set(step.id, step.units);
            accepted[side] += result.points;
            acceptedUnits[side] += delta;
          }
        }
        for (const side of ['left', 'right']) {
          const voxa = round[side];
          assert.ok(voxa.queue.length <= 12, 'a queue never holds more than 12 votes');
          assert.equal(voxa.points + pending(voxa), accepted[side], 'credited plus pending equals accepted');
          if (round.status === 'running') assert.equal(voxa.phase === 'idle', voxa.current === null);
        }
      }

      time.now += durationMs + 1;
      tick(round, time.now);
      const final = snapshot(round);
      assert.equal(final.status, 'finished');
      assert.deepEqual(
        [final.left.points, final.right.points, round.left.gifts, round.right.gifts],
        [accepted.left, accepted.right, acceptedUnits.left, acceptedUnits.right],
      );
      assert.equal(final.total, accepted.left + accepted.right);
    }),
    { numRuns: 300 },
  );
});
