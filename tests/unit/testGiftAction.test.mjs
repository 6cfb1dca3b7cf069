import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { testGiftAction, TEST_GIFTS, TEST_GIFT_BUTTONS } from '../../web/js/testGiftAction.mjs';

describe('test gift keys', () => {
  const cases = [
    { key: '1', want: { name: 'Rosa branca', units: 1 } },
    { key: '2', want: { name: 'Rosa', units: 1 } },
    { key: '3', want: { name: 'Rosa', units: 3 } },
    { key: '4', want: { name: 'Rosa branca', units: 3 } },
    { key: 'r', want: 'restart' },
    { key: 'R', want: 'restart' },
    { key: 'R', shiftKey: true, want: 'restart' },
    { key: '1', ctrlKey: true, want: null },
    { key: '1', metaKey: true, want: null },
    { key: '1', altKey: true, want: null },
    { key: 'r', metaKey: true, want: null },
    { key: '3', repeat: true, want: null },
    { key: '5', want: null },
    { key: 'Enter', want: null },
    { key: 'constructor', want: null },
    { key: undefined, want: null },
  ];
  for (const { want, ...event } of cases) {
    test(`${JSON.stringify(event)} gives ${JSON.stringify(want)}`, () => {
      assert.deepEqual(testGiftAction(event), want);
    });
  }

  test('each key gives a fresh copy that cannot change the table', () => {
    const gift = testGiftAction({ key: '3' });
    gift.units = 99;
    assert.equal(testGiftAction({ key: '3' }).units, 3);
    assert.equal(TEST_GIFTS[3].units, 3);
  });

  test('the buttons send the gifts of their keys', () => {
    assert.deepEqual(TEST_GIFT_BUTTONS, {
      white: TEST_GIFTS[1],
      rose: TEST_GIFTS[2],
      combo: TEST_GIFTS[3],
      'combo-white': TEST_GIFTS[4],
    });
  });
});
