import { test } from 'node:test';
import assert from 'node:assert/strict';
import { animationPlan, createEffectQueue } from '../../web/js/voteAnimation.mjs';
import { createEffectsView, EFFECT_MS, particleStyles } from '../../web/js/effectsView.mjs';

test('a vote is planned from its animation and effect, unknown values falling back to the defaults', async (t) => {
  const cases = [
    {
      name: 'confetti on a quick vote',
      vote: { animation: 'rapida', effect: 'confete' },
      expected: { animation: 'rapida', effect: 'confete', speedFactor: 0.6, particles: 18, reducedMotion: false },
    },
    {
      name: 'sparks',
      vote: { animation: 'destaque', effect: 'fogos' },
      expected: { animation: 'destaque', effect: 'fogos', speedFactor: 1, particles: 24, reducedMotion: false },
    },
    {
      name: 'an effect and an animation outside the lists',
      vote: { animation: 'lenta', effect: 'chuva' },
      expected: { animation: 'completa', effect: 'brilho', speedFactor: 1, particles: 0, reducedMotion: false },
    },
    {
      name: 'no vote at all',
      vote: undefined,
      expected: { animation: 'completa', effect: 'brilho', speedFactor: 1, particles: 0, reducedMotion: false },
    },
  ];
  for (const { name, vote, expected } of cases) {
    await t.test(name, () => assert.deepEqual(animationPlan(vote), expected));
  }
});

test('with reduced motion confetti and sparks plan no particles', async (t) => {
  for (const effect of ['confete', 'fogos', 'brilho']) {
    await t.test(effect, () => {
      const plan = animationPlan({ effect }, { reducedMotion: true });
      assert.deepEqual([plan.effect, plan.particles, plan.reducedMotion], [effect, 0, true]);
    });
  }
});

test('the effect queue refuses a fourth running effect and invalid plans, and never counts below zero', () => {
  const queue = createEffectQueue();
  const plan = animationPlan({ effect: 'confete' });
  const outcomes = [
    queue.trigger(plan),
    queue.trigger(plan),
    queue.trigger(plan),
    queue.trigger(plan),
    queue.trigger(null),
    queue.trigger({ effect: 'brilho' }),
  ];
  assert.deepEqual(outcomes, [
    { played: true, particles: 18, effect: 'confete', active: 1 },
    { played: true, particles: 18, effect: 'confete', active: 2 },
    { played: true, particles: 18, effect: 'confete', active: 3 },
    { played: false, reason: 'efeitos-demais', active: 3 },
    { played: false, reason: 'plano-invalido' },
    { played: false, reason: 'plano-invalido' },
  ]);
  const releases = [queue.release(), queue.release(), queue.release(), queue.release()];
  assert.deepEqual(releases, [2, 1, 0, 0]);
  assert.equal(queue.active(), 0);
  assert.equal(queue.trigger(plan).played, true);
});

test('a queue with a smaller cap refuses sooner', () => {
  const queue = createEffectQueue({ cap: 1 });
  assert.equal(queue.trigger(animationPlan({})).played, true);
  assert.deepEqual(queue.trigger(animationPlan({})), { played: false, reason: 'efeitos-demais', active: 1 });
});

test('particles draw position, delay, drift and size from the random source, in that order', async (t) => {
  const constant = (value) => () => value;
  const cases = [
    { name: 'always 0.5', count: 3, random: constant(0.5), each: { '--x': '50%', '--delay': '150ms', '--drift': '0px', '--size': '7px' } },
    { name: 'always 0', count: 2, random: constant(0), each: { '--x': '0%', '--delay': '0ms', '--drift': '-40px', '--size': '4px' } },
    {
      name: 'almost 1',
      count: 1,
      random: constant(0.9999),
      each: { '--x': '100%', '--delay': '300ms', '--drift': '40px', '--size': '10px' },
    },
  ];
  for (const { name, count, random, each } of cases) {
    await t.test(name, () =>
      assert.deepEqual(
        particleStyles(count, random),
        Array.from({ length: count }, () => each),
      ),
    );
  }
  const draws = [0.1, 0.2, 0.3, 0.4];
  assert.deepEqual(
    particleStyles(1, () => draws.shift()),
    [{ '--x': '10%', '--delay': '60ms', '--drift': '-16px', '--size': '6px' }],
  );
  assert.deepEqual(particleStyles(-2), []);
});

function manualScheduler() {
  const pending = [];
  return {
    schedule: (delay, callback) => {
      pending.push({ delay, callback });
      return () => {};
    },
    runNext() {
      const next = pending.shift();
      next.callback();
      return next.delay;
    },
    pending,
  };
}

test('the effects view plays at most three effects at once and frees a slot when a layer ends', () => {
  const timers = manualScheduler();
  const view = createEffectsView({ schedule: timers.schedule, reducedMotion: false });
  const vote = { effect: 'fogos', animation: 'completa' };
  const played = [1, 2, 3, 4].map(() => view.play(vote).played);
  assert.deepEqual(played, [true, true, true, false]);
  assert.equal(view.play(vote).reason, 'efeitos-demais');
  assert.equal(timers.runNext(), EFFECT_MS);
  assert.equal(view.active(), 2);
  assert.deepEqual(view.play(vote), { played: true, particles: 24, effect: 'fogos', active: 3 });
});

test('switching the view to reduced motion makes later effects particle-free', () => {
  const timers = manualScheduler();
  const view = createEffectsView({ schedule: timers.schedule, reducedMotion: false });
  assert.equal(view.plan({ effect: 'confete' }).particles, 18);
  view.setReducedMotion(true);
  assert.equal(view.play({ effect: 'confete' }).particles, 0);
});
