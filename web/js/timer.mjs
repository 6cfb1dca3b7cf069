// Timers that answer their own cancel function, so no module keeps raw timer ids.

/**
 * A cancellable timer: runs `callback` once after `delayMs` and answers the function that cancels it.
 * @param {number} delayMs
 * @param {() => void} callback
 * @returns {() => void}
 */
export function scheduleTimeout(delayMs, callback) {
  const id = setTimeout(callback, delayMs);
  return () => clearTimeout(id);
}

/**
 * The same timer for ports that take the callback first.
 * @param {() => void} run
 * @param {number} ms
 * @returns {() => void}
 */
export const runAfter = (run, ms) => scheduleTimeout(ms, run);

/**
 * One pending run at a time: arming it again drops the run still waiting.
 * @param {(delayMs: number, callback: () => void) => () => void} [schedule]
 * @returns {{ arm: (delayMs: number, callback: () => void) => void, cancel: () => void }}
 */
export function createTimerSlot(schedule = scheduleTimeout) {
  let cancelPending = () => {};
  return {
    arm(delayMs, callback) {
      cancelPending();
      cancelPending = schedule(delayMs, () => {
        cancelPending = () => {};
        callback();
      });
    },
    cancel() {
      cancelPending();
      cancelPending = () => {};
    },
  };
}
