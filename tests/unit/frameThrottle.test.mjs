import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFrameThrottle } from '../../web/js/frameThrottle.mjs';

// A clock whose timers fire as it advances, and animation frames served by hand (or never, as in a
// hidden window); `paints` records when the throttle painted.
function createRig() {
  let now = 1000;
  const paints = [];
  const frames = [];
  let timers = [];
  const throttle = createFrameThrottle(() => paints.push(now), {
    intervalMs: 250,
    clock: () => now,
    frame: (run) => frames.push(run),
    schedule: (run, ms) => {
      const timer = { due: now + ms, run, cancelled: false };
      timers.push(timer);
      return () => (timer.cancelled = true);
    },
  });
  function advance(ms) {
    const until = now + ms;
    for (;;) {
      const next = timers.filter((timer) => timer.due <= until).sort((a, b) => a.due - b.due)[0];
      if (!next) break;
      timers = timers.filter((timer) => timer !== next);
      now = next.due;
      if (!next.cancelled) next.run();
    }
    now = until;
  }
  return { paints, throttle, advance, frame: () => frames.shift()(), lateFrames: () => frames.splice(0).forEach((run) => run()) };
}

test('requests between two paints make one paint, and paints keep the interval apart', () => {
  const rig = createRig();
  rig.throttle.request();
  rig.throttle.request();
  rig.advance(16);
  rig.frame();
  rig.advance(50);
  rig.throttle.request();
  rig.throttle.request();
  rig.advance(200);
  rig.advance(16);
  rig.frame();
  rig.advance(1000);
  assert.deepEqual(rig.paints, [1016, 1282]);
});

test('a cancelled request paints nothing, and the next request is served', () => {
  const rig = createRig();
  rig.throttle.request();
  rig.frame();
  rig.throttle.request();
  rig.throttle.cancel();
  rig.advance(300);
  rig.throttle.request();
  rig.frame();
  rig.advance(1000);
  assert.deepEqual(rig.paints, [1000, 1300]);
});

test('a window that gets no animation frames still paints once per interval, and late frames add nothing', () => {
  const rig = createRig();
  rig.throttle.request();
  rig.advance(250);
  rig.throttle.request();
  rig.throttle.request();
  rig.advance(600);
  rig.lateFrames();
  rig.advance(1000);
  assert.deepEqual(rig.paints, [1250, 1750]);
});
