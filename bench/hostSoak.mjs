// Soak of the real host: the real stage and panel pages in the test host, the development agent
// on a gift storm of 1,000 gifts per second for VOXA_SOAK_MINUTES (default 10) minutes. Prints
// the host's memory (PSS) at minute 1 and at the end, the gift lines each window received, and
// whether the log's reconciliation agrees with the scoreboard once the storm stops.
// Run by hostSoak.bench.sh on Xvfb.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, makeHome, sleep, stopCleanly } from '../host/tests/real/launch.mjs';
import { createPageDriver } from '../host/tests/real/pageDriver.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TEST_HOST = join(ROOT, 'build/host/tests/voxa-plena-testhost');
const RATE = 1000;
const MINUTES = Number(process.env.VOXA_SOAK_MINUTES ?? 10);
const TARGET_GROWTH = 0.05;

const pssKb = (pid) => Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
const text = (id) => `(document.getElementById(${JSON.stringify(id)})?.textContent ?? null)`;

// Counts the gift lines a window receives, from now on.
const COUNT_GIFTS = `window.__soakGifts = 0;
  await window.__VOXA_HOST__.listen('live:event', (event) => {
    if (String(event.payload).startsWith('{"type":"gift"')) window.__soakGifts += 1;
  });
  return true;`;

// Presses "Conectar" until the panel reports the live connected: a press while the tab still boots is lost.
async function connect(driver) {
  await driver.evaluate('panel', `document.querySelector('[data-tab="conexao"]').click();`);
  await driver.until(
    'panel',
    `const status = document.getElementById('live-status');
    if (status.classList.contains('ok')) return true;
    document.getElementById('live-account').value = '@soak.bench';
    document.getElementById('live-connect').click();
    return false;`,
    'the live connected',
    { everyMs: 3000 },
  );
}

// Stops the storm and waits until both windows hold still on the same count.
async function settle(driver) {
  await driver.evaluate('panel', `document.getElementById('live-disconnect').click();`);
  let last = null;
  for (;;) {
    await sleep(2000);
    const counts = [
      await driver.evaluate('main', 'return window.__soakGifts'),
      await driver.evaluate('panel', 'return window.__soakGifts'),
    ];
    if (last && counts[0] === last[0] && counts[1] === last[1]) return counts;
    last = counts;
  }
}

async function reconciliation(driver) {
  await driver.evaluate('panel', `document.querySelector('[data-tab="registro"]').click();`);
  return driver.until(
    'panel',
    `document.getElementById('log-refresh').click();
    await new Promise((done) => setTimeout(done, 500));
    const line = ${text('log-reconcile')};
    const counts = /(\\d+) pts no registro × (\\d+) no placar/.exec(line);
    return counts !== null && counts[1] === counts[2] && line;`,
    'the reconciliation',
    { timeoutMs: 600000, everyMs: 2000 },
  );
}

const home = makeHome();
// A page flooded by the storm answers late; what counts is that it answers.
const driver = createPageDriver({ answerTimeoutMs: 900000 });
const running = launch(TEST_HOST, {
  home,
  stdin: 'pipe',
  timeoutMs: (MINUTES + 20) * 60000,
  env: { VOXA_AGENT_SOURCE: `storm:${RATE}` },
  onLine: driver.onLine,
});
driver.attach(running.child);
try {
  await driver.whenLoaded(['main', 'panel']);
  await driver.evaluate('main', "document.getElementById('open-panel')?.click(); return true;");
  for (const label of ['main', 'panel']) await driver.evaluate(label, COUNT_GIFTS);
  await connect(driver);
  const started = Date.now();
  await sleep(Math.min(60000, MINUTES * 60000));
  const first = pssKb(running.child.pid);
  await sleep(Math.max(0, started + MINUTES * 60000 - Date.now()));
  const last = pssKb(running.child.pid);
  const growth = (last - first) / first;
  console.log(`host PSS no minuto 1: ${(first / 1024).toFixed(1)} MB; no minuto ${MINUTES}: ${(last / 1024).toFixed(1)} MB`);
  console.log(
    `crescimento: ${(growth * 100).toFixed(2)}% (meta < ${TARGET_GROWTH * 100}%): ${growth < TARGET_GROWTH ? 'dentro da meta' : 'FORA da meta'}`,
  );
  const [stage, panel] = await settle(driver);
  console.log(
    `linhas de presente: palco ${stage}, painel ${panel} (${stage === panel ? 'nenhuma perdida' : 'PERDA'}), esperado cerca de ${RATE * MINUTES * 60}`,
  );
  const reconciled = await reconciliation(driver);
  console.log(`conferência: ${reconciled}`);
  if (stage !== panel || !reconciled.includes('· confere')) process.exitCode = 1;
  await stopCleanly(running);
} finally {
  running.child.kill('SIGKILL');
  home.remove();
}
