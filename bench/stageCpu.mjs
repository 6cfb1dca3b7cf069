// Processor time of the real host on a virtual screen: the stage idle for a while (the peer), then
// the development agent on a storm of 20 gifts per second for as long. Prints the share of one core
// used by the stage's web process, the panel's web process and the host process in each window,
// the stage's frames per second and processor time per frame, the rendering settings in use and the
// target for the stage during the storm. Run by stageCpu.bench.sh on Xvfb; VOXA_STAGE_CPU_SECONDS
// shortens (or lengthens) both windows.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';

import { launch, makeHome, sleep, stopCleanly } from '../host/tests/real/launch.mjs';
import { createPageDriver } from '../host/tests/real/pageDriver.mjs';
import { connect, showPanel } from './hostPanel.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
// Another build of the test host (an older one, to compare) may be named in VOXA_TEST_HOST.
const TEST_HOST = process.env.VOXA_TEST_HOST || join(ROOT, 'build/host/tests/voxa-plena-testhost');
const RATE = 20;
const SHIPPED_SECONDS = 60;
const SECONDS = Number(process.env.VOXA_STAGE_CPU_SECONDS ?? SHIPPED_SECONDS);
const TARGET_SHARE = 0.25;
const WARM_UP_MS = 10000;
// Share of the window the stage's main thread may wait for a processor before the figure means little.
const STARVED_WAIT = 0.1;
// A busy loop this long in one page tells its web process apart from the other's.
const MARK_MS = 2000;
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
const RENDERING_SETTINGS = ['GDK_BACKEND', 'GSK_RENDERER', 'LIBGL_ALWAYS_SOFTWARE', 'WEBKIT_DISABLE_COMPOSITING_MODE'];

if (!Number.isFinite(SECONDS) || SECONDS <= 0) {
  console.error(`VOXA_STAGE_CPU_SECONDS inválido: ${process.env.VOXA_STAGE_CPU_SECONDS}`);
  process.exit(2);
}

// User and system time of a process and all its threads, in seconds; null once it has gone.
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return null;
  }
}

function webProcesses(hostPid) {
  let children;
  try {
    children = readFileSync(`/proc/${hostPid}/task/${hostPid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
  return children.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

// Nanoseconds the process's main thread ran and waited runnable for a processor.
function schedule(pid) {
  try {
    const [ran, waited] = readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').trim().split(/\s+/).map(Number);
    return { ran, waited };
  } catch {
    return null;
  }
}

const snapshotCpu = (pids) => new Map(pids.map((pid) => [pid, cpuSeconds(pid)]));

// The web process that serves a window: the one whose time grows by the busy loop run in its page,
// clearly more than any other's. A loaded machine may give the loop little time: it is tried again.
async function webProcessOf(driver, label, candidates) {
  let grown = [];
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const before = snapshotCpu(candidates);
    await driver.evaluate(label, `const end = performance.now() + ${MARK_MS}; while (performance.now() < end); return true;`);
    const after = snapshotCpu(candidates);
    grown = candidates.map((pid) => ({ pid, delta: (after.get(pid) ?? 0) - (before.get(pid) ?? 0) })).sort((a, b) => b.delta - a.delta);
    const [first, second] = grown;
    if (first && first.delta >= MARK_MS / 10000 && (!second || second.delta < first.delta / 3)) return first.pid;
  }
  throw new Error(`processo web da janela ${label} não identificado: ${JSON.stringify(grown)}`);
}

// Share of one core used by each process over `seconds`, measured from now.
// With them, the share of the window the stage's main thread ran and the share it waited for a
// processor: a thread that waits a lot is held back by a loaded machine, not by its own work.
async function shares(processes, seconds) {
  const start = new Map(processes.map(({ pid }) => [pid, cpuSeconds(pid)]));
  const stageStart = schedule(processes[0].pid);
  const startedAt = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - startedAt) / 1000;
  const stageEnd = schedule(processes[0].pid);
  const main =
    stageStart && stageEnd
      ? { ran: (stageEnd.ran - stageStart.ran) / 1e9 / wall, waited: (stageEnd.waited - stageStart.waited) / 1e9 / wall }
      : null;
  const result = new Map();
  for (const { label, pid } of processes) {
    const end = cpuSeconds(pid);
    const begin = start.get(pid);
    if (end === null || begin === null) throw new Error(`${label} (pid ${pid}) terminou durante a medida`);
    result.set(label, (end - begin) / wall);
  }
  return { result, wall, main };
}

const percent = (share) => `${(share * 100).toFixed(1)}%`;

// Counts the gift lines the stage receives from now on.
// Counts the stage's frames too: on a loaded machine the page draws fewer frames rather than taking
// more of a core, so the processor time per frame is the figure that compares runs.
const COUNT_GIFTS = `window.__stageCpu = { gifts: 0, frames: 0 };
  const count = () => {
    window.__stageCpu.frames += 1;
    requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
  await window.__VOXA_HOST__.listen('live:event', (event) => {
    if (String(event.payload).startsWith('{"type":"gift"')) window.__stageCpu.gifts += 1;
  });
  return true;`;
const STAGE_STATE = `return {
    gifts: window.__stageCpu.gifts,
    frames: window.__stageCpu.frames,
    points: document.getElementById('total-points').textContent,
    veil: !document.getElementById('winner-veil').classList.contains('hidden'),
  };`;

const home = makeHome();
const driver = createPageDriver({ answerTimeoutMs: 120000 });
const running = launch(TEST_HOST, {
  home,
  stdin: 'pipe',
  timeoutMs: (SECONDS * 2 + 300) * 1000,
  env: { VOXA_AGENT_SOURCE: `storm:${RATE}` },
  onLine: driver.onLine,
});
driver.attach(running.child);
let failures = 0;
try {
  await driver.whenLoaded(['main', 'panel']);
  await showPanel(driver);
  await driver.evaluate('main', COUNT_GIFTS);
  const candidates = webProcesses(running.child.pid);
  const stagePid = await webProcessOf(driver, 'main', candidates);
  const panelPid = await webProcessOf(driver, 'panel', candidates);
  const processes = [
    { label: 'palco (processo web)', pid: stagePid },
    { label: 'painel (processo web)', pid: panelPid },
    { label: 'host', pid: running.child.pid },
  ];

  if (process.env.VOXA_TEST_HOST) console.log(`host de teste: ${TEST_HOST}`);
  console.log(`renderização: ${RENDERING_SETTINGS.map((name) => `${name}=${process.env[name] ?? '(padrão)'}`).join(' ')}`);
  console.log(`tempestade de ${RATE} presentes/s, medida após ${WARM_UP_MS / 1000} s de aquecimento; ocioso antes de conectar a live`);
  if (SECONDS !== SHIPPED_SECONDS) console.log(`janelas de ${SECONDS} s (não ${SHIPPED_SECONDS} s: VOXA_STAGE_CPU_SECONDS)`);
  console.log(
    `carga da máquina antes: ${loadavg()
      .map((v) => v.toFixed(2))
      .join(' ')}`,
  );

  // Let the pages settle after the busy loops before the idle window.
  await sleep(2000);
  const idleStart = await driver.evaluate('main', STAGE_STATE);
  const idle = await shares(processes, SECONDS);
  const idleEnd = await driver.evaluate('main', STAGE_STATE);
  await connect(driver, '@cpu.bench');
  // The machines' queues fill in the storm's first seconds; the window measures the storm at full pace.
  await sleep(WARM_UP_MS);
  const before = await driver.evaluate('main', STAGE_STATE);
  const storm = await shares(processes, SECONDS);
  const after = await driver.evaluate('main', STAGE_STATE);
  console.log(
    `carga da máquina depois: ${loadavg()
      .map((v) => v.toFixed(2))
      .join(' ')}`,
  );

  for (const { label } of processes) {
    const i = idle.result.get(label);
    const s = storm.result.get(label);
    console.log(`${label}: tempestade ${percent(s)} de um núcleo, ocioso ${percent(i)} (${(s / i).toFixed(2)}x ocioso)`);
  }
  const stageLabel = processes[0].label;
  const perFrame = (window, start, end) => {
    const frames = end.frames - start.frames;
    const rate = frames / window.wall;
    const ms = frames ? (window.result.get(stageLabel) * window.wall * 1000) / frames : NaN;
    return { rate, ms };
  };
  const idleFrames = perFrame(idle, idleStart, idleEnd);
  const stormFrames = perFrame(storm, before, after);
  console.log(
    `palco: tempestade ${stormFrames.rate.toFixed(1)} quadros/s, ${stormFrames.ms.toFixed(2)} ms de processador por quadro; ` +
      `ocioso ${idleFrames.rate.toFixed(1)} quadros/s, ${idleFrames.ms.toFixed(2)} ms por quadro ` +
      `(${(stormFrames.ms / idleFrames.ms).toFixed(2)}x ocioso)`,
  );
  for (const [name, window] of [
    ['tempestade', storm],
    ['ocioso', idle],
  ]) {
    if (!window.main) continue;
    console.log(
      `linha principal do palco (${name}): executando ${percent(window.main.ran)} do tempo, à espera de processador ${percent(window.main.waited)}`,
    );
  }
  // A starved stage draws fewer frames and so takes less of a core: no verdict is given from it.
  const starved = Boolean(storm.main && storm.main.waited > STARVED_WAIT);
  if (starved) {
    console.log(
      'máquina carregada: a linha principal do palco esperou processador; a parcela medida é a que o escalonador deu, não a que o palco pediria',
    );
  }
  const stageStorm = storm.result.get(stageLabel);
  let verdict = stageStorm <= TARGET_SHARE ? 'dentro da meta' : 'abaixo da meta';
  if (starved) verdict = `sem veredito (${percent(stageStorm)} medido com o palco à espera de processador; medir numa máquina livre)`;
  console.log(`meta: palco na tempestade <= ${percent(TARGET_SHARE)} de um núcleo: ${verdict}`);
  const gifts = after.gifts - before.gifts;
  console.log(
    `presentes recebidos pelo palco em ${storm.wall.toFixed(1)} s: ${gifts} (${(gifts / storm.wall).toFixed(1)}/s, pedido ${RATE}/s); ` +
      `pontos ${before.points} -> ${after.points}${after.veil ? '; rodada encerrada durante a medida' : ''}`,
  );
  // The storm must reach the stage and move its score, or the figure measured an idle stage.
  if (gifts < RATE * storm.wall * 0.5) {
    console.log('ERRO: a tempestade não chegou ao palco');
    failures += 1;
  }
  if (before.points === after.points) {
    console.log('ERRO: o placar não mudou durante a tempestade');
    failures += 1;
  }
  await driver.evaluate('panel', `document.getElementById('live-disconnect').click(); return true;`);
  await stopCleanly(running);
} catch (error) {
  console.log(`ERRO: ${error.message}`);
  failures += 1;
} finally {
  running.child.kill('SIGKILL');
  home.remove();
}
if (failures) process.exitCode = 1;
