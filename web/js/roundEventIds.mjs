// Event ids of the round's intakes: every gift and payment must carry one, and an id already
// counted never scores again.
import { describeValue, valueText } from './valueText.mjs';

export const MAX_SEEN_GIFTS = 5000;

/**
 * The event's id as text; an event without one is refused with `<what> sem id`.
 * @param {any} event
 * @param {string} what how the message names the event ("presente", "pagamento")
 * @returns {string}
 */
export function requireEventId(event, what) {
  if (event?.id === undefined || event.id === null || event.id === '') {
    throw new Error(`${what} sem id; recebido ${describeValue(event)}`);
  }
  return valueText(event.id);
}

/**
 * A whole count of at least one, read from an event field; anything else is refused.
 * @param {unknown} value
 * @param {string} field the field's name as the message shows it
 * @returns {number}
 */
export function requireUnits(value, field) {
  const count = Number(value);
  if (!Number.isInteger(count) || count < 1) {
    throw new Error(`${field} esperado inteiro ≥ 1; recebido ${describeValue(value)}`);
  }
  return count;
}

/**
 * Dedupe memory: event id -> units already counted, holding the last
 * MAX_SEEN_GIFTS ids by first sighting. A ring of ids in insertion order names
 * the oldest in constant time (walking a Map from its front after deletions is not).
 */
/** @extends {Map<string, number>} */
export class SeenGifts extends Map {
  /** @type {string[]} */
  #ring = [];
  #head = 0;

  /**
   * @param {string} id
   * @param {number} count
   */
  remember(id, count) {
    if (this.has(id)) {
      this.set(id, count);
      return;
    }
    if (this.#ring.length < MAX_SEEN_GIFTS) {
      this.#ring.push(id);
    } else {
      this.delete(this.#ring[this.#head]);
      this.#ring[this.#head] = id;
      this.#head = (this.#head + 1) % MAX_SEEN_GIFTS;
    }
    this.set(id, count);
  }

  clear() {
    super.clear();
    this.#ring = [];
    this.#head = 0;
  }
}
