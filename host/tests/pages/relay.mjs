// Relay benchmark page: asks the stand-in agent for bursts of stamped lines at given
// rates and measures, per line, the time from the agent's write to this callback.
// Plan (VOXA_BENCH_PLAN): { steps: [{ rate, count }, ...], stopAboveMs }; one "step"
// report per step run. Once two steps in a row have a p99 above stopAboveMs the higher
// rates are skipped: the backlog only grows from there.
import { report } from './report.mjs';
import { clockSkew } from './clockSkew.mjs';

const host = window.__VOXA_HOST__;

let skew = clockSkew();
const now = () => performance.timeOrigin + performance.now() - skew;
const SILENCE_MS = 5000;

let current = null;
await host.listen('live:event', (e) => {
  const received = now();
  const line = JSON.parse(e.payload);
  if (!current || line.type !== 'bench' || line.step !== current.step) return;
  if (line.seq !== current.next) current.outOfOrder += 1;
  current.next = line.seq + 1;
  current.latencies.push(received - line.t);
  current.last = received;
});

function runStep(step, { rate, count }) {
  skew = clockSkew();
  current = { step, next: 0, outOfOrder: 0, latencies: [], last: now() };
  host.invoke('live_agent_send', { command: JSON.stringify({ type: 'burst', step, rate, count }) });
  return new Promise((resolve) => {
    const check = () => {
      const done = current.latencies.length >= count || now() - current.last > SILENCE_MS;
      if (!done) return setTimeout(check, 50);
      const { latencies, outOfOrder } = current;
      current = null;
      resolve({ step, rate, count, received: latencies.length, outOfOrder, latencies: latencies.map((ms) => Math.round(ms * 1000)) });
    };
    check();
  });
}

async function main() {
  const plan = JSON.parse(await host.invoke('test_env', { name: 'VOXA_BENCH_PLAN' }));
  await host.invoke('live_agent_start');
  let slowInARow = 0;
  for (const [step, entry] of plan.steps.entries()) {
    const result = await runStep(step, entry);
    report('step', result);
    const sorted = [...result.latencies].sort((a, b) => a - b);
    slowInARow = sorted[Math.floor(sorted.length * 0.99)] / 1000 > plan.stopAboveMs ? slowInARow + 1 : 0;
    if (slowInARow === 2) break;
  }
  await host.invoke('live_agent_stop');
  report('done', true);
  await host.invoke('test_close_window', { label: 'panel' });
  await host.invoke('test_close_window', { label: 'main' });
}

main().catch((error) => report('error', String((error && error.stack) || error)));
