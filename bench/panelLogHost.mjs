// The panel's Log tab in the real host during a 20 gifts/s storm: CPU time of the web process that
// serves the panel over 30 s with the tab shown, beside the same process with the General tab shown,
// and a check that every entry the stage published became the row it should be. Run by
// panelLogHost.bench.sh on Xvfb.
import { readdirSync, readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, makeHome, sleep, until, x11Windows } from '../host/tests/real/launch.mjs';
import { createPageDriver } from '../host/tests/real/pageDriver.mjs';
import { CHECK_ROWS, RECORD_ENTRIES } from './logRows.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TEST_HOST = join(ROOT, 'build/host/tests/voxa-plena-testhost');
const RATE = 20;
const MEASURE_S = 30;
const REFERENCE_S = 10;
const TARGET_SHARE = 0.15;
const TICKS_PER_S = 100; // USER_HZ on Linux
const PANEL_TITLE = 'Voxa Plena — Painel';

// utime + stime of a process, in seconds.
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_S;
}

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

function descends(pid, ancestor) {
  for (let at = pid; at > 1; at = parentOf(at)) if (at === ancestor) return true;
  return false;
}

// The host's web content processes (one per page).
function webProcesses(hostPid) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    const pid = Number(name);
    if (!Number.isInteger(pid)) continue;
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (descends(pid, hostPid)) found.push(pid);
    } catch {
      // the process ended while being looked at
    }
  }
  return found;
}

// WebKit does not say which process serves which page: the one that burns clearly more CPU than the
// others while the panel's page spins is the panel's.
async function panelProcess(hostPid, panel) {
  const pids = webProcesses(hostPid);
  const spentWhile = async (wait) => {
    const before = pids.map(cpuSeconds);
    await wait();
    return pids.map((pid, at) => cpuSeconds(pid) - before[at]);
  };
  const idle = await spentWhile(() => sleep(2500));
  const busy = await spentWhile(() => panel('const end = performance.now() + 2500; while (performance.now() < end) {} return true;'));
  const rise = pids.map((pid, at) => [pid, busy[at] - idle[at]]).sort((a, b) => b[1] - a[1]);
  if (rise.length === 0 || rise[0][1] < 0.5 || rise[0][1] < 2 * Math.max(rise[1]?.[1] ?? 0, 0)) {
    throw new Error(`processo do painel não encontrado: ${JSON.stringify(rise)}`);
  }
  return rise[0][0];
}

async function share(pid, seconds) {
  const before = cpuSeconds(pid);
  const started = performance.now();
  await sleep(seconds * 1000);
  return (cpuSeconds(pid) - before) / ((performance.now() - started) / 1000);
}

async function connect(panel, driver) {
  await panel(`document.querySelector('[data-tab="conexao"]').click();
const input = document.getElementById('live-account');
input.value = '@conta.teste';
input.dispatchEvent(new Event('input', { bubbles: true }));
document.getElementById('live-connect').click();
return true;`);
  await driver.until('panel', `return document.getElementById('live-status').classList.contains('ok');`, 'a conexão');
}

async function run() {
  const home = makeHome();
  const driver = createPageDriver();
  const running = launch(TEST_HOST, {
    home,
    stdin: 'pipe',
    timeoutMs: 300000,
    env: { VOXA_AGENT_SOURCE: `storm:${RATE}` },
    onLine: driver.onLine,
  });
  driver.attach(running.child);
  const panel = (body) => driver.evaluate('panel', body);
  try {
    await driver.whenLoaded(['main', 'panel']);
    await driver.until('main', `return document.getElementById('mode-pill')?.textContent === 'Modo teste';`, 'a rodada de teste');
    await until(() => x11Windows(running.child.pid)['Voxa Plena']?.viewable, 60000, { what: 'a janela do palco' });
    await driver.evaluate('main', `document.getElementById('open-panel').click(); return true;`);
    await until(() => x11Windows(running.child.pid)[PANEL_TITLE]?.viewable, 60000, { what: 'a janela do painel' });
    const pid = await panelProcess(running.child.pid, panel);
    await connect(panel, driver);
    await panel(`document.querySelector('[data-tab="geral"]').click(); return true;`);
    await sleep(2000);
    const reference = await share(pid, REFERENCE_S);
    await panel(`document.querySelector('[data-tab="registro"]').click(); ${RECORD_ENTRIES}`);
    await sleep(2000);
    const shown = await share(pid, MEASURE_S);
    await panel(`document.querySelector('[data-tab="conexao"]').click(); document.getElementById('live-disconnect').click();
document.querySelector('[data-tab="registro"]').click(); return true;`);
    await sleep(2000);
    const rows = await panel(CHECK_ROWS);
    return { reference, shown, rows };
  } finally {
    running.child.stdin.end();
    running.child.kill('SIGTERM');
    await Promise.race([running.ended, sleep(10000)]);
    running.child.kill('SIGKILL');
    home.remove();
  }
}

const { reference, shown, rows } = await run();
const percent = (value) => `${(value * 100).toFixed(1)}%`;
console.log(`máquina: ${cpus().length} núcleos, carga média ${loadavg()[0].toFixed(2)}`);
console.log(
  `processo web do painel a ${RATE} presentes/s: aba Registro ${percent(shown)} de um núcleo em ${MEASURE_S} s ` +
    `(meta até ${percent(TARGET_SHARE)}: ${shown <= TARGET_SHARE ? 'dentro da meta' : 'FORA da meta'}), ` +
    `aba Geral ${percent(reference)} (Registro/Geral = ${(shown / Math.max(reference, 0.001)).toFixed(1)}×)`,
);
console.log(
  `linhas: ${rows.published} entradas publicadas, ${rows.compared} linhas conferidas, ${rows.lost} perdidas ou trocadas ` +
    `(${rows.lost === 0 && rows.compared > 0 ? 'nenhuma perdida' : 'PERDA'})`,
);
if (rows.lost > 0 || rows.compared === 0) process.exitCode = 1;
