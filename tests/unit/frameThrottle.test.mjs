import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFrameThrottle } from '../../web/js/frameThrottle.mjs';

// A clock, frames and timers run by hand; `events` records what the throttle asked for and did.
function createRig() {
  let now = 1000;
  const events = [];
  const frames = [];
  const timers = [];
  const throttle = createFrameThrottle(() => events.push(['paint', now]), {
    intervalMs: 250,
    clock: () => now,
    frame: (run) => (events.push(['frame', now]), frames.push(run)),
    schedule: (run, ms) => {
      events.push(['wait', ms]);
      const timer = { run, cancelled: false };
      timers.push(timer);
      return () => (timer.cancelled = true);
    },
  });
  return {
    events,
    throttle,
    advance: (ms) => (now += ms),
    frame: () => frames.shift()(),
    timer: () => {
      const timer = timers.shift();
      if (!timer.cancelled) timer.run();
    },
  };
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
  rig.advance(184);
  rig.timer();
  rig.advance(16);
  rig.frame();
  assert.deepEqual(rig.events, [
    ['frame', 1000],
    ['paint', 1016],
    ['wait', 200],
    ['frame', 1250],
    ['paint', 1266],
  ]);
});

test('a cancelled request paints nothing, and the next request is served', () => {
  const rig = createRig();
  rig.throttle.request();
  rig.frame();
  rig.throttle.request();
  rig.throttle.cancel();
  rig.timer();
  rig.advance(300);
  rig.throttle.request();
  rig.frame();
  assert.deepEqual(
    rig.events.filter(([kind]) => kind === 'paint'),
    [
      ['paint', 1000],
      ['paint', 1300],
    ],
  );
});
