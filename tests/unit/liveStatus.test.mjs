import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  LIVE_LABELS,
  LIVE_PILL_CLASS,
  applyLiveEvent,
  describeLiveStatus,
  initialLiveStatus,
  retryCountdown,
} from '../../web/js/liveStatus.mjs';
import { LIVE_STATES } from '../../web/js/liveProtocol.mjs';

const status = (fields = {}) => ({ ...initialLiveStatus(), ...fields });
const stateEvent = (fields) => ({
  type: 'state',
  account: '',
  message: '',
  attempt: 0,
  retryInMs: 0,
  sessionId: '',
  roomId: '',
  ...fields,
});

test('every state has a label and a pill class', () => {
  assert.deepEqual(
    LIVE_STATES.map((state) => [LIVE_LABELS[state], LIVE_PILL_CLASS[state]]),
    [
      ['Sem live', 'off'],
      ['Conferindo @', 'pending'],
      ['Aguardando live', 'pending'],
      ['Conectando', 'pending'],
      ['Ao vivo', 'on'],
      ['Erro na conexão', 'error'],
    ],
  );
});

test('the initial status is a new disconnected record without code each time', () => {
  const first = initialLiveStatus();
  assert.deepEqual(first, {
    state: 'disconnected',
    account: '',
    message: '',
    action: '',
    attempt: 0,
    retryInMs: 0,
    sessionId: '',
    roomId: '',
  });
  first.account = 'changed';
  assert.equal(initialLiveStatus().account, '');
});

const connected = status({ state: 'connected', account: 'conta', sessionId: 's1', roomId: '740' });

const reductions = [
  ['no event leaves the record unchanged', connected, undefined, connected],
  [
    'a gift repeating the room id leaves the record unchanged',
    connected,
    { type: 'gift', id: 'g', roomId: '999', sessionId: 's9' },
    connected,
  ],
  ['a log event leaves the record unchanged', connected, { type: 'log', message: 'oi' }, connected],
  ['a catalog event leaves the record unchanged', connected, { type: 'catalog', gifts: [] }, connected],
  [
    'an error event without code gives the code "erro" and keeps the rest',
    connected,
    { type: 'error', message: 'caiu', action: 'Conecte de novo' },
    { ...connected, state: 'error', message: 'caiu', action: 'Conecte de novo', code: 'erro' },
  ],
  [
    'an error event with code keeps that code; missing texts become empty',
    status({ message: 'antes', action: 'antes' }),
    { type: 'error', code: 'json-invalido' },
    status({ state: 'error', message: '', action: '', code: 'json-invalido' }),
  ],
  [
    'a state event keeps the account, session and room when it brings none',
    connected,
    stateEvent({ state: 'connecting', attempt: 3 }),
    { ...connected, state: 'connecting', attempt: 3 },
  ],
  [
    'a state event replaces what it brings and clears the action, keeping the code',
    status({ state: 'error', account: 'velha', message: 'x', action: 'faça algo', code: 'erro', attempt: 4 }),
    stateEvent({ state: 'waiting-live', account: 'nova', retryInMs: 30000, sessionId: 's2' }),
    status({
      state: 'waiting-live',
      account: 'nova',
      message: '',
      action: '',
      code: 'erro',
      attempt: 0,
      retryInMs: 30000,
      sessionId: 's2',
    }),
  ],
];

for (const [name, before, event, after] of reductions) {
  test(`applyLiveEvent: ${name}`, () => {
    assert.deepEqual(applyLiveEvent(before, event), after);
  });
}

test('applyLiveEvent gives a new record and leaves the given one alone', () => {
  const before = status();
  const after = applyLiveEvent(before, stateEvent({ state: 'connected' }));
  assert.notEqual(after, before);
  assert.equal(before.state, 'disconnected');
});

const sentences = [
  ['a fresh status reads the label alone', status(), 'Sem live'],
  [
    'a waiting status names the account and the seconds to the next try',
    status({ state: 'waiting-live', account: 'conta.teste', retryInMs: 30000 }),
    'Aguardando live · @conta.teste · nova tentativa em 30s',
  ],
  ['seconds are rounded to the nearest', status({ state: 'waiting-live', retryInMs: 1499 }), 'Aguardando live · nova tentativa em 1s'],
  [
    'a connecting status counts the try',
    status({ state: 'connecting', account: 'conta', attempt: 3 }),
    'Conectando · @conta · tentativa 3',
  ],
  [
    'the attempt is only shown while connecting',
    status({ state: 'connected', account: 'conta', attempt: 3, retryInMs: 5000 }),
    'Ao vivo · @conta',
  ],
  [
    'an error shows the message and the action after a dash',
    status({ state: 'error', message: '@ obrigatório para conectar; recebido vazio.', action: 'Informe o @ da live e tente de novo' }),
    'Erro na conexão · @ obrigatório para conectar; recebido vazio. — Informe o @ da live e tente de novo',
  ],
  ['a state without label shows the state itself', status({ state: 'paused', account: 'x1' }), 'paused · @x1'],
  [
    'a pause after a failed check names the failure, then the wait',
    status({ state: 'validating', account: 'conta', message: 'sem internet: confira a conexão deste computador', retryInMs: 2000 }),
    'Conferindo @ · @conta · sem internet: confira a conexão deste computador · nova tentativa em 2s',
  ],
  [
    'a pause after a failed join keeps the attempt beside the wait',
    status({ state: 'connecting', account: 'conta', attempt: 2, message: 'sem internet', retryInMs: 5000 }),
    'Conectando · @conta · tentativa 2 · sem internet · nova tentativa em 5s',
  ],
  [
    'an error never promises a next try',
    status({ state: 'error', account: 'conta', retryInMs: 5000, message: 'desistiu', action: 'Conecte de novo' }),
    'Erro na conexão · @conta · desistiu — Conecte de novo',
  ],
];

test('the wait counts down in whole seconds from when the status arrived, and ends', () => {
  const waiting = status({ state: 'waiting-live', account: 'conta', retryInMs: 3000 });
  const cases = [
    [0, 'Aguardando live · @conta · nova tentativa em 3s'],
    [1, 'Aguardando live · @conta · nova tentativa em 3s'],
    [1000, 'Aguardando live · @conta · nova tentativa em 2s'],
    [2500, 'Aguardando live · @conta · nova tentativa em 1s'],
    [3000, 'Aguardando live · @conta'],
    [9000, 'Aguardando live · @conta'],
  ];
  for (const [elapsed, sentence] of cases) {
    assert.equal(describeLiveStatus(retryCountdown(waiting, 50000, 50000 + elapsed)), sentence, `${elapsed} ms`);
  }
  assert.equal(waiting.retryInMs, 3000, 'the received status is left alone');
});

for (const [name, record, sentence] of sentences) {
  test(`describeLiveStatus: ${name}`, () => {
    assert.equal(describeLiveStatus(record), sentence);
  });
}

test('a connecting event with attempt 3 and no account keeps the shown account in the sentence', () => {
  const shown = applyLiveEvent(status({ state: 'validating', account: 'conta' }), stateEvent({ state: 'connecting', attempt: 3 }));
  assert.equal(describeLiveStatus(shown), 'Conectando · @conta · tentativa 3');
});
