import { test } from 'node:test';
import assert from 'node:assert/strict';
import { animationSpeedFactor } from '../../web/js/voteAnimation.mjs';

test('only the quick animation speeds a vote up; anything unknown plays at normal speed', async (t) => {
  const cases = [
    ['completa', 1],
    ['rapida', 0.6],
    ['destaque', 1],
    ['sem-mao', 1],
    ['lenta', 1],
    [undefined, 1],
    ['toString', 1],
    ['__proto__', 1],
  ];
  for (const [mode, factor] of cases) {
    await t.test(`${mode} plays at ${factor}`, () => assert.equal(animationSpeedFactor(mode), factor));
  }
});
