// Remaining round time as "mm:ss", seconds rounded up so "00:00" means the time is over.
const two = (n) => String(n).padStart(2, '0');

/**
 * @param {number} ms
 * @returns {string}
 */
export function formatClock(ms) {
  const seconds = Number.isFinite(ms) ? Math.max(0, Math.ceil(ms / 1000)) : 0;
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}
