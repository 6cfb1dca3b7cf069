// Soak of the real host: the real stage and panel pages in the test host, both windows shown, the
// development agent on a gift storm of 1,000 gifts per second for VOXA_SOAK_MINUTES (default 10)
// minutes. Prints the memory (PSS, and the private part that no other process shares) of the host and
// of each of its web processes at minute 1 and at the end; the lines the agent printed against the
// lines each window received and the gift entries the session's ledger holds; and the Registro tab's
// reconciliation once the storm stops. Run by hostSoak.bench.sh on Xvfb.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, makeHome, sleep, stopCleanly } from '../host/tests/real/launch.mjs';
import { createPageDriver } from '../host/tests/real/pageDriver.mjs';
import { connect, showPanel } from './hostPanel.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TEST_HOST = join(ROOT, 'build/host/tests/voxa-plena-testhost');
const LINE_COUNTER = join(ROOT, 'bench/agentLineCount.mjs');
const RATE = 1000;
const MINUTES = Number(process.env.VOXA_SOAK_MINUTES ?? 10);
const TARGET_GROWTH = 0.05;
const CREDITED = ['accepted', 'grouped'];
const REFUSED = ['duplicate', 'ignored'];

const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;
const text = (id) => `(document.getElementById(${JSON.stringify(id)})?.textContent ?? null)`;

// PSS and the private part (clean and dirty) of one process, in kB; null once it has gone.
function memoryOf(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
    return { pss: field('Pss'), private: field('Private_Clean') + field('Private_Dirty') };
  } catch {
    return null;
  }
}

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

const nameOf = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim();

// The host and its web processes, in start order (the stage's window is created first).
function processes(hostPid) {
  const web = childrenOf(hostPid).filter((pid) => nameOf(pid).startsWith('WebKitWebProces'));
  return [{ label: 'host', pid: hostPid }, ...web.sort((a, b) => a - b).map((pid, at) => ({ label: `web ${at + 1}`, pid }))];
}

function measure(list) {
  return new Map(list.map(({ label, pid }) => [label, memoryOf(pid)]));
}

function printMemory(first, last) {
  for (const [label, start] of first) {
    const end = last.get(label);
    if (!start || !end) {
      console.log(`${label}: processo sumiu durante a medida`);
      continue;
    }
    const growth = (end.pss - start.pss) / start.pss;
    const verdict = growth < TARGET_GROWTH ? 'dentro da meta' : 'FORA da meta';
    console.log(
      `${label}: PSS ${mb(start.pss)} no minuto 1, ${mb(end.pss)} no minuto ${MINUTES} (${(growth * 100).toFixed(1)}%, meta < ${TARGET_GROWTH * 100}%: ${verdict}); ` +
        `privada ${mb(start.private)} -> ${mb(end.private)}`,
    );
  }
}

// Counts the agent lines, and the gift lines, a window receives from now on.
const COUNT_LINES = `window.__soak = { lines: 0, gifts: 0 };
  await window.__VOXA_HOST__.listen('live:event', (event) => {
    window.__soak.lines += 1;
    if (String(event.payload).startsWith('{"type":"gift"')) window.__soak.gifts += 1;
  });
  return true;`;

// Polls `read` every 2 s until two answers in a row are the same, and answers it.
async function steady(read) {
  let last = JSON.stringify(await read());
  for (;;) {
    await sleep(2000);
    const now = JSON.stringify(await read());
    if (now === last) return JSON.parse(now);
    last = now;
  }
}

const agentCounts = (file) => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : { lines: 0, gifts: 0 });

// Live gift entries of every session file in the ledger folder, by status.
function ledgerGifts(dataDir) {
  const dir = join(dataDir, 'ledger');
  const counts = { total: 0, credited: 0, refused: 0, other: 0 };
  if (!existsSync(dir)) return counts;
  for (const name of readdirSync(dir)) {
    for (const line of readFileSync(join(dir, name), 'utf8').split('\n')) {
      if (!line.startsWith('{')) continue;
      const entry = JSON.parse(line);
      if (entry.kind !== 'gift' || entry.test) continue;
      counts.total += 1;
      if (CREDITED.includes(entry.status)) counts.credited += 1;
      else if (REFUSED.includes(entry.status)) counts.refused += 1;
      else counts.other += 1;
    }
  }
  return counts;
}

// Stops the storm and waits until the agent, both windows and the ledger hold still.
async function settle(driver, { countFile, dataDir }) {
  await driver.evaluate('panel', `document.getElementById('live-disconnect').click();`);
  return steady(async () => ({
    agent: agentCounts(countFile),
    stage: await driver.evaluate('main', 'return window.__soak'),
    panel: await driver.evaluate('panel', 'return window.__soak'),
    ledger: ledgerGifts(dataDir),
  }));
}

function printLines({ agent, stage, panel, ledger }) {
  console.log(`linhas do agente: ${agent.lines} (${agent.gifts} de presente); recebidas: palco ${stage.lines}, painel ${panel.lines}`);
  console.log(
    `presentes no registro da sessão: ${ledger.total} (${ledger.credited} creditados, ${ledger.refused} recusados` +
      `${ledger.other ? `, ${ledger.other} outros` : ''}) de ${agent.gifts} impressos pelo agente`,
  );
  const whole = stage.lines === agent.lines && panel.lines === agent.lines && ledger.total === agent.gifts;
  console.log(whole ? 'nenhuma linha perdida' : 'PERDA de linhas');
  return whole;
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
const countFile = join(home.home, 'agent-lines.json');
// A page flooded by the storm answers late; what counts is that it answers.
const driver = createPageDriver({ answerTimeoutMs: 900000 });
const running = launch(TEST_HOST, {
  home,
  stdin: 'pipe',
  timeoutMs: (MINUTES + 20) * 60000,
  env: { VOXA_AGENT_SOURCE: `storm:${RATE}`, NODE_OPTIONS: `--import ${LINE_COUNTER}`, VOXA_SOAK_LINE_COUNT: countFile },
  onLine: driver.onLine,
});
driver.attach(running.child);
try {
  await driver.whenLoaded(['main', 'panel']);
  await showPanel(driver);
  for (const label of ['main', 'panel']) await driver.evaluate(label, COUNT_LINES);
  await connect(driver, '@soak.bench');
  const started = Date.now();
  await sleep(Math.min(60000, MINUTES * 60000));
  const list = processes(running.child.pid);
  const first = measure(list);
  await sleep(Math.max(0, started + MINUTES * 60000 - Date.now()));
  printMemory(first, measure(list));
  const whole = printLines(await settle(driver, { countFile, dataDir: home.dataDir }));
  const reconciled = await reconciliation(driver);
  console.log(`conferência: ${reconciled}`);
  if (!whole || !reconciled.includes('· confere')) process.exitCode = 1;
  await stopCleanly(running);
} finally {
  running.child.kill('SIGKILL');
  home.remove();
}
