// Streaks through the whole road: gift messages encoded by the connector's own classes, sent
// over a loopback socket to a real connector connection, printed by the agent, and credited
// by the round engine as the stage does. The credit of each row is what the viewers sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLiveAgent } from '../liveAgent.mjs';
import { RoomConnection, ROOM_ID, giftMessage, startRoom } from '../fixtures/loopbackRoom.mjs';
import { parseAgentEvent } from '../../web/js/liveProtocol.mjs';
import { DEFAULT_GIFT_RULES } from '../../web/js/giftRules.mjs';
import { createRound, startRound } from '../../web/js/round.mjs';
import { ingestLiveGift } from '../../web/js/liveGiftAdapter.mjs';

const T0 = 1718000000000;
const MARIA = { id: '6900000000000000033', displayId: 'maria.live', nickname: 'Maria' };
// Matched by catalogue id only, so a gift printed without its id scores nothing.
const RULES = [
  { ...DEFAULT_GIFT_RULES[1], id: 'rosa', giftId: '5655', names: [] },
  { ...DEFAULT_GIFT_RULES[0], id: 'leao', giftId: '6064', names: [] },
];

// Progress messages of streak `streak` with the given counts, 400 ms apart from second `from`.
const progress = (streak, counts, from, extra = {}) => counts.map((count, i) => ({ streak, count, at: from + i * 0.4, ...extra }));
const end = (streak, count, at, extra = {}) => ({ streak, count, end: true, at, ...extra });
const single = (streak, at) => ({ streak, count: 1, at, type: 2, giftId: '6064', name: 'Leão' });
const fiveRoses = [...progress('a', [1, 2, 3, 4, 5], 0), end('a', 5, 2)];
const threeRoses = (extra) => [...progress('a', [1, 2, 3], 0, extra), end('a', 3, 1.2, extra)];
const twice = (messages) => messages.flatMap((message) => [message, message]);
// Each message sent again as a copy under a message id of its own.
const resent = (messages) => messages.flatMap((message) => [message, { copyOf: message }]);

// Each row: what the room sends, in order ({ drop: [...] } drops every socket and replays those
// messages as the first batch of the next join), and the points the engine must credit.
const rows = [
  ['a single gift', [single('a', 0)], 1],
  ['two single gifts of one viewer', [single('a', 0), single('b', 3)], 2],
  ['a streak of 1 to 5 with its end', fiveRoses, 5],
  ['every message twice', twice(fiveRoses), 5],
  ['every message twice, the copy under a new message id', resent(fiveRoses), 5],
  ['reordered progress', [1, 3, 2, 5, 4].map((count) => ({ streak: 'a', count, at: count * 0.4 })).concat(end('a', 5, 2.4)), 5],
  ['the end before the last progress', [...progress('a', [1, 2, 3, 4], 0), end('a', 5, 2), { streak: 'a', count: 5, at: 1.6 }], 5],
  ['the end twice', [...progress('a', [1, 2, 3], 0), end('a', 3, 1.2), end('a', 3, 1.2)], 3],
  ['a streak after an ended one', [...threeRoses(), ...progress('b', [1, 2], 5), end('b', 2, 6)], 5],
  ['a lost end, then a second streak', [...progress('a', [1, 2, 3, 4, 5], 0), ...progress('b', [1, 2, 3], 10), end('b', 3, 11)], 8],
  [
    'a lost end, then a streak seen from its third tap a minute later',
    [...progress('a', [1, 2], 0), ...progress('b', [3, 4], 60), end('b', 4, 61)],
    6,
  ],
  ['a lost end of a single tap, then another tap', [{ streak: 'a', count: 1, at: 0 }, { streak: 'b', count: 1, at: 5 }, end('b', 1, 6)], 2],
  [
    'two viewers interleaved',
    [
      { streak: 'a', count: 1, at: 0 },
      { streak: 'm', count: 1, at: 0.1, user: MARIA },
      { streak: 'a', count: 2, at: 0.4 },
      { streak: 'm', count: 2, at: 0.5, user: MARIA },
      { streak: 'm', count: 3, at: 0.9, user: MARIA },
      { streak: 'a', count: 3, at: 0.8 },
      end('a', 3, 1.2),
      { streak: 'm', count: 4, at: 1.3, user: MARIA },
      end('m', 4, 1.7, { user: MARIA }),
    ],
    7,
  ],
  ['a streak without the sender', threeRoses({ user: null }), 3],
  ['a streak without the gift struct', threeRoses({ giftStruct: false }), 3],
  ['a streak whose top-level gift id is absent', threeRoses({ topGiftId: false }), 3],
  ['every message twice, without send times', twice(fiveRoses.map((step) => ({ ...step, at: null }))), 5],
  ['the first batch replayed after a drop', [...fiveRoses, { drop: fiveRoses }, ...progress('b', [1, 2], 5), end('b', 2, 6)], 7],
];

const waitFor = async (check, what) => {
  for (let i = 0; i < 1000; i += 1) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail(`sem ${what}`);
};

// Sends the row through a real connection and returns the points the engine credited.
async function credit(steps, withGroup) {
  const groups = new Map();
  const groupOf = (streak) => {
    if (!withGroup) return '0';
    if (!groups.has(streak)) groups.set(streak, String(T0 + 101 * (groups.size + 1)));
    return groups.get(streak);
  };
  const encoded = new Map();
  let copies = 0;
  // The same step is the same platform message: encoded once, so a repeat shares every field.
  const encode = (step) => {
    if (step.copyOf) {
      const original = encode(step.copyOf);
      return { ...original, common: { ...original.common, msgId: String(7392000000000000000n + BigInt((copies += 1))) } };
    }
    if (!encoded.has(step)) {
      const { streak, at, ...fields } = step;
      encoded.set(step, giftMessage({ ...fields, at: at === null ? null : T0 + Math.round(at * 1000), groupId: groupOf(streak) }));
    }
    return encoded.get(step);
  };
  const room = await startRoom();
  const lines = [];
  const agent = createLiveAgent({
    write: (line) => lines.push(line),
    createConnection: (account) => new RoomConnection(account, room),
    newSessionId: () => 'sessao-1',
  });
  const joins = () => lines.map(parseAgentEvent).filter((event) => event.type === 'state' && event.state === 'connected').length;
  const gifts = () => lines.map(parseAgentEvent).filter((event) => event.type === 'gift');
  try {
    agent.handleLine(JSON.stringify({ type: 'connect', account: 'conta.teste' }));
    await waitFor(() => joins() === 1 && room.open().length === 1, 'conexão');
    let sent = 0;
    for (const step of steps) {
      if (step.drop) {
        room.replayOnJoin(step.drop.map(encode));
        sent += step.drop.length;
        const before = joins();
        room.drop();
        await waitFor(() => joins() === before + 1 && room.open().length === 1, 'reconexão');
      } else {
        room.push([encode(step)]);
        sent += 1;
      }
    }
    await waitFor(() => gifts().length === sent, `${sent} presentes`);
  } finally {
    agent.shutdown();
    await room.close();
  }
  const round = createRound({ clock: () => T0, rules: RULES });
  startRound(round, { mode: 'live', sessionId: 'sessao-1', roomId: ROOM_ID });
  return gifts().reduce((sum, gift) => {
    const result = ingestLiveGift(round, gift);
    return sum + (result.accepted ? result.points : 0);
  }, 0);
}

for (const [name, steps, expected] of rows) {
  for (const withGroup of [false, true]) {
    test(`${name} ${withGroup ? 'with' : 'without'} a combo group id is credited ${expected}`, async () => {
      assert.equal(await credit(steps, withGroup), expected);
    });
  }
}
