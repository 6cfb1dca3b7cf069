import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tabSaver } from '../../web/js/panelShell.mjs';

const REPAIR = { field: 'round.durationMs', message: 'duração ajustada' };
const STORAGE = { field: 'storage', message: 'falha ao gravar config.json: disco cheio', error: true };

// A store whose save answers `result`, and a shell and refill that note what they were given.
function rig(result) {
  const events = [];
  const current = { account: 'antiga', round: { durationMs: 420000 } };
  const store = {
    get: () => current,
    save: async (next) => {
      events.push(['save', next]);
      return result;
    },
  };
  const shell = { showIssues: (issues) => events.push(['issues', issues]) };
  const refill = (config) => events.push(['refill', config]);
  return { events, store, shell, refill, current };
}

test('a tab save writes the tab keys over the current document, lists what happened, then refills', async (t) => {
  const saved = { ok: true, issues: [REPAIR] };
  const failed = { ok: false, issues: [REPAIR], error: STORAGE.message };
  const cases = [
    ['a save with repairs lists them', saved, {}, [REPAIR]],
    ['a failed write lists the storage issue alone', failed, {}, [STORAGE]],
    ['a failed write keeps the repairs after it where the tab asks', failed, { repairsOnFailure: true }, [STORAGE, REPAIR]],
  ];
  for (const [name, result, options, issues] of cases) {
    await t.test(name, async () => {
      const { events, store, shell, refill, current } = rig(result);
      const save = tabSaver({ store, shell, refill, ...options });
      assert.equal(await save({ account: 'nova' }), result);
      assert.deepEqual(events, [
        ['save', { account: 'nova', round: { durationMs: 420000 } }],
        ['issues', issues],
        ['refill', current],
      ]);
    });
  }
});

test('issues the tab already has come before those of the save', async () => {
  const { events, store, shell, refill } = rig({ ok: true, issues: [REPAIR] });
  const removal = { field: 'image', message: 'falha ao remover a imagem: ocupada', error: true };
  await tabSaver({ store, shell, refill })({ urns: {} }, [removal]);
  assert.deepEqual(events[1], ['issues', [removal, REPAIR]]);
});

test('the document handed to the store is a copy, so the current one is never changed in place', async () => {
  const { events, store, shell, refill, current } = rig({ ok: true, issues: [] });
  await tabSaver({ store, shell, refill })({ account: 'nova' });
  const [, next] = events[0];
  assert.notEqual(next.round, current.round);
  assert.equal(current.account, 'antiga');
});
