import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { adaptLiveGift, ingestLiveGift } from '../../web/js/liveGiftAdapter.mjs';
import { createRound, startRound, snapshot } from '../../web/js/round.mjs';

const agentGift = (over) => ({
  type: 'gift',
  id: 'm-1',
  giftId: '5655',
  name: 'Rosa',
  units: 2,
  repeatEnd: false,
  viewer: 'fulano',
  viewerId: '77',
  roomId: '740',
  sessionId: 's-1',
  account: 'conta',
  timestamp: 1700000000000,
  ...over,
});

describe('adapting agent gifts', () => {
  const cases = [
    {
      name: 'a complete agent gift keeps its ids and live context',
      given: agentGift(),
      want: {
        ok: true,
        event: {
          id: 'm-1',
          giftId: '5655',
          name: 'Rosa',
          units: 2,
          viewer: 'fulano',
          test: false,
          sessionId: 's-1',
          roomId: '740',
          timestamp: 1700000000000,
        },
      },
    },
    {
      name: 'an id with surrounding spaces is trimmed and text units are converted',
      given: agentGift({ id: '  m-2 ', units: '3', giftId: 5655 }),
      want: {
        ok: true,
        event: {
          id: 'm-2',
          giftId: 5655,
          name: 'Rosa',
          units: 3,
          viewer: 'fulano',
          test: false,
          sessionId: 's-1',
          roomId: '740',
          timestamp: 1700000000000,
        },
      },
    },
    {
      name: 'missing context becomes empty, empty viewer anonymous, text timestamp null',
      given: { id: 'm-3', units: 1, viewer: '', name: null, roomId: null, timestamp: '1700000000000' },
      want: {
        ok: true,
        event: { id: 'm-3', giftId: null, name: '', units: 1, viewer: '@anon', test: false, sessionId: '', roomId: '', timestamp: null },
      },
    },
    { name: 'a numeric id is refused', given: agentGift({ id: 7 }), want: { ok: false, reason: 'missing-id' } },
    { name: 'a blank id is refused', given: agentGift({ id: '   ' }), want: { ok: false, reason: 'missing-id' } },
    { name: 'no event at all is refused', given: undefined, want: { ok: false, reason: 'missing-id' } },
    { name: 'zero units are refused', given: agentGift({ units: 0 }), want: { ok: false, reason: 'invalid-units' } },
    { name: 'fractional units are refused', given: agentGift({ units: 2.5 }), want: { ok: false, reason: 'invalid-units' } },
    { name: 'missing units are refused', given: agentGift({ units: undefined }), want: { ok: false, reason: 'invalid-units' } },
  ];
  for (const { name, given, want } of cases) {
    test(name, () => assert.deepEqual(adaptLiveGift(given), want));
  }
});

describe('ingesting live gifts', () => {
  const liveRound = () => {
    const round = createRound({ clock: () => 1700000005000 });
    startRound(round, { mode: 'live', sessionId: 's-1', roomId: '740' });
    return round;
  };

  test('an adapted gift scores on the rule side and comes back with the adapted event', () => {
    const round = liveRound();
    const result = ingestLiveGift(round, agentGift({ units: 3 }));
    assert.equal(result.accepted, true);
    assert.equal(result.points, 3);
    assert.equal(result.gift.id, 'm-1');
    assert.equal(result.gift.test, false);
    assert.equal(snapshot(round)[result.voxa].current.eventId, 'm-1');
  });

  test('a refused adaptation never reaches the round and carries the raw agent event', () => {
    const round = liveRound();
    const raw = agentGift({ units: 0 });
    const before = JSON.stringify(snapshot(round));
    const result = ingestLiveGift(round, raw);
    assert.deepEqual(result, { accepted: false, reason: 'invalid-units', gift: raw });
    assert.equal(JSON.stringify(snapshot(round)), before);
  });

  const refusals = [
    { name: 'another session', over: { sessionId: 's-2' }, reason: 'session-mismatch' },
    { name: 'another room', over: { roomId: '999' }, reason: 'room-mismatch' },
    { name: 'a stale gift', over: { timestamp: 1700000005000 - 15001 }, reason: 'late' },
    { name: 'an unknown gift', over: { name: 'Leão', giftId: '1' }, reason: 'unknown-gift' },
  ];
  for (const { name, over, reason } of refusals) {
    test(`${name} is refused by the round with reason ${reason}`, () => {
      const result = ingestLiveGift(liveRound(), agentGift(over));
      assert.equal(result.accepted, false);
      assert.equal(result.reason, reason);
      assert.equal(result.gift.test, false);
    });
  }

  test('a streak credits only its growth', () => {
    const round = liveRound();
    const results = [3, 5, 4].map((units) => ingestLiveGift(round, agentGift({ units })));
    assert.deepEqual(
      results.map((r) => r.accepted && r.points),
      [3, 2, false],
    );
    assert.equal(results[2].reason, 'duplicate');
  });
});
