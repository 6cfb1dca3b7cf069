// Destinations of a paid vote. Their public names are the fixed vote numbers,
// whatever identity the stage shows.
import { describeValue } from './valueText.mjs';
/** @import { PixSide } from './records.mjs' */

export const PIX_SIDES = Object.freeze(['left', 'right', 'nulo']);

const PUBLIC_NAMES = Object.freeze({ left: '22', right: '13', nulo: 'nulo' });

/**
 * @param {any} side
 * @returns {PixSide}
 */
export function assertPixSide(side) {
  if (PIX_SIDES.includes(side)) return side;
  let printed;
  try {
    printed = String(side);
  } catch {
    printed = Object.prototype.toString.call(side);
  }
  throw new Error(`voxa esperada left|right|nulo; recebido ${printed}`);
}

/**
 * @param {any} side
 * @returns {string}
 */
export function publicVoxaName(side) {
  if (PIX_SIDES.includes(side)) return PUBLIC_NAMES[side];
  throw new Error(`voxa esperada left, right ou nulo; recebido ${describeValue(side)}`);
}
