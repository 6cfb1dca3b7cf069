import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sessionStartAction, shouldSyncDurationInput } from '../../web/js/adminDuration.mjs';

const START = { live: false, label: 'Começar sessão', path: '/admin/round' };
const APPLY = { live: true, label: 'Aplicar duração', path: '/admin/round/duration' };

test('the main button re-times a session on air and starts one otherwise', async (t) => {
  const round = { id: 'r1', durationMs: 420000, loop: false };
  const cases = [
    ['round on air', round, 120000, APPLY],
    ['clock at zero', round, 0, START],
    ['no round', null, 120000, START],
    ['remaining absent', round, undefined, START],
    ['remaining negative', round, -5, START],
  ];
  for (const [name, r, remainingMs, expected] of cases) {
    await t.test(name, () => assert.deepEqual(sessionStartAction(r, remainingMs), expected));
  }
});

test('the poll rewrites the duration only with a round, no draft and no focus', async (t) => {
  const round = { id: 'r1' };
  const cases = [
    [round, null, false, true],
    [round, undefined, false, true],
    [round, '15', false, false],
    [round, null, true, false],
    [null, null, false, false],
  ];
  for (const [r, draft, focused, expected] of cases) {
    await t.test(`${r ? 'round' : 'no round'}, draft ${draft}, focus ${focused}`, () => {
      assert.equal(shouldSyncDurationInput(r, draft, focused), expected);
    });
  }
});
