// How far the board's credited score trails the accepted points during a sustained gift storm, and
// how much the deadline's settlement adds at once: the real stage page and loop in Chromium, 20 gifts
// a second over both machines for a whole round, the normal pace and the backlog pace side by side.
import { openBrowser } from '../tests/helpers/browser.mjs';

const GIFTS_PER_SECOND = 20;
const ROUND_MS = 90_000;
const WARM_UP_MS = 5_000;
const TARGET_LAG_P95_MS = 3_000;
const TARGET_SETTLED_SHARE = 0.05;

// Runs inside the page: a round on the real engine and stage loop, fed by a storm of gifts paced by
// the clock. Every 25 ms the age of the oldest accepted point that the board, as the last frame left
// it, has not credited is recorded; a starved frame rate therefore shows as lag too.
async function startRound({ paceName, giftsPerSecond, roundMs, warmUpMs }) {
  const round = await import('/js/round.mjs');
  const { createStageLoop } = await import('/js/stageLoop.mjs');
  const { createEffectsView } = await import('/js/effectsView.mjs');
  const { createGiftSoundPlayer } = await import('/js/giftSound.mjs');
  const { voxaAudio, playConfirma } = await import('/js/voxaSound.mjs');

  const r = round.createRound({ durationMs: roundMs, pace: round[paceName] });
  const state = { lags: [], sent: 0, acceptedPoints: 0, settled: 0, total: 0, done: false, frames: 0 };
  const accepted = []; // [time, accepted points so far]
  let oldest = 0;
  let pendingBefore = 0;
  const ageOfOldestUncredited = (now) => {
    const credited = round.snapshot(r).total;
    while (oldest < accepted.length && accepted[oldest][1] <= credited) oldest += 1;
    return oldest < accepted.length ? now - accepted[oldest][0] : 0;
  };
  const loop = createStageLoop({
    round: r,
    effects: createEffectsView({ host: document.getElementById('stage') }),
    giftSounds: createGiftSoundPlayer({ engine: voxaAudio, playDefault: () => playConfirma(voxaAudio) }),
    requestFrame: (callback) =>
      requestAnimationFrame((time) => {
        if (state.done) return;
        pendingBefore = round.pendingPoints(r);
        callback(time);
        state.frames += 1;
        const now = Date.now();
        if (r.status === 'finished') {
          // The deadline's tick settles at most what was pending just before it.
          Object.assign(state, { done: true, settled: pendingBefore, total: round.snapshot(r).total, elapsed: now - r.startedAt });
        }
      }),
  });
  loop.mount();
  round.startRound(r, { mode: 'test' });
  loop.start();

  const started = Date.now();
  let serial = 0;
  const timer = setInterval(() => {
    if (r.status !== 'running') {
      clearInterval(timer);
      return;
    }
    if (Date.now() - r.startedAt >= warmUpMs) state.lags.push(ageOfOldestUncredited(Date.now()));
    const due = Math.floor(((Date.now() - started) / 1000) * giftsPerSecond);
    while (serial < due) {
      serial += 1;
      const result = round.ingestGift(r, {
        id: `storm-${serial}`,
        name: serial % 2 ? 'rosa' : 'rosa branca',
        units: 1 + (serial % 5),
        viewer: `@v${serial % 61}`,
        test: true,
      });
      state.sent += 1;
      if (!result.accepted) continue;
      state.acceptedPoints += result.points;
      accepted.push([Date.now(), state.acceptedPoints]);
    }
  }, 25);
  window.creditLag = () => ({ ...state, lags: undefined, lagCount: state.lags.length, sortedLags: [...state.lags].sort((a, b) => a - b) });
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;

async function openRound(browser, paceName) {
  const page = await browser.newPage(null);
  await page.route('**/js/desktopApp.mjs', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.goto(`${browser.baseUrl}/desktop.html`);
  await page.evaluate(startRound, { paceName, giftsPerSecond: GIFTS_PER_SECOND, roundMs: ROUND_MS, warmUpMs: WARM_UP_MS });
  return page;
}

async function result(page) {
  await page.waitForFunction(() => window.creditLag().done, null, { timeout: ROUND_MS + 60_000, polling: 500 });
  const run = await page.evaluate(() => window.creditLag());
  const lags = run.sortedLags;
  return {
    p50: percentile(lags, 50),
    p95: percentile(lags, 95),
    max: lags.at(-1) ?? 0,
    settledShare: run.total > 0 ? run.settled / run.total : 0,
    ...run,
    errors: page.errors,
  };
}

const browser = await openBrowser();
try {
  // Both rounds run at once in the same browser, so a busy moment of the machine weighs on both.
  const pages = { steady: await openRound(browser, 'steadyPace'), backlog: await openRound(browser, 'backlogPace') };
  const figures = { steady: await result(pages.steady), backlog: await result(pages.backlog) };
  const line = (name, f) =>
    `${name.padEnd(13)} lag p50 ${(f.p50 / 1000).toFixed(2)} s, p95 ${(f.p95 / 1000).toFixed(2)} s, max ${(f.max / 1000).toFixed(2)} s; ` +
    `settled at the deadline ${f.settled} of ${f.total} points (${(f.settledShare * 100).toFixed(1)}%); ` +
    `${f.sent} gifts sent, ${(f.frames / (f.elapsed / 1000)).toFixed(1)} frames/s`;
  console.log(
    `credit lag: ${GIFTS_PER_SECOND} gifts/s over both machines for a ${ROUND_MS / 1000} s round, lag measured after ${WARM_UP_MS / 1000} s`,
  );
  console.log(line('normal pace', figures.steady));
  console.log(line('backlog pace', figures.backlog));
  const b = figures.backlog;
  console.log(
    `backlog pace against the targets: lag p95 ${(b.p95 / TARGET_LAG_P95_MS).toFixed(2)} of ${TARGET_LAG_P95_MS / 1000} s, ` +
      `settlement ${(b.settledShare / TARGET_SETTLED_SHARE).toFixed(2)} of ${TARGET_SETTLED_SHARE * 100}%; ` +
      `normal/backlog lag p95 ratio ${(figures.steady.p95 / Math.max(1, b.p95)).toFixed(1)}`,
  );
  const errors = [...figures.steady.errors, ...b.errors];
  if (errors.length) console.log(`page errors: ${errors.join(' | ')}`);
  const ok = b.p95 <= TARGET_LAG_P95_MS && b.settledShare <= TARGET_SETTLED_SHARE && b.total === b.acceptedPoints && errors.length === 0;
  console.log(ok ? 'within target' : 'OUTSIDE TARGET');
  process.exitCode = ok ? 0 : 1;
} finally {
  await browser.close();
}
