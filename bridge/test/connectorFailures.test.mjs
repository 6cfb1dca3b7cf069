import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  InvalidResponseCompositeError,
  InvalidResponseError,
  PremiumFeatureError,
  SignAPIError,
  SignatureRateLimitError,
  UserOfflineError,
  ErrorReason,
} from 'tiktok-live-connector';
import { createLiveAgent } from '../liveAgent.mjs';
import { FakeConnection, virtualTime } from '../fixtures/fakeConnector.mjs';

const ACCOUNT = 'conta.teste';
const FIRST_REPORT_MS = 15000;
const never = () => new Promise(() => {});

/**
 * @param {{ live?: unknown[], join?: import('../fixtures/fakeConnector.mjs').JoinStep[], signKeyMissing?: boolean }} [script]
 */
function harness({ live = [], join = [], signKeyMissing = false } = {}) {
  const time = virtualTime();
  const lines = [];
  const connections = [];
  const script = { live, join, roomId: '7390', gifts: [] };
  const agent = createLiveAgent({
    write: (line) => lines.push({ at: time.clock(), event: JSON.parse(line) }),
    createConnection: (account) => {
      const connection = new FakeConnection(account, script);
      connections.push(connection);
      return connection;
    },
    schedule: time.schedule,
    clock: time.clock,
    newSessionId: () => 'sessao-1',
    signKeyMissing,
  });
  agent.handleLine(JSON.stringify({ type: 'connect', account: ACCOUNT }));
  return { time, lines, connections };
}

// What the operator reads first after "validating": a state with a message, an error, or the wait for the live.
function firstReport(lines) {
  return lines.find(({ event }) => event.type === 'error' || (event.type === 'state' && (event.message || event.state === 'waiting-live')));
}

const offline = () => Object.assign(new Error('getaddrinfo ENOTFOUND www.tiktok.com'), { code: 'ENOTFOUND' });
const allSources = (...errors) =>
  new InvalidResponseCompositeError(
    { routeId: 'fetchIsLiveRoute', requestErrs: errors },
    'Failed to retrieve live status from all sources.',
  );
const refused401 = () =>
  new SignAPIError(
    ErrorReason.SIGN_NOT_200,
    'req-1',
    'agent-1',
    '[fetchSignedWebSocketFromEulerRoute] Unexpected sign server status 401. Payload:\n{"message":"Invalid API key"}',
  );

test('each failure of the connector reaches the operator within 15 s as a Portuguese sentence, its raw text only in the log', async (t) => {
  const cases = [
    {
      name: 'no internet',
      script: { live: [allSources(offline(), offline(), offline())] },
      want: { state: 'validating', message: 'sem internet: confira a conexão deste computador', retryInMs: 2000 },
      raw: 'getaddrinfo ENOTFOUND www.tiktok.com',
    },
    {
      name: 'a lookup that never answers',
      script: { live: [never()] },
      want: { state: 'validating', message: 'o TikTok não respondeu a tempo: confira a internet', retryInMs: 2000 },
      raw: 'conferência da live sem resposta em 10 s',
    },
    {
      name: 'an account TikTok does not know',
      script: {
        live: [allSources(new InvalidResponseError({ routeId: 'fetchRoomInfoApiLiveRoute' }, 'API Error 19881007 (user_not_found)'))],
      },
      want: { state: 'validating', message: 'o TikTok não achou esse @: confira o @ da live no painel', retryInMs: 2000 },
      raw: 'API Error 19881007 (user_not_found)',
    },
    {
      name: 'an account that is not live',
      script: { live: [false] },
      want: { state: 'waiting-live', retryInMs: 10000 },
    },
    {
      name: 'a signing key refused',
      script: { join: [refused401()] },
      want: {
        code: 'assinatura-recusada',
        message: 'não foi possível conectar à live de @conta.teste: o serviço de assinatura recusou a chave',
        action: 'Confira a chave SIGN_API_KEY do serviço de assinatura e tente de novo',
      },
      raw: 'Unexpected sign server status 401',
    },
    {
      name: 'no signing key where the service asks for one',
      script: {
        join: [new PremiumFeatureError('This feature requires a paid plan', 'Error fetching the signed TikTok WebSocket')],
        signKeyMissing: true,
      },
      want: {
        code: 'assinatura-sem-chave',
        message: 'não foi possível conectar à live de @conta.teste: o serviço de assinatura pede uma chave',
        action: 'Defina a chave SIGN_API_KEY do serviço de assinatura e reinicie o app',
      },
      raw: 'This feature requires a paid plan',
    },
    {
      name: 'a rate limit of the signing service',
      script: {
        join: [
          new SignatureRateLimitError(undefined, 'Too many connections started, try again in %ss.', { headers: { 'retry-after': '60' } }),
        ],
      },
      want: { state: 'connecting', message: 'limite do serviço de assinatura: aguarde', retryInMs: 60000 },
      raw: 'Too many connections started',
    },
  ];
  for (const { name, script, want, raw } of cases) {
    await t.test(name, async () => {
      const run = harness(script);
      await run.time.advance(FIRST_REPORT_MS);
      const first = firstReport(run.lines);
      assert.ok(first && first.at - 1718000000000 <= FIRST_REPORT_MS, 'reported within 15 s');
      const { type, account, attempt, sessionId, ...said } = first.event;
      assert.deepEqual(said, want);
      assert.equal(type === 'error' || sessionId === 'sessao-1', true, 'a state names its session');
      if (!raw) return;
      const shown = run.lines.filter(({ event }) => event.type !== 'log').map(({ event }) => JSON.stringify(event));
      assert.deepEqual(
        shown.filter((line) => line.includes(raw)),
        [],
        'the connector text never reaches the status',
      );
      assert.ok(
        run.lines.some(({ event }) => event.type === 'log' && event.message.includes(raw)),
        'the log keeps the detail',
      );
    });
  }
});

test('a join that hangs is abandoned after the time-out, its connection closed, and the next try connects', async () => {
  const run = harness({ join: [never] });
  await run.time.advance(10000);
  const states = () => run.lines.filter(({ event }) => event.type === 'state').map(({ event }) => [event.state, event.message ?? '']);
  assert.deepEqual(states(), [
    ['validating', ''],
    ['connecting', ''],
    ['connecting', 'o TikTok não respondeu a tempo: confira a internet'],
  ]);
  await run.time.advance(2000);
  assert.deepEqual(states().at(-1), ['connected', '']);
  assert.equal(run.connections.length, 2);
  assert.ok(run.connections[0].calls.includes('disconnect'), 'the abandoned connection is closed');
});

test('an account that comes back offline after a lookup failure waits for the live without an error', async () => {
  const run = harness({ live: [allSources(offline()), false], join: [new UserOfflineError("The requested user isn't online :(")] });
  await run.time.advance(2000);
  assert.deepEqual(
    run.lines.filter(({ event }) => event.type === 'state').map(({ event }) => event.state),
    ['validating', 'validating', 'waiting-live'],
  );
  assert.ok(run.lines.every(({ event }) => event.type !== 'error'));
});
