// The stage's simulated gifts: the four test gifts, the buttons that send them and the keys.
export const TEST_GIFTS = Object.freeze({
  1: Object.freeze({ name: 'Rosa branca', units: 1 }),
  2: Object.freeze({ name: 'Rosa', units: 1 }),
  3: Object.freeze({ name: 'Rosa', units: 3 }),
  4: Object.freeze({ name: 'Rosa branca', units: 3 }),
});

export const TEST_GIFT_BUTTONS = Object.freeze({
  white: TEST_GIFTS[1],
  rose: TEST_GIFTS[2],
  combo: TEST_GIFTS[3],
  'combo-white': TEST_GIFTS[4],
});

// A held key or a system shortcut (Cmd, Ctrl, Alt) never sends anything; Shift does not matter.
/**
 * @param {{ key?: unknown, repeat?: boolean, metaKey?: boolean, ctrlKey?: boolean, altKey?: boolean }} [press] a key event
 * @returns {'restart' | { name: string, units: number } | null}
 */
export function testGiftAction({ key, repeat = false, metaKey = false, ctrlKey = false, altKey = false } = {}) {
  if (repeat || metaKey || ctrlKey || altKey) return null;
  const text = typeof key === 'string' ? key.toLowerCase() : '';
  if (text === 'r') return 'restart';
  const gift = Object.hasOwn(TEST_GIFTS, text) ? TEST_GIFTS[text] : null;
  return gift ? { ...gift } : null;
}
