// Small text helpers shared by the pure modules, the views and the pages.

/**
 * How a received value is printed after "recebido": absent as undefined,
 * text as a JSON string, anything else as its JSON text or, lacking one
 * (functions, symbols, big integers, cycles), its plain text form.
 * @param {unknown} value
 * @returns {string}
 */
export function describeValue(value) {
  if (value === undefined) return 'undefined';
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    /* no JSON form: fall through */
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/**
 * Plain text of a value; absent values and values with no text form read as "".
 * @param {unknown} value
 * @returns {string}
 */
export function valueText(value) {
  if (value === undefined || value === null) return '';
  try {
    return String(value);
  } catch {
    return '';
  }
}

/**
 * Host commands fail with a plain text; everything else with an error-like object.
 * @param {unknown} failure
 * @returns {string}
 */
export function failureText(failure) {
  if (typeof failure === 'string') return failure;
  if (failure && typeof (/** @type {{message?: unknown}} */ (failure).message) === 'string') {
    return /** @type {{message: string}} */ (failure).message;
  }
  return String(failure);
}

export { scheduleTimeout } from './timer.mjs';
