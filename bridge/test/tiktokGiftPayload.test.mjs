import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { normalizeLiveGift, toEpochMs } from '../tiktokGiftPayload.mjs';

const gift = (fields) => ({
  id: '7',
  giftId: null,
  name: null,
  units: 1,
  repeatEnd: false,
  viewer: '',
  viewerId: null,
  roomId: null,
  sessionId: '',
  account: '',
  timestamp: null,
  ...fields,
});

const mappings = [
  [
    'a numeric message id and gift id become texts',
    { msgId: 7, giftId: 5655, repeatCount: 2 },
    undefined,
    gift({ giftId: '5655', units: 2 }),
  ],
  ['no id at all refuses the payload', { giftId: 5655, repeatCount: 2 }, undefined, null],
  ['blank and null id candidates are skipped', { msgId: '  ', common: { msgId: null }, id: ' m9 ' }, undefined, gift({ id: 'm9' })],
  [
    'the id is read from common.msgId',
    { common: { msgId: '123', createTime: '1700000000000' } },
    undefined,
    gift({ id: '123', timestamp: 1700000000000 }),
  ],
  ['the id is read from messageId last', { messageId: 'x' }, undefined, gift({ id: 'x' })],
  ['a repeat count of 0 counts as 1', { msgId: 7, repeatCount: 0 }, undefined, gift({})],
  ['a negative repeat count counts as 1', { msgId: 7, repeatCount: -3 }, undefined, gift({})],
  ['a repeat count of digits in a text is read', { msgId: 7, repeat_count: '12' }, undefined, gift({ units: 12 })],
  ['a fractional count is skipped for the next candidate', { msgId: 7, repeatCount: 2.5, comboCount: 4 }, undefined, gift({ units: 4 })],
  ['a count text with a sign is not digits only', { msgId: 7, count: '+3' }, undefined, gift({})],
  [
    'the sending user gives handle and id; names come from the gift',
    { msgId: 7, user: { uniqueId: 'ana', userId: 42 }, gift: { id: 5655, name: 'Rosa' }, repeatEnd: 1 },
    undefined,
    gift({ viewer: 'ana', viewerId: '42', giftId: '5655', name: 'Rosa', repeatEnd: true }),
  ],
  [
    'userDetails stands in for a missing user; snake case names are read',
    { msgId: 7, userDetails: { unique_id: 'bia', id: 9 }, gift_id: '1', giftDetails: { giftName: 'GG' }, repeat_end: false },
    undefined,
    gift({ viewer: 'bia', viewerId: '9', giftId: '1', name: 'GG' }),
  ],
  [
    'top-level uniqueId and userId are the last resort',
    { msgId: 7, uniqueId: 'caio', userId: 5 },
    undefined,
    gift({ viewer: 'caio', viewerId: '5' }),
  ],
  ['the payload room wins over the context room', { msgId: 7, room_id: 740 }, { roomId: '999' }, gift({ roomId: '740' })],
  [
    'session, room and account come from the context',
    { msgId: 7, createTime: 1700000000 },
    { sessionId: 's1', roomId: '999', account: 'conta' },
    gift({ roomId: '999', sessionId: 's1', account: 'conta', timestamp: 1700000000000 }),
  ],
  ['an empty context room is no room', { msgId: 7 }, { roomId: '' }, gift({})],
  ['a text is not a payload', 'msgId', undefined, null],
  ['null is not a payload', null, undefined, null],
];

for (const [name, payload, context, expected] of mappings) {
  test(`normalizeLiveGift: ${name}`, () => {
    assert.deepEqual(normalizeLiveGift(payload, context), expected);
  });
}

test('normalizeLiveGift never throws, whatever it is given', () => {
  const hostile = fc.oneof(
    fc.anything(),
    fc.record(
      { msgId: fc.anything(), user: fc.anything(), gift: fc.anything(), repeatCount: fc.anything(), createTime: fc.anything() },
      { requiredKeys: [] },
    ),
    // An object that refuses to become a text.
    fc.constant({ msgId: { toString: null, valueOf: null }, user: { uniqueId: Object.create(null) } }),
  );
  fc.assert(
    fc.property(hostile, fc.anything(), (payload, context) => {
      const result = normalizeLiveGift(payload, context);
      if (result !== null) {
        assert.equal(typeof result.id, 'string');
        assert.ok(Number.isInteger(result.units) && result.units >= 1);
      }
    }),
    { numRuns: 2000 },
  );
});

/** @type {[string, unknown[], number | null][]} */
const EPOCH_CASES = [
  ['skips 0 and an empty text', [0, '', 1700000000123], 1700000000123],
  ['reads microseconds and rounds', [1700000000123456], 1700000000123],
  ['reads a text of seconds', ['1700000000'], 1700000000000],
  ['reads fractional seconds and rounds halves up', [1700000000.0005], 1700000000001],
  ['skips negative, infinite and unreadable values', [-5, Infinity, 'abc', null, {}, 1e12], 1e12],
  ['reads a big integer', [1700000000123n], 1700000000123],
  ['gives null for no values', [], null],
  ['gives null when nothing is usable', [undefined, 'x', -1], null],
];
for (const [name, values, expected] of EPOCH_CASES) {
  test(`toEpochMs ${name}`, () => {
    assert.equal(toEpochMs(...values), expected);
  });
}
