// Paid stage frame work in Chromium while Pix payments pour in through the real vote server: charges
// are created beforehand, then the gateway simulator pays them at a steady rate on both machines,
// each payment's webhook reaching the server and its vote event reaching the page's stream.
import { openBrowser } from '../tests/helpers/browser.mjs';
import { VOTER, call, login, session, sim, startStack } from '../server/tests/integration/harness.mjs';
import { frameFigures, reportFrameTargets, startTrace, threadTimes } from './frameTrace.mjs';

const PAYMENTS_PER_SECOND_PER_SIDE = 50;
const STORM_MS = 20_000;
const WARM_UP_MS = 2_000;
const SIDES = ['left', 'right'];

// Runs `work` over `items` with at most `width` at a time.
async function inParallel(items, width, work) {
  let next = 0;
  const lane = async () => {
    while (next < items.length) await work(items[next++]);
  };
  await Promise.all(Array.from({ length: width }, lane));
}

// Charges made the way the vote form makes them, alternating sides; answers the simulator's charge ids.
async function prepareCharges(stack, count) {
  const voxas = Array.from({ length: count }, (_, i) => SIDES[i % 2]);
  const ids = [];
  const charges = new Map((await sim.call(stack, 'GET', '/_sim/payments')).json.data.map((c) => [c.externalReference, c.id]));
  await inParallel(voxas, 8, async (voxa) => {
    const answer = await call(stack.base, 'POST', '/api/votes', { body: { voxa, reais: 5 + (ids.length % 4), ...VOTER } });
    if (answer.status !== 201) throw new Error(`checkout: ${answer.status} ${answer.text}`);
    ids.push(answer.json.id);
  });
  for (const charge of (await sim.call(stack, 'GET', '/_sim/payments')).json.data) charges.set(charge.externalReference, charge.id);
  return ids.map((id) => charges.get(id));
}

// Pays the charges at the given rate; payments due are computed from the elapsed time, so a late
// timer pays more at once rather than fewer overall.
function payAtRate(stack, chargeIds, perSecond) {
  const started = performance.now();
  let paid = 0;
  let failed = 0;
  const timer = setInterval(() => {
    const due = Math.min(chargeIds.length, Math.floor(((performance.now() - started) / 1000) * perSecond));
    while (paid + failed < due) {
      const id = chargeIds[paid + failed];
      sim.call(stack, 'POST', `/_sim/payments/${id}/pay`).then((answer) => {
        if (answer.status !== 200) failed += 1;
      });
      paid += 1;
    }
  }, 10);
  return {
    count: () => ({ paid, failed, at: performance.now() }),
    stop: () => clearInterval(timer),
  };
}

// Inside the page: counts stream messages and long tasks from the start of the measured window.
function watchPage() {
  const state = { messages: 0, longTasks: [] };
  const Native = window.EventSource;
  window.EventSource = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', () => {
        state.messages += 1;
      });
    }
  };
  new PerformanceObserver((list) => state.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
  window.paidStorm = {
    mark: () => Object.assign(state, { messages: 0, longTasks: [] }),
    read: () => ({ ...state }),
  };
}

const stack = await startStack();
const browser = await openBrowser();
try {
  const token = await login(stack.base);
  await call(stack.base, 'POST', '/admin/round', { token, body: session(30) });
  const perSecond = PAYMENTS_PER_SECOND_PER_SIDE * SIDES.length;
  const made = performance.now();
  const chargeIds = await prepareCharges(stack, Math.ceil((perSecond * (STORM_MS + WARM_UP_MS + 1000)) / 1000));
  console.log(`${chargeIds.length} Pix charges created through the server in ${((performance.now() - made) / 1000).toFixed(1)} s`);

  const page = await browser.newPage(null, { viewport: { width: 430, height: 764 } });
  await page.addInitScript(watchPage);
  await page.goto(`${stack.base}/`);
  await page.waitForFunction(() => document.getElementById('mode-note').textContent === 'Cada real é um voto · Pix');

  const payer = payAtRate(stack, chargeIds, perSecond);
  await page.waitForTimeout(WARM_UP_MS);
  await page.evaluate(() => window.paidStorm.mark());
  const first = payer.count();
  const stopTrace = await startTrace(page);
  await page.waitForTimeout(STORM_MS);
  const run = await page.evaluate(() => window.paidStorm.read());
  const last = payer.count();
  payer.stop();
  const cpu = threadTimes(await stopTrace());
  const paying = { paid: last.paid - first.paid, failed: last.failed, seconds: (last.at - first.at) / 1000 };
  const score = (await call(stack.base, 'GET', '/api/round')).json.score;
  const board = await page.evaluate(() => ['left', 'right'].map((side) => document.querySelector(`#board-${side} .pts`).textContent));

  const frameCpu = [...cpu.frames].sort((a, b) => a - b);
  const seconds = STORM_MS / 1000;
  console.log(
    `payments: ${paying.paid} paid by the simulator in the ${paying.seconds.toFixed(1)} s measured (${(paying.paid / paying.seconds).toFixed(0)}/s over both machines, ${paying.failed} refused); ${run.messages} stream messages reached the page (${(run.messages / seconds).toFixed(0)}/s)`,
  );
  console.log(`server score left ${score.left}, right ${score.right}; boards credited so far ${board.join(' and ')}`);
  console.log(
    `stage frame, thread time: ${frameFigures(frameCpu)} (${frameCpu.length} frames traced, ${(frameCpu.length / seconds).toFixed(1)} per second)`,
  );
  reportFrameTargets({ frameCpu, cpuTasks: cpu.tasks, wallLongTasks: run.longTasks, errors: page.errors });
} finally {
  await browser.close();
  await stack.close();
}
