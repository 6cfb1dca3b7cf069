// Stage frame work in Chromium during a gift storm: the real page, the real stage loop, effects
// layers and confirmation sounds, with gifts pouring onto both machines for twenty seconds.
import { openBrowser } from '../tests/helpers/browser.mjs';
import { frameFigures, reportFrameTargets, startTrace, threadTimes } from './frameTrace.mjs';

const GIFTS_PER_SECOND_PER_MACHINE = 500;
const STORM_MS = 20_000;
const WARM_UP_MS = 2_000;

// Runs inside the page: builds the stage over a storm-ready round, starts the storm and keeps
// per-frame times in window.storm until the measured window is over.
async function startStorm({ perMachine }) {
  const round = await import('/js/round.mjs');
  const { DEFAULT_GIFT_RULES } = await import('/js/giftRules.mjs');
  const { createStageApp } = await import('/js/stageApp.mjs');

  const animations = ['completa', 'rapida', 'destaque', 'sem-mao'];
  const effects = ['brilho', 'confete', 'fogos'];
  const rules = [];
  for (let i = 0; i < 12; i += 1) {
    rules.push({
      ...DEFAULT_GIFT_RULES[i % 2],
      id: `storm-${i}`,
      names: [`presente ${i}`],
      comboMode: i % 3 === 0 ? 'individual' : 'batch',
      animation: animations[i % 4],
      effect: effects[i % 3],
      pointsPerUnit: 1 + (i % 4),
    });
  }
  const stage = document.getElementById('stage');
  const state = { frames: [], longTasks: [], sent: 0, accepted: 0, maxLayers: 0, since: performance.now() };
  // The page's own stage, without a round cycle: the storm round starts once the rules are applied.
  const app = createStageApp({
    ipc: null,
    store: { load: async () => ({ config: { rules }, issues: [] }), subscribe: () => () => {} },
    withCycle: false,
    requestFrame: (callback) =>
      requestAnimationFrame((time) => {
        const start = performance.now();
        callback(time);
        state.frames.push(performance.now() - start);
      }),
    onBoot: () => round.startRound(app.round, { mode: 'test' }),
  });
  const r = app.round;
  new PerformanceObserver((list) => state.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
  await app.start();

  // Gifts due are computed from the elapsed time, so a late timer sends more rather than fewer.
  const started = performance.now();
  let serial = 0;
  const timer = setInterval(() => {
    const due = Math.floor(((performance.now() - started) / 1000) * perMachine * 2);
    while (serial < due) {
      serial += 1;
      const rule = rules[serial % rules.length];
      const result = round.ingestGift(r, {
        id: `storm-${serial}`,
        name: rule.names[0],
        units: 1 + (serial % 5),
        viewer: `@v${serial % 97}`,
        test: true,
      });
      state.sent += 1;
      if (result.accepted) state.accepted += 1;
    }
    state.maxLayers = Math.max(state.maxLayers, stage.querySelectorAll('.fx').length);
  }, 10);

  window.storm = {
    // Forget the warm-up: module compilation, first layouts and the first measurements of keys.
    mark() {
      Object.assign(state, { frames: [], longTasks: [], sent: 0, accepted: 0, maxLayers: 0, since: performance.now() });
    },
    stop() {
      clearInterval(timer);
      return { ...state, elapsed: performance.now() - state.since };
    },
  };
}

const browser = await openBrowser();
try {
  const page = await browser.newPage(null);
  await page.route('**/js/desktopApp.mjs', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.goto(`${browser.baseUrl}/desktop.html`);
  await page.evaluate(startStorm, { perMachine: GIFTS_PER_SECOND_PER_MACHINE });
  await page.waitForTimeout(WARM_UP_MS);
  await page.evaluate(() => window.storm.mark());
  const stopTrace = await startTrace(page);
  await page.waitForTimeout(STORM_MS);
  const run = await page.evaluate(() => window.storm.stop());
  const cpu = threadTimes(await stopTrace());
  const wall = [...run.frames].sort((a, b) => a - b);
  const frameCpu = [...cpu.frames].sort((a, b) => a - b);
  const seconds = run.elapsed / 1000;
  console.log(
    `gift storm: ${(run.sent / seconds).toFixed(0)} gifts/s sent over both machines, measured for ${seconds.toFixed(1)} s after a ${WARM_UP_MS / 1000} s warm-up, ${run.accepted} accepted`,
  );
  console.log(
    `frames: ${run.frames.length} (${(run.frames.length / seconds).toFixed(1)} per second), at most ${run.maxLayers} effect layers at once`,
  );
  console.log(`stage frame, thread time: ${frameFigures(frameCpu)} (${frameCpu.length} frames traced)`);
  console.log(`stage frame, wall time:   ${frameFigures(wall)}`);
  reportFrameTargets({ frameCpu, cpuTasks: cpu.tasks, wallLongTasks: run.longTasks, errors: page.errors });
} finally {
  await browser.close();
}
