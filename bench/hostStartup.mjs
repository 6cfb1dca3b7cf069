// Start-up and memory of the host against a bare WebKitGTK program that opens the
// same two windows on the same pages. Run by hostStartup.bench.sh on Xvfb.
//   start-up: launch to the stage page's first finished load
//   memory: proportional set size of the UI, web and network processes, 3 s after that
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, makeHome, sleep } from '../host/tests/real/launch.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const SETTLE_MS = 3000;
const TARGET = 1.15;

const programs = {
  host: { binary: join(ROOT, 'build/host/tests/voxa-plena-testhost'), args: [] },
  bare: { binary: join(ROOT, 'build/bench/bare-webkit'), args: [join(ROOT, 'web')] },
};

function children() {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(ppid)) parents.set(ppid, []);
      parents.get(ppid).push(Number(name));
    } catch {
      // the process ended while we looked
    }
  }
  return parents;
}

// Sum of Pss over the process and all its descendants, in KiB.
function treePss(pid) {
  const parents = children();
  const pending = [pid];
  let total = 0;
  while (pending.length) {
    const current = pending.pop();
    try {
      const rollup = readFileSync(`/proc/${current}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {
      // gone
    }
    pending.push(...(parents.get(current) ?? []));
  }
  return total;
}

async function measure({ binary, args }) {
  const home = makeHome();
  let loadedAt = null;
  const started = performance.now();
  const running = launch(binary, {
    args,
    home,
    timeoutMs: 60000,
    onLine: (line) => {
      if (line === 'LOADED main' && loadedAt === null) loadedAt = performance.now();
    },
  });
  // eslint-disable-next-line no-unmodified-loop-condition -- the onLine callback sets it while the loop sleeps
  while (loadedAt === null) {
    if (running.child.exitCode !== null) throw new Error(`${binary} ended before loading`);
    await sleep(5);
  }
  await sleep(SETTLE_MS);
  const pss = treePss(running.child.pid);
  running.child.kill('SIGTERM');
  await running.ended;
  home.remove();
  return { startupMs: loadedAt - started, pssKiB: pss };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const results = { host: [], bare: [] };
await measure(programs.bare); // warms the file cache for both
for (let i = 0; i < RUNS; i++) {
  const order = i % 2 === 0 ? ['host', 'bare'] : ['bare', 'host'];
  for (const name of order) results[name].push(await measure(programs[name]));
}

const figures = {};
for (const name of ['host', 'bare']) {
  figures[name] = {
    startupMs: median(results[name].map((r) => r.startupMs)),
    pssMiB: median(results[name].map((r) => r.pssKiB)) / 1024,
  };
}
const startupRatio = figures.host.startupMs / figures.bare.startupMs;
const memoryRatio = figures.host.pssMiB / figures.bare.pssMiB;
const shipped = statSync(join(ROOT, 'build/voxa-plena')).size;
const bare = statSync(programs.bare.binary).size;

console.log(
  `machine: ${cpus().length} cores (${cpus()[0]?.model ?? '?'}), load ${loadavg()[0].toFixed(2)}; ${RUNS} alternating runs, medians`,
);
console.log(
  `start-up to the stage page loaded: host ${figures.host.startupMs.toFixed(0)} ms, bare ${figures.bare.startupMs.toFixed(0)} ms, ratio ${startupRatio.toFixed(3)} (target <= ${TARGET})`,
);
console.log(
  `memory (PSS of UI + web + network processes): host ${figures.host.pssMiB.toFixed(1)} MiB, bare ${figures.bare.pssMiB.toFixed(1)} MiB, ratio ${memoryRatio.toFixed(3)} (target <= ${TARGET})`,
);
console.log(`binary size: voxa-plena ${(shipped / 1024).toFixed(0)} KiB (web content embedded), bare ${(bare / 1024).toFixed(0)} KiB`);
const ok = startupRatio <= TARGET && memoryRatio <= TARGET;
console.log(ok ? 'host start-up and memory within target' : 'host start-up or memory OVER target');
process.exitCode = ok ? 0 : 1;
