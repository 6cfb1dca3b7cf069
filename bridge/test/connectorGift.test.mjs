import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createGiftAdapter, isStreakable, toCatalogGifts } from '../connectorGift.mjs';
import { normalizeLiveGift } from '../tiktokGiftPayload.mjs';

// The connector's decoded gift message, trimmed to what matters here.
const decoded = ({ msgId, count = 1, end = 0, groupId = '0', type = 1, user = {} }) => ({
  common: { method: 'WebcastGiftMessage', msgId, roomId: '7390', createTime: '1718000000000' },
  giftId: '5655',
  repeatCount: count,
  repeatEnd: end,
  groupId,
  user: { id: '69001', nickname: 'Joao', displayId: 'joao_pedro', ...user },
  gift: { id: '5655', name: 'Rosa', type, diamondCount: 1 },
});

const mapped = (adapt, raw) => normalizeLiveGift(adapt(raw), { sessionId: 's1', roomId: null, account: 'conta' });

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
  assert.deepEqual(ids, ['streak:69001:5655:g7', 'streak:69001:5655:g7', 'streak:69001:5655:g7']);
});

test('streaks of other senders, gifts or groups get other ids', () => {
  const adapt = createGiftAdapter();
  const other = { ...decoded({ msgId: 'x', groupId: 'g7' }), giftId: '6064', gift: { id: '6064', name: 'GG', type: 1 } };
  const ids = [
    decoded({ msgId: 'a', groupId: 'g7' }),
    decoded({ msgId: 'b', groupId: 'g8' }),
    decoded({ msgId: 'c', groupId: 'g7', user: { id: '69002' } }),
    other,
  ].map((raw) => mapped(adapt, raw).id);
  assert.equal(new Set(ids).size, 4);
});

test('without a group id the streaks of one sender and gift are numbered, a new one after each end', () => {
  const adapt = createGiftAdapter();
  const ids = [
    decoded({ msgId: 'a', count: 1 }),
    decoded({ msgId: 'b', count: 2, end: 1 }),
    decoded({ msgId: 'c', count: 1 }),
    decoded({ msgId: 'd', count: 1, user: { id: '69002' } }),
    decoded({ msgId: 'e', count: 2 }),
  ].map((raw) => mapped(adapt, raw).id);
  assert.deepEqual(ids, [
    'streak:69001:5655:n1',
    'streak:69001:5655:n1',
    'streak:69001:5655:n2',
    'streak:69002:5655:n1',
    'streak:69001:5655:n2',
  ]);
});

test('gifts that cannot streak, and streaks without a known sender, keep their message id', () => {
  const adapt = createGiftAdapter();
  const single = decoded({ msgId: 'm1', type: 2, groupId: 'g7' });
  const anonymous = { ...decoded({ msgId: 'm2', groupId: 'g7' }), user: {} };
  assert.deepEqual([mapped(adapt, single).id, mapped(adapt, anonymous).id], ['m1', 'm2']);
});

for (const [name, raw, streakable] of [
  ['type 1 on the gift', { gift: { type: 1 } }, true],
  ['giftType 1 of older clients', { giftType: 1 }, true],
  ['giftType 1 in the gift details', { giftDetails: { giftType: 1 } }, true],
  ['type 1 in the room gift list', { extendedGiftInfo: { type: 1 } }, true],
  ['another type', { gift: { type: 2 } }, false],
  ['no type at all', {}, false],
]) {
  test(`a gift with ${name} is ${streakable ? '' : 'not '}streakable`, () => {
    assert.equal(isStreakable(raw), streakable);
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
