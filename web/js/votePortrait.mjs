// Built-in portraits by vote number: shown once the whole number is on the display.

const PORTRAITS = Object.freeze({
  22: Object.freeze({ src: './assets/portrait-22.png', alt: 'Retrato ilustrado do voto 22' }),
  13: Object.freeze({ src: './assets/portrait-13.png', alt: 'Retrato ilustrado do voto 13' }),
});

/** @typedef {{ readonly src: string, readonly alt: string }} Portrait */

/**
 * @param {unknown} sequence
 * @returns {Portrait | null}
 */
export function portraitForSequence(sequence) {
  const key = String(sequence ?? '');
  return Object.hasOwn(PORTRAITS, key) ? PORTRAITS[key] : null;
}

/** @type {ReadonlySet<unknown>} */
const SHOWN_PHASES = new Set(['digit', 'confirma', 'fim']);

/**
 * @param {{ sequence?: string, lcd?: string, phase?: string }} [voxa] a machine of the snapshot
 * @returns {Portrait | null}
 */
export function votePortrait({ sequence, lcd, phase } = {}) {
  if (!SHOWN_PHASES.has(phase)) return null;
  if (phase === 'digit' && lcd !== sequence) return null;
  return portraitForSequence(sequence);
}
