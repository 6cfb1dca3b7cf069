// Runs a paint on an animation frame, at most once per interval, however often it is asked for:
// many requests between two paints make one paint. A hidden window gets no animation frames, so a
// timer stands in for a frame that does not come within the interval.
import { runAfter } from './timer.mjs';

const defaultFrame = (run) => globalThis.requestAnimationFrame(run);

/**
 * @param {() => void} paint
 * @param {{ intervalMs?: number, clock?: () => number, frame?: (run: () => void) => unknown,
 *   schedule?: (run: () => void, ms: number) => () => void }} [ports]
 * @returns {{ request: () => void, cancel: () => void }}
 */
export function createFrameThrottle(
  paint,
  { intervalMs = 250, clock = () => performance.now(), frame = defaultFrame, schedule = runAfter } = {},
) {
  let requested = false;
  let last = -Infinity;
  // Each request's frame and stand-in timer paint at most once, and never for a later request.
  let generation = 0;
  /** @type {() => void} */
  let cancelWait = () => {};
  /** @type {() => void} */
  let cancelStandIn = () => {};

  function runFor(id) {
    return () => {
      if (!requested || id !== generation) return;
      requested = false;
      cancelStandIn();
      last = clock();
      paint();
    };
  }

  function askFrame(run) {
    frame(run);
    cancelStandIn = schedule(run, intervalMs);
  }

  return {
    request() {
      if (requested) return;
      requested = true;
      const run = runFor(++generation);
      const wait = last + intervalMs - clock();
      if (wait <= 0) askFrame(run);
      else cancelWait = schedule(() => askFrame(run), wait);
    },
    // A full paint made the pending one useless.
    cancel() {
      requested = false;
      cancelWait();
      cancelStandIn();
    },
  };
}
