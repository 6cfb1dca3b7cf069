// The operator's identity of each machine (label, colour, vote number, picture),
// and the check of a picture file before it is imported.
import { VOXA_SIDES } from './giftRules.mjs';
import { valueText } from './valueText.mjs';
/** @import { IssueRecord, Round, UrnIdentity } from './records.mjs' */

export { VOXA_SIDES };
export const MAX_VOXA_IMAGE_BYTES = 8 * 1024 * 1024;
export const ALLOWED_IMAGE_EXTENSIONS = Object.freeze(['png', 'jpg', 'jpeg', 'webp']);

const MIB = 1024 * 1024;
const filled = (value) => typeof value === 'string' && value !== '';

/**
 * Copies the stored identity onto the round's machines. A running round keeps
 * its identity unless forced, so votes already on screen never change face.
 */
/**
 * @template {Round} R
 * @param {R} round
 * @param {{ left?: Partial<UrnIdentity> | null, right?: Partial<UrnIdentity> | null } | null | undefined} urns
 * @param {{ force?: boolean }} [options]
 * @returns {R}
 */
export function applyVoxaIdentity(round, urns, { force = false } = {}) {
  if (urns === undefined || urns === null) return round;
  if (round.status === 'running' && !force) return round;
  for (const side of VOXA_SIDES) {
    const identity = urns[side];
    if (identity === undefined || identity === null || typeof identity !== 'object') continue;
    const voxa = round[side];
    if (filled(identity.label)) voxa.label = identity.label;
    if (filled(identity.color)) voxa.color = identity.color;
    if (filled(identity.sequence)) voxa.sequence = identity.sequence;
    voxa.imagePath = filled(identity.imagePath) ? identity.imagePath : '';
  }
  return round;
}

/**
 * @param {unknown} name
 * @returns {string} lower-case extension without the dot, or ""
 */
export function imageExtension(name) {
  const text = valueText(name).trim();
  const found = /\.([A-Za-z0-9]+)$/.exec(text);
  return found ? found[1].toLowerCase() : '';
}

/** @type {(message: string) => { ok: false, issues: IssueRecord[] }} */
const refusal = (message) => ({ ok: false, issues: [{ field: 'image', message }] });

/**
 * @param {{ name?: unknown, size?: unknown } | null | undefined} file
 * @returns {{ ok: true, extension: string, issues: IssueRecord[] } | { ok: false, issues: IssueRecord[] }}
 */
export function validateImageFile(file) {
  const { name, size } = file ?? {};
  const extension = imageExtension(name);
  if (extension === '') {
    return refusal(`imagem esperada com extensão; recebido ${jsonOrNull(name)}`);
  }
  if (!ALLOWED_IMAGE_EXTENSIONS.includes(extension)) {
    return refusal(`formato esperado ${ALLOWED_IMAGE_EXTENSIONS.join(', ')}; recebido ".${extension}"`);
  }
  if (typeof size !== 'number' || !Number.isFinite(size) || size <= 0) {
    return refusal(`tamanho esperado maior que zero; recebido ${printed(size)}`);
  }
  if (size > MAX_VOXA_IMAGE_BYTES) {
    return refusal(`imagem de até 8 MB; recebido ${Math.round(size / MIB)} MB`);
  }
  return { ok: true, extension, issues: [] };
}

function jsonOrNull(value) {
  try {
    return JSON.stringify(value === undefined ? null : value) ?? String(value);
  } catch {
    return String(value);
  }
}

function printed(value) {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}
