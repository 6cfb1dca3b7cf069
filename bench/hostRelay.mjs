// Relay of agent lines to a page through the real host: latency from the agent's write
// to the page's live:event callback at 1,000 lines per second, and the highest rate the
// host sustains with every line delivered in order. Run by hostRelay.bench.sh on Xvfb.
import { chmodSync, copyFileSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, makeHome } from '../host/tests/real/launch.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TEST_HOST = join(ROOT, 'build/host/tests/voxa-plena-testhost');
const AGENT = join(ROOT, 'bench/relayAgent.mjs');
const PAGE = 'medição do repasse';

const TARGET_RATE = 1000;
const TARGET_P99_MS = 5;
// A rate counts as sustained when every line arrives in order and no backlog builds up.
const SUSTAINED_P99_MS = 50;
const STEP_SECONDS = 3;
const TARGET_LINES = 5000;
// Each rate about 1.4 times the one before.
const RATES = [1000, 1400, 2000, 2800, 4000, 5600, 8000, 11300, 16000, 22600, 32000];

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];

function summarise(step) {
  const sorted = [...step.latencies].sort((a, b) => a - b).map((us) => us / 1000);
  const complete = step.received === step.count && step.outOfOrder === 0;
  return {
    rate: step.rate,
    count: step.count,
    received: step.received,
    outOfOrder: step.outOfOrder,
    min: sorted[0],
    p50: percentile(sorted, 0.5),
    p99: percentile(sorted, 0.99),
    max: sorted[sorted.length - 1],
    sustained: complete && percentile(sorted, 0.99) <= SUSTAINED_P99_MS,
  };
}

// The test host copied beside the stand-in agent, which it then runs as the packaged one.
async function runPlan(plan) {
  const dir = mkdtempSync(join(tmpdir(), 'voxa-relay-'));
  const binary = join(dir, 'voxa-plena-testhost');
  copyFileSync(TEST_HOST, binary);
  chmodSync(binary, 0o755);
  symlinkSync(AGENT, join(dir, 'voxa-live-agent'));
  const home = makeHome();
  try {
    const run = await launch(binary, {
      home,
      timeoutMs: 600000,
      env: {
        VOXA_TEST_MAIN_PAGE: '/__test/relay.html',
        VOXA_TEST_PANEL_PAGE: '/__test/panel.html',
        VOXA_BENCH_PLAN: JSON.stringify(plan),
      },
    }).ended;
    if (run.code !== 0) throw new Error(`o host terminou com ${run.code ?? run.signal}\n${run.stderr}`);
    const error = run.reports[`${PAGE}|error`];
    if (error || run.reports[`${PAGE}|done`] !== true) throw new Error(error ?? `a página não terminou\n${run.stderr}`);
    return [].concat(run.reports[`${PAGE}|step`]);
  } finally {
    home.remove();
    rmSync(dir, { recursive: true, force: true });
  }
}

const ms = (value) => `${value.toFixed(2)} ms`;
const verdict = (ok) => (ok ? 'dentro da meta' : 'FORA da meta');

const plan = {
  steps: [
    { rate: TARGET_RATE, count: 300 }, // warm-up, not counted
    { rate: TARGET_RATE, count: TARGET_LINES },
    ...RATES.map((rate) => ({ rate, count: rate * STEP_SECONDS })),
  ],
  stopAboveMs: SUSTAINED_P99_MS,
};
const [, ...steps] = (await runPlan(plan)).map(summarise); // the warm-up is dropped

console.log(`máquina: ${cpus().length} núcleos, carga média ${loadavg()[0].toFixed(2)}`);
const target = steps[0];
console.log(
  `repasse a ${target.rate} linhas/s (${target.count} linhas): mín ${ms(target.min)}, p50 ${ms(target.p50)}, p99 ${ms(target.p99)}, ` +
    `máx ${ms(target.max)}; recebidas ${target.received}, fora de ordem ${target.outOfOrder} ` +
    `(p99/meta de ${TARGET_P99_MS} ms = ${(target.p99 / TARGET_P99_MS).toFixed(2)}, ${verdict(target.p99 <= TARGET_P99_MS && target.received === target.count)})`,
);
for (const step of steps.slice(1)) {
  console.log(
    `  ${step.rate} linhas/s: p50 ${ms(step.p50)}, p99 ${ms(step.p99)}, máx ${ms(step.max)}; ` +
      `recebidas ${step.received}/${step.count}, fora de ordem ${step.outOfOrder}${step.sustained ? '' : ' (não sustentado)'}`,
  );
}
// The rates are climbed in order: the answer is the last one reached without a failure.
const ladder = steps.slice(1);
const firstFailure = ladder.findIndex((step) => !step.sustained);
const reached = firstFailure === -1 ? ladder : ladder.slice(0, firstFailure);
const highest = reached.length ? reached[reached.length - 1].rate : 0;
const atTop = firstFailure === -1 ? 'ou mais ' : '';
console.log(
  `maior taxa sustentada sem perda nem troca de ordem (p99 até ${SUSTAINED_P99_MS} ms): ${highest} linhas/s ${atTop}` +
    `(${(highest / TARGET_RATE).toFixed(1)}× a taxa da meta)`,
);
