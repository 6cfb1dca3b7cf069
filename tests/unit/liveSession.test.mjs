import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLiveSession, describeTransportError } from '../../web/js/liveSession.mjs';
import { describeLiveStatus, initialLiveStatus } from '../../web/js/liveStatus.mjs';
import { LIVE_EVENT, createHostLiveTransport } from '../../web/js/storage/hostLiveTransport.mjs';

const RUNTIME_ACTION = 'O app aberto pelo Finder não acha o Node 22. Atualize o app ou rode npm run dev no projeto.';
const TRANSPORT_ACTION = 'Confira se o app está atualizado e tente de novo';

// A transport that records every call and lets the test push agent lines.
function fakeTransport({ failStart = [], failSend = null, failStop = null } = {}) {
  const calls = [];
  let deliver = null;
  const transport = {
    calls,
    push: (line) => deliver(line),
    async start() {
      calls.push('start');
      if (failStart.length > 0) throw failStart.shift();
    },
    async onEvent(callback) {
      calls.push('subscribe');
      deliver = callback;
      return () => {
        calls.push('unsubscribe');
        deliver = null;
      };
    },
    async send(line) {
      calls.push(`send ${line}`);
      if (failSend) throw failSend;
    },
    async stop() {
      calls.push('stop');
      if (failStop) throw failStop;
    },
  };
  return transport;
}

function sessionWith(transport) {
  const seen = [];
  const session = createLiveSession({
    transport,
    onChange: (status) => seen.push(['change', describeLiveStatus(status)]),
    onGift: (event) => seen.push(['gift', event.id]),
    onLog: (event) => seen.push(['log', event.message]),
    onCatalog: (event) => seen.push(['catalog', event.gifts.length]),
  });
  session.onStatus((status) => seen.push(['status', status.state]));
  return { session, seen };
}

for (const raw of ['', '@', '   ']) {
  test(`connecting with ${JSON.stringify(raw)} shows the empty-handle error and sends nothing`, async () => {
    const transport = fakeTransport();
    const { session } = sessionWith(transport);
    assert.deepEqual(await session.connect(raw), { ok: false, issues: [] });
    assert.deepEqual(session.status(), {
      ...initialLiveStatus(),
      state: 'error',
      message: '@ obrigatório para conectar; recebido vazio.',
      action: 'Informe o @ da live e tente de novo',
    });
    assert.deepEqual(transport.calls, []);
  });
}

test('connecting with a refused handle shows its issue and returns the issues', async () => {
  const transport = fakeTransport();
  const { session } = sessionWith(transport);
  const result = await session.connect('conta nova');
  const message = '@ esperado com letras, números, ponto ou sublinhado (sem espaço); recebido "conta nova"';
  assert.deepEqual(result, { ok: false, issues: [{ field: 'account', message }] });
  assert.equal(describeLiveStatus(session.status()), `Erro na conexão · ${message} — Informe o @ da live e tente de novo`);
  assert.deepEqual(transport.calls, []);
});

test('connecting starts the agent, subscribes, sends the command and shows "Conferindo @" before any agent line', async () => {
  const transport = fakeTransport();
  const { session, seen } = sessionWith(transport);
  assert.deepEqual(await session.connect('@conta.teste'), { ok: true });
  assert.deepEqual(transport.calls, ['start', 'subscribe', 'send {"type":"connect","account":"conta.teste"}']);
  assert.deepEqual(seen, [
    ['change', 'Conferindo @ · @conta.teste'],
    ['status', 'validating'],
  ]);
});

test('agent lines are dispatched by type; only state and error lines change the status', async () => {
  const transport = fakeTransport();
  const { session, seen } = sessionWith(transport);
  await session.connect('conta');
  seen.length = 0;
  transport.push('{"type":"state","state":"connected","sessionId":"s1","roomId":"740"}');
  transport.push('{"type":"gift","id":"g1","roomId":"740"}');
  transport.push('{"type":"log","message":"ponte ok"}');
  transport.push('{"type":"catalog","gifts":[{},{}],"collectedAt":1}');
  transport.push('Warning: something');
  assert.deepEqual(seen, [
    ['change', 'Ao vivo · @conta'],
    ['status', 'connected'],
    ['gift', 'g1'],
    ['log', 'ponte ok'],
    ['catalog', 2],
    [
      'change',
      'Erro na conexão · @conta · linha esperada como JSON; recebido Warning: something — Reinicie o app e tente conectar de novo',
    ],
    ['status', 'error'],
  ]);
  assert.equal(session.status().code, 'json-invalido');
  assert.equal(session.status().sessionId, 's1');
});

test('a second command reuses the started agent and subscription', async () => {
  const transport = fakeTransport();
  const { session } = sessionWith(transport);
  await session.connect('conta');
  await session.requestCatalog();
  assert.deepEqual(
    transport.calls.filter((call) => !call.startsWith('send')),
    ['start', 'subscribe'],
  );
});

test('commands issued together while the agent starts share one start and one subscription', async () => {
  const transport = fakeTransport();
  const { session, seen } = sessionWith(transport);
  await Promise.all([session.requestCatalog(), session.requestCatalog(), session.connect('conta')]);
  assert.deepEqual(
    transport.calls.filter((call) => !call.startsWith('send')),
    ['start', 'subscribe'],
  );
  seen.length = 0;
  transport.push('{"type":"gift","id":"g1"}');
  assert.deepEqual(seen, [['gift', 'g1']]);
});

test('a host rejection naming Node 22 at start shows the cause with the Finder action, and the next command starts again', async () => {
  const missing = 'Node 22 não encontrado no PATH, nvm ou Homebrew. Instale o Node 22 e tente de novo.';
  const transport = fakeTransport({ failStart: [missing] });
  const { session } = sessionWith(transport);
  const result = await session.connect('conta');
  assert.equal(result.ok, false);
  assert.deepEqual(session.status(), {
    ...initialLiveStatus(),
    state: 'error',
    account: 'conta',
    message: `não foi possível falar com o agente da live: ${missing}`,
    action: RUNTIME_ACTION,
  });
  assert.deepEqual(await session.connect('conta'), { ok: true });
  assert.deepEqual(transport.calls, ['start', 'start', 'subscribe', 'send {"type":"connect","account":"conta"}']);
});

for (const [cause, action] of [
  ['falha ao iniciar o agente da live: No such file or directory (os error 2)', RUNTIME_ACTION],
  ['spawn failed (OS ERROR 2)', RUNTIME_ACTION],
  ['o node saiu', RUNTIME_ACTION],
  ['nodejs ausente', TRANSPORT_ACTION],
  ['canal do agente da live indisponível', TRANSPORT_ACTION],
]) {
  test(`a send failure "${cause}" gets the action "${action.slice(0, 20)}…"`, async () => {
    const transport = fakeTransport({ failSend: new Error(cause) });
    const { session } = sessionWith(transport);
    await session.connect('conta');
    assert.equal(session.status().action, action);
    assert.equal(session.status().message, `não foi possível falar com o agente da live: ${cause}`);
  });
}

test('disconnecting shows "Sem live" at once whether the command was sent or not', async (t) => {
  const cases = [
    ['the command was sent', null, { ok: true }],
    ['the command could not be sent', 'agente da live não está rodando', { ok: false, error: 'agente da live não está rodando' }],
  ];
  for (const [name, failSend, result] of cases) {
    await t.test(name, async () => {
      const transport = fakeTransport({ failSend });
      const { session } = sessionWith(transport);
      transport.calls.length = 0;
      await session.requestCatalog();
      assert.deepEqual(await session.disconnect(), result);
      assert.deepEqual(session.status(), initialLiveStatus());
      assert.ok(transport.calls.includes('send {"type":"disconnect"}'));
    });
  }
});

test('a late state line after disconnect sets the reported state again', async () => {
  const transport = fakeTransport();
  const { session } = sessionWith(transport);
  await session.connect('conta');
  await session.disconnect();
  transport.push('{"type":"state","state":"connecting","attempt":1}');
  assert.equal(session.status().state, 'connecting');
});

test('a catalogue request that cannot be sent sets the "catalogo-indisponivel" error', async () => {
  const transport = fakeTransport({ failSend: 'canal do agente da live indisponível' });
  const { session } = sessionWith(transport);
  assert.deepEqual(await session.requestCatalog(), {
    ok: false,
    error: 'não foi possível pedir o catálogo: canal do agente da live indisponível',
  });
  assert.deepEqual(session.status(), {
    ...initialLiveStatus(),
    state: 'error',
    code: 'catalogo-indisponivel',
    message: 'não foi possível pedir o catálogo: canal do agente da live indisponível',
    action: 'Confira a conexão com a live e tente de novo',
  });
});

test('stopping drops the subscription and asks the host to stop, swallowing its failure; the next command starts again', async () => {
  const transport = fakeTransport({ failStop: new Error('estado do agente da live indisponível') });
  const { session, seen } = sessionWith(transport);
  await session.connect('conta');
  await session.stop();
  assert.deepEqual(transport.calls.slice(-2), ['unsubscribe', 'stop']);
  seen.length = 0;
  await session.requestCatalog();
  assert.deepEqual(transport.calls.slice(-3), ['start', 'subscribe', 'send {"type":"catalog"}']);
});

test('removing a handler twice leaves the other handlers in place', async () => {
  const transport = fakeTransport();
  const session = createLiveSession({ transport });
  const events = [];
  const removeA = session.onGift(() => events.push('a'));
  session.onGift(() => events.push('b'));
  const removeSame = session.onGift(() => events.push('a'));
  removeA();
  removeA();
  await session.requestCatalog();
  transport.push('{"type":"gift","id":"g"}');
  assert.deepEqual(events, ['b', 'a']);
  removeSame();
  transport.push('{"type":"gift","id":"g"}');
  assert.deepEqual(events, ['b', 'a', 'b']);
});

for (const [name, failure, text] of [
  ['a text with spaces around it', '  x  ', 'x'],
  ['an error object', new Error('falhou'), 'falhou'],
  ['an error whose message is the word undefined, with data', { message: 'undefined', data: 'd' }, 'd'],
  ['an object with a blank message and no data', { message: '  ' }, 'erro sem mensagem; recebido object'],
  ['the number 42', 42, 'erro sem mensagem; recebido number'],
  ['a blank text', '   ', 'erro sem mensagem; recebido string'],
  ['false', false, 'erro sem mensagem; recebido boolean'],
  ['null', null, 'erro sem mensagem; recebido vazio'],
  ['nothing', undefined, 'erro sem mensagem; recebido vazio'],
]) {
  test(`describeTransportError of ${name}`, () => {
    assert.equal(describeTransportError(failure), text);
  });
}

test('the host transport maps its members onto the three commands and the live event', async () => {
  const calls = [];
  let listener = null;
  const ipc = {
    invoke: async (...args) => {
      calls.push(args);
      return null;
    },
    listen: async (name, callback) => {
      calls.push(['listen', name]);
      listener = callback;
      return () => calls.push(['unlisten']);
    },
  };
  const transport = createHostLiveTransport(ipc);
  const lines = [];
  await transport.start();
  await transport.send('{"type":"ping"}');
  const unsubscribe = await transport.onEvent((line) => lines.push(line));
  listener({ payload: '{"type":"log"}' });
  listener({});
  await transport.stop();
  unsubscribe();
  assert.equal(LIVE_EVENT, 'live:event');
  assert.deepEqual(calls, [
    ['live_agent_start'],
    ['live_agent_send', { command: '{"type":"ping"}' }],
    ['listen', 'live:event'],
    ['live_agent_stop'],
    ['unlisten'],
  ]);
  assert.deepEqual(lines, ['{"type":"log"}', '']);
});

for (const [name, ipc, received] of [
  ['nothing', undefined, 'undefined'],
  ['null', null, 'null'],
  ['an adapter without listen', { invoke() {}, emit() {} }, 'objeto com chaves [invoke, emit]'],
]) {
  test(`the host transport refuses ${name}`, () => {
    assert.throws(() => createHostLiveTransport(ipc), { message: `ipc esperado com invoke() e listen(); recebido ${received}` });
  });
}
