// The agent over a real connector connection joined to a loopback room: joins that land
// late, and what the connector's own failures leave in the agent's lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLiveAgent } from '../liveAgent.mjs';
import { withoutPaths } from '../connectorErrors.mjs';
import { RoomConnection, startRoom } from '../fixtures/loopbackRoom.mjs';

const CONNECT = JSON.stringify({ type: 'connect', account: 'conta.teste' });

const waitFor = async (check, what) => {
  for (let i = 0; i < 1000; i += 1) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail(`sem ${what}`);
};

async function joinedAgent(room, timing) {
  const events = [];
  const agent = createLiveAgent({
    write: (line) => events.push(JSON.parse(line)),
    createConnection: (account) => new RoomConnection(account, room),
    newSessionId: () => 'sessao-1',
    ...(timing ? { timing } : {}),
  });
  agent.handleLine(CONNECT);
  return { agent, events, states: () => events.filter((event) => event.type === 'state').map((event) => event.state) };
}

test('a join that lands after its deadline is left at once, so the room holds one socket of ours', async (t) => {
  // The first handshake is held past the deadline; the retry joins at once.
  const room = await startRoom({ holdJoins: [1500] });
  const { agent, events, states } = await joinedAgent(room, { waitingMs: [1000], failureMs: [300, 300], lookupMs: 500 });
  t.after(async () => {
    agent.shutdown();
    await room.close();
  });
  await waitFor(() => states().includes('connected'), 'conexão');
  await waitFor(() => room.sockets.length === 2, 'a entrada atrasada');
  await waitFor(() => room.open().length === 1, 'uma só conexão aberta');
  // The late socket stays closed: give it the time a second close would take.
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(room.open().length, 1);
  assert.deepEqual(states(), ['validating', 'connecting', 'connecting', 'connecting', 'connected']);
  assert.match(events.find((event) => event.type === 'state' && event.message)?.message ?? '', /não respondeu a tempo/);
  agent.handleLine(JSON.stringify({ type: 'disconnect' }));
  await waitFor(() => room.open().length === 0, 'desconexão');
});

test('a frame the connector cannot decode is logged without the paths of its stack trace', async (t) => {
  const room = await startRoom();
  const { agent, events, states } = await joinedAgent(room);
  t.after(async () => {
    agent.shutdown();
    await room.close();
  });
  await waitFor(() => states().includes('connected') && room.open().length === 1, 'conexão');
  // A push frame whose payload is cut short: the connector's decoder throws with its stack.
  for (const socket of room.open()) socket.send(Buffer.from([0x32, 0x02, 0x70, 0x62, 0x42, 0x03, 0xff, 0xff, 0xff]));
  await waitFor(() => events.some((event) => event.type === 'log'), 'linha de log');
  const { message } = events.find((event) => event.type === 'log');
  assert.match(message, /Failed to decode message type: ProtoMessageFetchResult/);
  assert.match(message, /binary-encoding\.js:\d+/, 'the file name and line stay');
  assert.doesNotMatch(message, /file:|\/work\/|node_modules\/|\/home\//);
});

for (const [name, text, expected] of [
  ['a file address in a stack frame', 'at f (file:///home/ana/app/node_modules/x/dist/lib.js:140:30)', 'at f (lib.js:140:30)'],
  ['an absolute path in a stack frame', 'at /Users/ana/voxa/bridge/agent.mjs:12:3', 'at agent.mjs:12:3'],
  ['a quoted path of a system error', "ENOENT: no such file, open '/home/ana/.config/x.json'", "ENOENT: no such file, open 'x.json'"],
  ['a web address', 'GET https://www.tiktok.com/api/live/detail/?x=1 falhou', 'GET https://www.tiktok.com/api/live/detail/?x=1 falhou'],
  ['a slash between words', 'status 401 / 403, ao vivo/offline', 'status 401 / 403, ao vivo/offline'],
]) {
  test(`withoutPaths keeps only the file name of ${name}`, () => {
    assert.equal(withoutPaths(text), expected);
  });
}
