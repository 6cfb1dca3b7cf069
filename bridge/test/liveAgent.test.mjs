import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ConnectTimeoutError,
  InvalidResponseCompositeError,
  PremiumFeatureError,
  SignAPIError,
  SignatureRateLimitError,
  UserOfflineError,
  ErrorReason,
} from 'tiktok-live-connector';
import { createLiveAgent } from '../liveAgent.mjs';
import { FakeConnection, virtualTime } from '../fixtures/fakeConnector.mjs';
import { parseAgentEvent } from '../../web/js/liveProtocol.mjs';
import { createRound, startRound } from '../../web/js/round.mjs';
import { ingestLiveGift } from '../../web/js/liveGiftAdapter.mjs';

const ACCOUNT = 'conta.teste';
const CONNECT = { type: 'connect', account: ACCOUNT };

/**
 * @param {{ live?: unknown[], join?: import('../fixtures/fakeConnector.mjs').JoinStep[], roomId?: string, gifts?: unknown, secrets?: unknown[] }} [script]
 */
function harness({ live = [], join = [], roomId = '7390', gifts = [], secrets = [] } = {}) {
  const time = virtualTime();
  const lines = [];
  const connections = [];
  const script = { live, join, roomId, gifts };
  let sessions = 0;
  const agent = createLiveAgent({
    write: (line) => lines.push(line),
    createConnection: (account) => {
      const connection = new FakeConnection(account, script);
      connections.push(connection);
      return connection;
    },
    schedule: time.schedule,
    clock: time.clock,
    newSessionId: () => `sessao-${(sessions += 1)}`,
    secrets,
  });
  return {
    time,
    lines,
    connections,
    script,
    latest: () => connections.at(-1),
    events: () => lines.map((line) => JSON.parse(line)),
    // Takes the lines written since the last call.
    take() {
      const taken = lines.splice(0).map((line) => JSON.parse(line));
      return taken;
    },
    async send(command) {
      agent.handleLine(typeof command === 'string' ? command : JSON.stringify(command));
      await time.settle();
    },
  };
}

const state = (name, extra = {}) => ({ type: 'state', state: name, account: ACCOUNT, sessionId: 'sessao-1', ...extra });
// State lines in short: name, attempt or wait, and the end of the message.
const brief = (event) => {
  if (event.type !== 'state') return `${event.type}:${event.code ?? event.message ?? ''}`;
  const detail = event.attempt ?? event.retryInMs ?? '';
  const note = event.message && event.retryInMs ? ` (nova tentativa em ${event.retryInMs / 1000}s)` : '';
  return `${event.state}${detail === '' ? '' : ` ${detail}`}${note}`;
};

const decodedGift = ({ msgId, count = 1, end = 0, groupId = '0', type = 2, name = 'Rosa', giftId = '5655' }) => ({
  common: { method: 'WebcastGiftMessage', msgId, roomId: '7390', createTime: '1718000000000' },
  giftId,
  repeatCount: count,
  repeatEnd: end,
  groupId,
  user: { id: '69001', nickname: 'Joao', displayId: 'joao_pedro' },
  gift: { id: giftId, name, type, diamondCount: 1 },
});

test('an online account goes validating, connecting and connected, with a new session and the room as text', async () => {
  const run = harness();
  await run.send(CONNECT);
  assert.deepEqual(run.take(), [
    state('validating'),
    state('connecting', { attempt: 1 }),
    state('connected', { sessionId: 'sessao-1', roomId: '7390' }),
  ]);
  assert.deepEqual(run.latest().calls, ['fetchIsLive', 'connect']);
});

test('gifts of the room go out mapped with the session, room and account', async () => {
  const run = harness();
  await run.send(CONNECT);
  run.take();
  run.latest().emit('gift', decodedGift({ msgId: 'm1', count: 2 }));
  run.latest().emit('gift', { giftId: 1 });
  assert.deepEqual(run.take(), [
    {
      type: 'gift',
      id: 'm1',
      giftId: '5655',
      name: 'Rosa',
      units: 2,
      repeatEnd: false,
      viewer: 'joao_pedro',
      viewerId: '69001',
      roomId: '7390',
      sessionId: 'sessao-1',
      account: ACCOUNT,
      timestamp: 1718000000000,
    },
  ]);
});

test('an offline account waits with growing pauses, then connects by itself', async () => {
  const run = harness({ live: [false, false, false, false, true] });
  await run.send(CONNECT);
  assert.deepEqual(run.take().map(brief), ['validating', 'waiting-live 10000']);
  await run.time.advance(9999);
  assert.deepEqual(run.take(), []);
  await run.time.advance(1 + 20000 + 30000 + 30000);
  assert.deepEqual(run.take().map(brief), ['waiting-live 20000', 'waiting-live 30000', 'waiting-live 30000', 'connecting 1', 'connected']);
});

test('an account that goes offline while joining waits for the live, then joins', async () => {
  const run = harness({ join: [new UserOfflineError("The requested user isn't online :(")] });
  await run.send(CONNECT);
  await run.time.advance(10000);
  assert.deepEqual(run.take().map(brief), ['validating', 'connecting 1', 'waiting-live 10000', 'connecting 2', 'connected']);
});

test('a signing service that refuses the key ends the attempt at once with an error and an action', async (t) => {
  /** @type {[string, Error][]} */
  const refusals = [
    [
      'a refused key',
      new SignAPIError(
        ErrorReason.SIGN_NOT_200,
        'req-1',
        'agent-1',
        '[fetchSignedWebSocketFromEulerRoute] Unexpected sign server status 401. Payload:\n{"message":"Invalid API key"}',
      ),
    ],
    ['a paid feature', new PremiumFeatureError('This feature requires a paid plan', 'Error fetching the signed TikTok WebSocket')],
  ];
  for (const [name, refusal] of refusals) {
    await t.test(name, async () => {
      const run = harness({ join: [refusal] });
      await run.send(CONNECT);
      const events = run.take().filter((event) => event.type !== 'log');
      assert.deepEqual(events.slice(0, 2).map(brief), ['validating', 'connecting 1']);
      assert.equal(events.length, 3);
      assert.equal(events[2].type, 'error');
      assert.equal(events[2].code, 'assinatura-recusada');
      assert.equal(events[2].message, 'não foi possível conectar à live de @conta.teste: o serviço de assinatura recusou a chave');
      assert.equal(events[2].action, 'Confira a chave SIGN_API_KEY do serviço de assinatura e tente de novo');
      assert.deepEqual(run.time.pending(), []);
      assert.ok(run.latest().calls.includes('disconnect'));
    });
  }
});

test('a rate limit of the signing service waits as long as it asks, then tries again', async () => {
  const limited = new SignatureRateLimitError(undefined, 'Too many connections started, try again in %ss.', {
    headers: { 'retry-after': '60' },
  });
  const run = harness({ join: [limited] });
  await run.send(CONNECT);
  assert.deepEqual(
    run
      .take()
      .filter((event) => event.type !== 'log')
      .map(brief),
    ['validating', 'connecting 1', 'connecting 1 (nova tentativa em 60s)'],
  );
  assert.deepEqual(run.time.pending(), [60000]);
  await run.time.advance(60000);
  assert.deepEqual(run.take().map(brief), ['connecting 2', 'connected']);
});

test('network failures are retried with growing pauses and given up after six tries', async () => {
  const timeouts = Array.from({ length: 6 }, () => new ConnectTimeoutError('Timed out whilst connecting to WebSocket'));
  const run = harness({ join: timeouts });
  await run.send(CONNECT);
  await run.time.advance(2000 + 5000 + 10000 + 20000 + 30000);
  const events = run.take().filter((event) => event.type !== 'log');
  assert.deepEqual(events.slice(0, -1).map(brief), [
    'validating',
    'connecting 1',
    'connecting 1 (nova tentativa em 2s)',
    'connecting 2',
    'connecting 2 (nova tentativa em 5s)',
    'connecting 3',
    'connecting 3 (nova tentativa em 10s)',
    'connecting 4',
    'connecting 4 (nova tentativa em 20s)',
    'connecting 5',
    'connecting 5 (nova tentativa em 30s)',
    'connecting 6',
  ]);
  assert.deepEqual(events.at(-1), {
    type: 'error',
    code: 'sem-rede',
    message: 'não foi possível conectar à live de @conta.teste depois de 6 tentativas: sem internet',
    action: 'Confira a internet e tente conectar de novo',
  });
  await run.time.advance(600000);
  assert.deepEqual(run.take(), []);
});

test('a check that fails for want of network is retried in the validating state', async () => {
  const offline = Object.assign(new Error('getaddrinfo ENOTFOUND www.tiktok.com'), { code: 'ENOTFOUND' });
  const allSources = new InvalidResponseCompositeError(
    { routeId: 'fetchIsLiveRoute', requestErrs: [offline, offline] },
    'Failed to retrieve live status from all sources.',
  );
  const run = harness({ live: [allSources] });
  await run.send(CONNECT);
  const [, , retry] = run.take();
  assert.deepEqual(retry, state('validating', { message: 'sem internet: confira a conexão deste computador', retryInMs: 2000 }));
  await run.time.advance(2000);
  assert.deepEqual(run.take().map(brief), ['connecting 1', 'connected']);
});

test('a drop while connected goes back through the states and reconnects under the same session', async () => {
  const run = harness();
  await run.send(CONNECT);
  run.take();
  const first = run.latest();
  first.drop(1006);
  await run.time.settle();
  assert.deepEqual(run.take(), [
    { type: 'log', message: 'a conexão com a live caiu (código 1006); reconectando' },
    state('validating'),
    state('connecting', { attempt: 1 }),
    state('connected', { sessionId: 'sessao-1', roomId: '7390' }),
  ]);
  assert.equal(run.connections.length, 2);
  first.emit('gift', decodedGift({ msgId: 'old' }));
  run.latest().emit('gift', decodedGift({ msgId: 'new' }));
  assert.deepEqual(
    run.take().map((event) => [event.id, event.sessionId]),
    [['new', 'sessao-1']],
  );
});

test('when the live ends the agent waits for the next one under the same session', async () => {
  const run = harness();
  await run.send(CONNECT);
  run.take();
  run.script.live.push(false);
  run.latest().endStream();
  await run.time.settle();
  assert.deepEqual(run.take().map(brief), [`log:a live de @${ACCOUNT} terminou; aguardando a próxima`, 'validating', 'waiting-live 10000']);
  await run.time.advance(10000);
  assert.deepEqual(run.take().at(-1), state('connected', { sessionId: 'sessao-1', roomId: '7390' }));
});

test('gifts replayed while joining go out after the "connected" line', async () => {
  const run = harness({ join: [(connection) => connection.emit('gift', decodedGift({ msgId: 'early' }))] });
  await run.send(CONNECT);
  assert.deepEqual(
    run.take().map((event) => event.id ?? event.state),
    ['validating', 'connecting', 'connected', 'early'],
  );
});

test('a streak whose progress messages carry different ids is credited once by the engine, across a reconnection', async () => {
  const streak = (msgId, count, end = 0) => decodedGift({ msgId, count, end, type: 1, groupId: '1718000000199' });
  const run = harness();
  const time = run.time;
  await run.send(CONNECT);
  run.take();
  const round = createRound({ clock: time.clock });
  startRound(round, { mode: 'live', sessionId: 'sessao-1', roomId: '7390' });
  run.latest().emit('gift', streak('m1', 1));
  run.latest().emit('gift', streak('m2', 2));
  // The connection drops; joining again replays m2 before the streak goes on.
  run.script.join.push((connection) => connection.emit('gift', streak('m2', 2)));
  run.latest().drop();
  await time.settle();
  run.latest().emit('gift', streak('m3', 3));
  run.latest().emit('gift', streak('m4', 3, 1));
  const results = run
    .take()
    .filter((event) => event.type === 'gift')
    .map((event) => ingestLiveGift(round, parseAgentEvent(JSON.stringify(event))));
  assert.deepEqual(
    results.map((result) => (result.accepted ? result.points : result.reason)),
    [1, 1, 'duplicate', 1, 'duplicate'],
  );
  assert.equal(
    results.reduce((sum, result) => sum + (result.accepted ? result.points : 0), 0),
    3,
  );
});

test('the catalogue command answers the room gift list with the collection time', async () => {
  const gifts = [{ id: 5655, name: 'Rose', diamond_count: 1, image: { url_list: ['https://img.example/rose.png'] } }];
  const run = harness({ gifts });
  await run.send(CONNECT);
  run.take();
  await run.send({ type: 'catalog' });
  assert.deepEqual(run.take(), [
    {
      type: 'catalog',
      gifts: [{ giftId: '5655', name: 'Rose', imageUrl: 'https://img.example/rose.png', diamonds: 1 }],
      collectedAt: run.time.clock(),
    },
  ]);
});

test('the catalogue cannot be collected without a connection, nor when the room refuses it', async () => {
  const run = harness({ gifts: new Error('Failed to fetch room gifts.') });
  await run.send({ type: 'catalog' });
  await run.send(CONNECT);
  run.lines.splice(1, 3);
  await run.send({ type: 'catalog' });
  assert.deepEqual(
    run.take().map((event) => [event.code, event.message]),
    [
      ['catalogo-indisponivel', 'catálogo só pode ser coletado com a live conectada; nenhuma conexão aberta'],
      ['catalogo-indisponivel', 'não foi possível coletar o catálogo: Failed to fetch room gifts.'],
    ],
  );
});

test('disconnecting closes the connection, reports "disconnected" and stops every retry', async () => {
  const connected = harness();
  await connected.send(CONNECT);
  connected.take();
  await connected.send({ type: 'disconnect' });
  connected.latest().emit('gift', decodedGift({ msgId: 'late' }));
  assert.deepEqual(connected.take(), [{ type: 'state', state: 'disconnected', account: ACCOUNT }]);
  assert.deepEqual(connected.latest().calls, ['fetchIsLive', 'connect', 'disconnect']);

  const waiting = harness({ live: [false] });
  await waiting.send(CONNECT);
  await waiting.send({ type: 'disconnect' });
  await waiting.time.advance(600000);
  assert.deepEqual(waiting.take().map(brief), ['validating', 'waiting-live 10000', 'disconnected']);
  assert.deepEqual(waiting.time.pending(), []);
});

test('a disconnect without a session still answers "disconnected"', async () => {
  const run = harness();
  await run.send({ type: 'disconnect' });
  assert.deepEqual(run.take(), [{ type: 'state', state: 'disconnected', account: '' }]);
});

test('a new connect closes the running session and opens another with a new id', async () => {
  const run = harness();
  await run.send(CONNECT);
  const first = run.latest();
  await run.send({ type: 'connect', account: 'outra_conta' });
  first.emit('gift', decodedGift({ msgId: 'old' }));
  assert.ok(first.calls.includes('disconnect'));
  assert.deepEqual(
    run
      .take()
      .slice(3)
      .map((event) => [event.state, event.account, event.sessionId]),
    [
      ['validating', 'outra_conta', 'sessao-2'],
      ['connecting', 'outra_conta', 'sessao-2'],
      ['connected', 'outra_conta', 'sessao-2'],
    ],
  );
});

test('a connect with a refused account answers an error without touching the network', async () => {
  const run = harness();
  await run.send({ type: 'connect', account: 'a b' });
  await run.send({ type: 'connect' });
  assert.deepEqual(run.take(), [
    {
      type: 'error',
      code: 'conta-invalida',
      message: '@ esperado com letras, números, ponto ou sublinhado (sem espaço); recebido "a b"',
      action: 'Informe o @ da live e tente de novo',
    },
    {
      type: 'error',
      code: 'conta-invalida',
      message: '@ obrigatório para conectar; recebido vazio.',
      action: 'Informe o @ da live e tente de novo',
    },
  ]);
  assert.equal(run.connections.length, 0);
});

test('refused lines are answered with the protocol error and a ping is accepted silently', async () => {
  const run = harness();
  for (const line of ['oops', '{"type":"shutdown"}', '   ', '{"type":"ping"}']) await run.send(line);
  assert.deepEqual(
    run.take().map((event) => [event.type, event.code]),
    [
      ['error', 'json-invalido'],
      ['error', 'comando-desconhecido'],
      ['error', 'linha-vazia'],
    ],
  );
});

test('the signing key never appears in any line, even when a failure quotes it', async () => {
  const key = 'euler_9f8e7d6c5b4a39281706';
  const leaky = Object.assign(new Error(`request https://sign.example/webcast/fetch?apiKey=${key} failed`), { code: 'ECONNRESET' });
  const run = harness({
    live: [leaky],
    join: [new SignAPIError(ErrorReason.SIGN_NOT_200, undefined, undefined, `status 500 for key ${key}`)],
    secrets: [key],
  });
  await run.send(CONNECT);
  await run.time.advance(7000);
  run.latest().emit('error', { info: `socket ${key}`, exception: new Error(`x-api-key: ${key}`) });
  run.latest().emit('gift', { ...decodedGift({ msgId: key }), user: { id: '1', displayId: key } });
  const output = run.lines.join('\n');
  assert.ok(run.lines.length >= 7);
  assert.ok(!output.includes(key));
  assert.match(output, /apiKey=\[redigido\]/);
});
