// Runs a paint on an animation frame, at most once per interval, however often it is asked for:
// many requests between two paints make one paint.

const defaultFrame = (run) => globalThis.requestAnimationFrame(run);
const defaultSchedule = (run, ms) => {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
};

/**
 * @param {() => void} paint
 * @param {{ intervalMs?: number, clock?: () => number, frame?: (run: () => void) => unknown,
 *   schedule?: (run: () => void, ms: number) => () => void }} [ports]
 * @returns {{ request: () => void, cancel: () => void }}
 */
export function createFrameThrottle(
  paint,
  { intervalMs = 250, clock = () => performance.now(), frame = defaultFrame, schedule = defaultSchedule } = {},
) {
  let requested = false;
  let last = -Infinity;
  /** @type {() => void} */
  let cancelWait = () => {};

  function run() {
    if (!requested) return;
    requested = false;
    last = clock();
    paint();
  }

  return {
    request() {
      if (requested) return;
      requested = true;
      const wait = last + intervalMs - clock();
      if (wait <= 0) frame(run);
      else cancelWait = schedule(() => frame(run), wait);
    },
    // A full paint made the pending one useless.
    cancel() {
      requested = false;
      cancelWait();
    },
  };
}
