// The real stage page built by the real stage factory, with the entry script held back so each test
// drives its own stage: a clock that moves only when told, frames run on demand, timers on the same
// clock, and the sounds, tones and effects recorded as they happen.
import { openBrowser } from '../helpers/browser.mjs';

export async function openStagePage(browser, { viewport, reducedMotion = 'no-preference', rules = null } = {}) {
  const page = await browser.newPage(null, { viewport });
  await page.emulateMedia({ reducedMotion });
  await page.route('**/js/desktopApp.mjs', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.goto(`${browser.baseUrl}/desktop.html`);
  await page.evaluate(setUpStage, { rules });
  return page;
}

// Runs inside the page.
async function setUpStage({ rules }) {
  const round = await import('/js/round.mjs');
  const { DEFAULT_GIFT_RULES } = await import('/js/giftRules.mjs');
  const { createStageApp } = await import('/js/stageApp.mjs');
  const { createEffectsView } = await import('/js/effectsView.mjs');
  let now = 1_000_000;
  const timers = new Set();
  const schedule = (delay, callback) => {
    const timer = { at: now + delay, callback };
    timers.add(timer);
    return () => timers.delete(timer);
  };
  const fireDue = () => {
    for (const timer of [...timers].sort((a, b) => a.at - b.at)) {
      if (timer.at > now) continue;
      timers.delete(timer);
      timer.callback();
    }
  };
  const events = [];
  const stage = document.getElementById('stage');
  let seed = 7;
  const random = () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed / 2 ** 32;
  };
  const effects = createEffectsView({ host: stage, schedule, random });
  const giftSounds = {
    play: async (plan) => {
      events.push(`sound ${plan.kind} ${round.snapshot(r).left.phase}/${round.snapshot(r).right.phase}`);
      return { played: true, kind: plan.kind };
    },
  };
  const audio = {
    tone: async (tone) => events.push(`tone ${tone.frequency}`),
    resume: async () => events.push('resume'),
  };
  let pendingFrame = null;
  // The rules reach the round through the configuration, as they do in the app.
  const config = { rules: rules ?? DEFAULT_GIFT_RULES };
  const app = createStageApp({
    ipc: null,
    store: { load: async () => ({ config, issues: [] }), subscribe: () => () => {} },
    clock: () => now,
    withCycle: false,
    schedule,
    audio,
    effects: {
      play: (vote) => {
        events.push(`effect ${vote.effect}`);
        return effects.play(vote);
      },
    },
    giftSounds,
    requestFrame: (callback) => {
      pendingFrame = callback;
    },
    onBoot: () => round.startRound(r, { mode: 'test' }),
  });
  const r = app.round;
  const loop = app.loop;
  // A frame counts as a paint when it changed the canvas's document.
  const stageChanges = new MutationObserver(() => {});
  stageChanges.observe(document.getElementById('stage'), { childList: true, subtree: true, characterData: true, attributes: true });
  let paints = 0;
  let maxLayers = 0;
  let serial = 0;
  window.stage = {
    round: r,
    engine: round,
    loop,
    events,
    voxaImages: null,
    now: () => now,
    frame(ms = 16) {
      now += ms;
      fireDue();
      const callback = pendingFrame;
      pendingFrame = null;
      callback?.(now);
      paints += stageChanges.takeRecords().length > 0 ? 1 : 0;
      maxLayers = Math.max(maxLayers, stage.querySelectorAll('.fx').length);
    },
    run(ms, frameMs = 16) {
      for (let elapsed = 0; elapsed < ms; elapsed += frameMs) this.frame(Math.min(frameMs, ms - elapsed));
    },
    gift(name, units = 1, extra = {}) {
      serial += 1;
      return round.ingestGift(r, { id: `g${serial}`, name, units, viewer: `@v${serial}`, test: true, ...extra });
    },
    paints: () => paints,
    maxLayers: () => maxLayers,
    layers: () => stage.querySelectorAll('.fx').length,
  };
  await app.start();
}

export { openBrowser };
