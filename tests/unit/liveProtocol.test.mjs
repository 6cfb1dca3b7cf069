import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  COMMAND_TYPES,
  EVENT_TYPES,
  LIVE_STATES,
  encodeCommand,
  parseAgentEvent,
  parseCommandLine,
  sanitizeDiagnostic,
} from '../../web/js/liveProtocol.mjs';

const ACTION = 'Reinicie o app e tente conectar de novo';
const protocolError = (code, message) => ({ type: 'error', code, message, action: ACTION });
const UNKNOWN_EVENT = 'evento esperado com type em state, gift, catalog, error, log; recebido ';
const UNKNOWN_COMMAND = 'comando esperado com type em connect, disconnect, ping, catalog; recebido ';
const LONG_LINE = 'x'.repeat(500);

test('the vocabularies list states, commands and events in their usual order', () => {
  assert.deepEqual(LIVE_STATES, ['disconnected', 'validating', 'waiting-live', 'connecting', 'connected', 'error']);
  assert.deepEqual(COMMAND_TYPES, ['connect', 'disconnect', 'ping', 'catalog']);
  assert.deepEqual(EVENT_TYPES, ['state', 'gift', 'catalog', 'error', 'log']);
});

for (const [name, command, line] of [
  [
    'a connect loses the "@" and the spaces but keeps the case',
    { type: 'connect', account: ' @Conta.Nova ' },
    '{"type":"connect","account":"Conta.Nova"}',
  ],
  ['a ping drops every other member', { type: 'ping', account: 'x', extra: 1 }, '{"type":"ping"}'],
  ['a disconnect is its type alone', { type: 'disconnect' }, '{"type":"disconnect"}'],
  ['a catalog request is its type alone', { type: 'catalog', gifts: [] }, '{"type":"catalog"}'],
]) {
  test(`encodeCommand: ${name}`, () => {
    assert.equal(encodeCommand(command), line);
  });
}

for (const [name, command, message] of [
  ['an empty account', { type: 'connect', account: '' }, '@ obrigatório para conectar; recebido vazio. Informe o @ da live no painel'],
  [
    'an account of "@" alone',
    { type: 'connect', account: '@' },
    '@ obrigatório para conectar; recebido vazio. Informe o @ da live no painel',
  ],
  [
    'an account with a space',
    { type: 'connect', account: 'a b' },
    '@ esperado com letras, números, ponto ou sublinhado (sem espaço); recebido "a b"',
  ],
  ['an account that is not a text', { type: 'connect', account: 7 }, '@ esperado como texto; recebido 7'],
  ['an unknown type', { type: 'shutdown' }, `${UNKNOWN_COMMAND}{"type":"shutdown"}`],
  ['a missing command', undefined, `${UNKNOWN_COMMAND}undefined`],
  ['a list', ['connect'], `${UNKNOWN_COMMAND}["connect"]`],
]) {
  test(`encodeCommand refuses ${name}`, () => {
    assert.throws(() => encodeCommand(command), { message });
  });
}

const eventCases = [
  ['an empty line is "linha-vazia"', '', protocolError('linha-vazia', 'linha esperada não vazia; recebido ""')],
  ['a blank line is "linha-vazia"', ' \t ', protocolError('linha-vazia', 'linha esperada não vazia; recebido " \\t "')],
  ['a value that is not a text is "linha-vazia"', 42, protocolError('linha-vazia', 'linha esperada não vazia; recebido 42')],
  ['a missing line is "linha-vazia"', undefined, protocolError('linha-vazia', 'linha esperada não vazia; recebido undefined')],
  ['a line that is not JSON is "json-invalido"', 'not json', protocolError('json-invalido', 'linha esperada como JSON; recebido not json')],
  [
    'a long line that is not JSON is cut at 160 characters',
    LONG_LINE,
    protocolError('json-invalido', `linha esperada como JSON; recebido ${'x'.repeat(160)}…`),
  ],
  ['an empty list is "evento-desconhecido"', '[]', protocolError('evento-desconhecido', `${UNKNOWN_EVENT}[]`)],
  ['null is "evento-desconhecido"', 'null', protocolError('evento-desconhecido', `${UNKNOWN_EVENT}null`)],
  [
    'an object of type hello is "evento-desconhecido"',
    '{"type":"hello"}',
    protocolError('evento-desconhecido', `${UNKNOWN_EVENT}{"type":"hello"}`),
  ],
  [
    'a state outside the vocabulary is "estado-desconhecido"',
    '{"type":"state","state":"online"}',
    protocolError(
      'estado-desconhecido',
      'estado esperado em disconnected, validating, waiting-live, connecting, connected, error; recebido "online"',
    ),
  ],
  [
    'a state event without state is "estado-desconhecido"',
    '{"type":"state"}',
    protocolError(
      'estado-desconhecido',
      'estado esperado em disconnected, validating, waiting-live, connecting, connected, error; recebido undefined',
    ),
  ],
  [
    'a state event is rebuilt with exactly its known members in order',
    '{"roomId":"740","type":"state","extra":true,"state":"connected","sessionId":"s1","account":"conta","attempt":2,"retryInMs":500,"message":"ok"}',
    { type: 'state', state: 'connected', account: 'conta', message: 'ok', attempt: 2, retryInMs: 500, sessionId: 's1', roomId: '740' },
  ],
  [
    'numbers given as texts and a numeric room id count as missing',
    '{"type":"state","state":"connecting","attempt":"2","retryInMs":1.5,"roomId":7,"account":3}',
    { type: 'state', state: 'connecting', account: '', message: '', attempt: 0, retryInMs: 0, sessionId: '', roomId: '' },
  ],
  [
    'a state message becomes one line with its cookie value redacted',
    JSON.stringify({ type: 'state', state: 'error', message: 'falhou\ncookie=abc123; tente' }),
    {
      type: 'state',
      state: 'error',
      account: '',
      message: 'falhou cookie=[redigido]; tente',
      attempt: 0,
      retryInMs: 0,
      sessionId: '',
      roomId: '',
    },
  ],
  ['a gift event is returned as parsed', '{"type":"gift","id":"g1","units":"3","x":[1]}', { type: 'gift', id: 'g1', units: '3', x: [1] }],
  [
    'an error event keeps its texts unsanitised',
    '{"type":"error","code":"c","message":"token=abc"}',
    { type: 'error', code: 'c', message: 'token=abc' },
  ],
  ['a log event is returned as parsed', '{"type":"log","message":"oi"}', { type: 'log', message: 'oi' }],
  [
    'a catalog event is returned as parsed',
    '{"type":"catalog","gifts":[{"id":1}],"collectedAt":5}',
    { type: 'catalog', gifts: [{ id: 1 }], collectedAt: 5 },
  ],
];

for (const [name, line, expected] of eventCases) {
  test(`parseAgentEvent: ${name}`, () => {
    assert.deepEqual(parseAgentEvent(line), expected);
  });
}

const commandCases = [
  ['an empty line is "linha-vazia"', '', protocolError('linha-vazia', 'linha esperada não vazia; recebido ""')],
  ['a line that is not JSON is "json-invalido"', '{"type":', protocolError('json-invalido', 'linha esperada como JSON; recebido {"type":')],
  ['a text value is "comando-desconhecido"', '"connect"', protocolError('comando-desconhecido', `${UNKNOWN_COMMAND}"connect"`)],
  [
    'an unknown type is "comando-desconhecido"',
    '{"type":"shutdown"}',
    protocolError('comando-desconhecido', `${UNKNOWN_COMMAND}{"type":"shutdown"}`),
  ],
  [
    'a connect comes back as received, account unchecked',
    '{"type":"connect","account":"a b","x":1}',
    { type: 'connect', account: 'a b', x: 1 },
  ],
  ['a ping comes back as received', '{"type":"ping"}', { type: 'ping' }],
];

for (const [name, line, expected] of commandCases) {
  test(`parseCommandLine: ${name}`, () => {
    assert.deepEqual(parseCommandLine(line), expected);
  });
}

const sanitizeCases = [
  ['a cookie value', 'cookie=abc123', 'cookie=[redigido]'],
  ['a token with spaces around "=" keeps what follows the value', 'token = abc, next', 'token=[redigido], next'],
  ['a JSON sessionId member keeps its quoted key', 'x {"sessionId":"xyz"} y', 'x {"sessionId"=[redigido]} y'],
  ['a JSON cookie member with spaces', '"cookie" : "a b c"', '"cookie"=[redigido]'],
  ['the js_api_token up to the semicolon', 'js_api_token=abc;rest', 'js_api_token=[redigido];rest'],
  ['a word that contains sign', 'design=1', 'design=[redigido]'],
  ['letters in any case', 'SessionID: Zz9 e Signature=q', 'SessionID=[redigido] e Signature=[redigido]'],
  ['a session_token and a session_id', 'session_token=a;session_id=b', 'session_token=[redigido];session_id=[redigido]'],
  ['every occurrence', 'token=a token=b', 'token=[redigido] token=[redigido]'],
  ['line breaks and runs of white space become one space', '  a\n\n b\t c  ', 'a b c'],
  ['a missing text', undefined, ''],
  ['null', null, ''],
  ['a number', 12, '12'],
  ['a text without secrets', 'conexão caiu (código 1006)', 'conexão caiu (código 1006)'],
];

for (const [name, input, expected] of sanitizeCases) {
  test(`sanitizeDiagnostic: ${name}`, () => {
    assert.equal(sanitizeDiagnostic(input), expected);
  });
}

test('sanitizeDiagnostic cuts to 8000 characters by default and to maxLength when given', () => {
  assert.equal(sanitizeDiagnostic('y'.repeat(9000)).length, 8000);
  assert.equal(sanitizeDiagnostic('abcdef', { maxLength: 3 }), 'abc');
  assert.equal(sanitizeDiagnostic('  a   b  ', { maxLength: 3 }), 'a b');
});
