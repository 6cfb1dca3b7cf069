import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createGiftAdapter, streakKind, toCatalogGifts } from '../connectorGift.mjs';
import { normalizeLiveGift } from '../tiktokGiftPayload.mjs';

// The connector's decoded gift message, trimmed to what matters here.
/** @param {{ msgId?: string, count?: number, end?: number, groupId?: string, type?: number, user?: object }} fields */
const decoded = ({ msgId, count = 1, end = 0, groupId = '0', type = 1, user = {} }) => ({
  common: { method: 'WebcastGiftMessage', msgId, roomId: '7390', createTime: '1718000000000' },
  giftId: '5655',
  repeatCount: count,
  repeatEnd: end,
  groupId,
  user: { id: '69001', nickname: 'Joao', displayId: 'joao_pedro', ...user },
  gift: { id: '5655', name: 'Rosa', type, diamondCount: 1 },
});

const mapped = (adapt, raw) => {
  const gift = normalizeLiveGift(adapt(raw), { sessionId: 's1', roomId: null, account: 'conta' });
  assert.ok(gift, 'the message maps to a gift');
  return gift;
};

test('a decoded message maps sender handle, ids, name, count, end flag, room and time', () => {
  const adapt = createGiftAdapter();
  assert.deepEqual(mapped(adapt, decoded({ msgId: 'm1', type: 2, count: 2, end: 1 })), {
    id: 'm1',
    giftId: '5655',
    name: 'Rosa',
    units: 2,
    repeatEnd: true,
    viewer: 'joao_pedro',
    viewerId: '69001',
    roomId: '7390',
    sessionId: 's1',
    account: 'conta',
    timestamp: 1718000000000,
  });
});

test('a flat message of older clients maps the same way', () => {
  const adapt = createGiftAdapter();
  const raw = {
    msgId: '3001',
    uniqueId: 'maria.live',
    userId: '690033',
    nickname: 'Maria',
    giftId: 8352,
    giftName: 'Rosa Branca',
    giftType: 2,
    repeatCount: 2,
    repeatEnd: false,
    createTime: 1718000001000,
  };
  assert.deepEqual(mapped(adapt, raw), {
    id: '3001',
    giftId: '8352',
    name: 'Rosa Branca',
    units: 2,
    repeatEnd: false,
    viewer: 'maria.live',
    viewerId: '690033',
    roomId: null,
    sessionId: 's1',
    account: 'conta',
    timestamp: 1718000001000,
  });
});

test('the gift name falls back to the gift details and then to the room gift list', () => {
  const adapt = createGiftAdapter();
  const details = { msgId: 'a', giftId: 1, giftDetails: { giftName: 'GG', giftType: 2 } };
  const extended = { msgId: 'b', giftId: 1, extendedGiftInfo: { id: 1, name: 'Sorvete', type: 2 } };
  assert.deepEqual([mapped(adapt, details).name, mapped(adapt, extended).name], ['GG', 'Sorvete']);
});

test('every progress message of one streak gets one event id, whatever its message id', () => {
  const adapt = createGiftAdapter();
  const ids = [
    decoded({ msgId: 'm1', count: 1, groupId: 'g7' }),
    decoded({ msgId: 'm2', count: 2, groupId: 'g7' }),
    decoded({ msgId: 'm3', count: 3, groupId: 'g7', end: 1 }),
  ].map((raw) => mapped(adapt, raw).id);
  assert.deepEqual(ids, ['streak:69001:5655:1', 'streak:69001:5655:1', 'streak:69001:5655:1']);
});

test('streaks of other senders or gifts get other ids', () => {
  const adapt = createGiftAdapter();
  const other = { ...decoded({ msgId: 'x' }), giftId: '6064', gift: { id: '6064', name: 'GG', type: 1 } };
  const ids = [decoded({ msgId: 'a' }), decoded({ msgId: 'c', user: { id: '69002' } }), other].map((raw) => mapped(adapt, raw).id);
  assert.deepEqual(ids, ['streak:69001:5655:1', 'streak:69002:5655:1', 'streak:69001:6064:1']);
});

test('a streak sent after the end of the last one gets the next number, whatever its group id says', () => {
  const adapt = createGiftAdapter();
  const at = (ms) => ({ common: { msgId: `t${ms}`, createTime: String(1718000000000 + ms) } });
  const ids = [
    { ...decoded({ count: 1, groupId: 'g7' }), ...at(0) },
    { ...decoded({ count: 2, end: 1, groupId: 'g7' }), ...at(400) },
    { ...decoded({ count: 1, groupId: 'g7' }), ...at(3000) },
    { ...decoded({ count: 1, user: { id: '69002' } }), ...at(3100) },
    { ...decoded({ count: 2 }), ...at(3400) },
  ].map((raw) => mapped(adapt, raw).id);
  assert.deepEqual(ids, [
    'streak:69001:5655:1',
    'streak:69001:5655:1',
    'streak:69001:5655:2',
    'streak:69002:5655:1',
    'streak:69001:5655:2',
  ]);
});

test('single gifts keep their message id; streaks without a sender share one id per gift', () => {
  const adapt = createGiftAdapter();
  const single = decoded({ msgId: 'm1', type: 2, groupId: 'g7' });
  const anonymous = (msgId, count) => ({ ...decoded({ msgId, count }), user: undefined });
  assert.deepEqual(
    [single, anonymous('m2', 1), anonymous('m3', 2)].map((raw) => mapped(adapt, raw).id),
    ['m1', 'streak:anon:5655:1', 'streak:anon:5655:1'],
  );
});

test('ids that decoded as "0" count as absent: the gift struct names the gift, the context the room', () => {
  const adapt = createGiftAdapter();
  const raw = { ...decoded({ msgId: 'm1', type: 2 }), giftId: '0', common: { msgId: 'm1', roomId: '0', createTime: '1718000000000' } };
  const gift = normalizeLiveGift(adapt(raw), { sessionId: 's1', roomId: '7390', account: 'conta' });
  assert.ok(gift, 'the message maps to a gift');
  assert.deepEqual([gift.giftId, gift.roomId], ['5655', '7390']);
});

test('a message sent without the sender nor a message id cannot be told apart and is dropped', () => {
  const adapt = createGiftAdapter();
  const raw = { giftId: 5655, repeatCount: 2, user: { nickname: 'Sem id' }, createTime: 1718000000900 };
  assert.equal(normalizeLiveGift(adapt(raw), { sessionId: 's1', roomId: null, account: 'conta' }), null);
});

for (const [name, raw, kind] of [
  ['type 1 on the gift', { gift: { type: 1 } }, 'streak'],
  ['giftType 1 of older clients', { giftType: 1 }, 'streak'],
  ['giftType 1 in the gift details', { giftDetails: { giftType: 1 } }, 'streak'],
  ['type 1 in the room gift list', { extendedGiftInfo: { type: 1 } }, 'streak'],
  ['another type', { gift: { type: 2 } }, 'single'],
  ['a type that decoded as 0', { gift: { type: 0 } }, 'unknown'],
  ['no type at all', {}, 'unknown'],
]) {
  test(`a gift with ${name} is taken as ${kind}`, () => {
    assert.equal(streakKind(raw), kind);
  });
}

test('the room gift list becomes catalogue entries, one per id, without invented values', () => {
  const list = [
    { id: 5655, name: 'Rose', diamond_count: 1, image: { url_list: ['https://img.example/rose.png', 'https://b'] } },
    { id: 5655, name: 'Rose again', diamond_count: 2 },
    { giftId: '6064', giftName: 'GG', diamondCount: 1, icon: { urlList: ['https://img.example/gg.png'] } },
    { id: 7, name: 'Sem preço' },
    { id: 8 },
    { name: 'Sem id' },
    null,
  ];
  assert.deepEqual(toCatalogGifts(list), [
    { giftId: '5655', name: 'Rose', imageUrl: 'https://img.example/rose.png', diamonds: 1 },
    { giftId: '6064', name: 'GG', imageUrl: 'https://img.example/gg.png', diamonds: 1 },
    { giftId: '7', name: 'Sem preço', imageUrl: null, diamonds: null },
  ]);
  assert.deepEqual(
    toCatalogGifts({ gifts: [{ id: 1, name: 'A' }] }).map((g) => g.giftId),
    ['1'],
  );
  assert.deepEqual(toCatalogGifts(undefined), []);
});
