// A live that keeps counting whatever the connection does, in the real application: the real
// stage and panel in the test host, the development agent on a generated gift storm. The operator
// reconnects twice and the agent is killed; the one live round keeps its start, keeps scoring, and
// no gift of a new session is refused as another session's. The stage never says "Ao vivo" while
// no agent runs, and the panel brings the agent back by itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { agentsMarked, launch, ledgerEntries, makeHome, sleep, stopCleanly, testHost, until } from './launch.mjs';
import { createPageDriver } from './pageDriver.mjs';

const ACCOUNT = 'conta.teste';
const MARK = `recovery-${process.pid}`;
const text = (id) => `(document.getElementById(${JSON.stringify(id)})?.textContent ?? null)`;
const TOTAL = `return Number(document.getElementById('total-points').textContent);`;

test('reconnecting twice and killing the agent never stop the live round from counting', { timeout: 230000 }, async () => {
  const home = makeHome();
  const driver = createPageDriver();
  const running = launch(testHost(), {
    home,
    stdin: 'pipe',
    timeoutMs: 225000,
    env: { VOXA_AGENT_SOURCE: 'storm:20', VOXA_TEST_AGENT_MARK: MARK },
    onLine: driver.onLine,
  });
  driver.attach(running.child);
  const stage = (body) => driver.evaluate('main', body);
  const panel = (body) => driver.evaluate('panel', body);
  // Grows past `after` on the stage's board: the round still counts.
  const scoresPast = (after, what) =>
    driver.until(
      'main',
      `const total = Number(document.getElementById('total-points').textContent); return total > ${after} && total;`,
      what,
      {
        timeoutMs: 60000,
      },
    );
  try {
    await driver.whenLoaded(['main', 'panel']);
    // Both pages have booted: the stage runs its test round and the panel has read the configuration.
    await driver.until('main', `return ${text('clock')} !== '07:00' && ${text('mode-pill')} === 'Modo teste'`, 'the boot test round');
    await driver.until('panel', `return ${text('storage-status')} !== 'Carregando…'`, 'the panel booted');
    await panel(`document.querySelector('[data-tab="conexao"]').click();
      document.getElementById('live-account').value = '@${ACCOUNT}';
      document.getElementById('live-connect').click();`);
    await driver.until('main', `return ${text('live-pill')} === 'Ao vivo'`, 'the stage live');
    let total = await scoresPast(0, 'the first live points');
    assert.equal(await panel(`return ${text('live-connect')}`), 'Reconectar', 'no second "Conectar" while live');

    // Two reconnect clicks, the second while the first is still coming back.
    await panel(`document.getElementById('live-connect').click();`);
    await sleep(300);
    await panel(`document.getElementById('live-connect').click();`);
    await driver.until('panel', `return document.getElementById('live-status').classList.contains('ok')`, 'the panel live again');
    total = await scoresPast(total, 'points after the reconnects');

    // The agent dies without a word.
    const [agent] = agentsMarked(MARK);
    assert.ok(agent, 'the running agent');
    process.kill(agent, 'SIGKILL');
    const killedAt = Date.now();
    const pill = await driver.until(
      'main',
      `const pill = ${text('live-pill')}; return pill !== 'Ao vivo' && pill;`,
      'the stage to stop saying live',
      {
        timeoutMs: 5000,
        everyMs: 50,
      },
    );
    const noticedMs = Date.now() - killedAt;
    assert.ok(noticedMs <= 2000, `"Ao vivo" ${noticedMs} ms after the agent died`);
    assert.equal(pill, 'Reconectando');
    assert.match(await panel(`return ${text('live-status')}`), /O agente da live parou; reiniciando…/);
    await driver.until('main', `return ${text('live-pill')} === 'Ao vivo'`, 'the stage live again with a new agent', { timeoutMs: 30000 });
    const [next] = agentsMarked(MARK);
    assert.ok(next && next !== agent, 'a new agent runs');
    total = await scoresPast(total, 'points counted from the new agent');

    // The controls still work: disconnect, then a fresh connect.
    await panel(`document.getElementById('live-disconnect').click();`);
    await driver.until('panel', `return ${text('live-connect')} === 'Conectar'`, 'the panel to offer a connection again');

    // The ledger is written in batches: under load the last session's gifts land a moment later.
    const creditedSessions = (found) =>
      new Set(
        found
          .filter((entry) => entry.kind === 'gift' && (entry.status === 'accepted' || entry.status === 'grouped'))
          .map((entry) => entry.sessionId),
      ).size;
    const entries = await until(
      () => {
        const found = ledgerEntries(home.dataDir);
        return found.some((entry) => entry.message?.startsWith('reconectado:')) && creditedSessions(found) >= 3 && found;
      },
      10000,
      { what: 'the reconnections and every session credited in the ledger' },
    ).catch(() => ledgerEntries(home.dataDir));
    const gifts = entries.filter((entry) => entry.kind === 'gift');
    assert.deepEqual(gifts.filter((entry) => entry.reason === 'session-mismatch').length, 0, "no gift refused as another session's");
    const liveStarts = entries.filter((entry) => entry.kind === 'round' && !entry.test && entry.message.startsWith('rodada começou'));
    assert.equal(liveStarts.length, 1, 'one live round all along');
    const sessions = new Set(
      gifts.filter((entry) => entry.status === 'accepted' || entry.status === 'grouped').map((entry) => entry.sessionId),
    );
    assert.ok(sessions.size >= 3, `gifts credited from ${sessions.size} sessions`);
    assert.ok(
      entries.some((entry) => entry.reason === 'agente-parou'),
      "the agent's death is in the ledger",
    );
    assert.ok((await stage(TOTAL)) >= total);
    await stopCleanly(running);
  } finally {
    running.child.kill('SIGKILL');
    home.remove();
  }
});
