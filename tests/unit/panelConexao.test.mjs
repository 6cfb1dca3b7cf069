import { test } from 'node:test';
import assert from 'node:assert/strict';
import { initialLiveStatus } from '../../web/js/liveStatus.mjs';
import { agentNoticeText, connectionView } from '../../web/js/panelConexao.mjs';

const status = (changes) => ({ ...initialLiveStatus(), account: 'conta.teste', ...changes });
const view = (text, cancelEnabled, disconnectEnabled, tone = null, connectLabel = 'Conectar') => ({
  text,
  connectLabel,
  cancelEnabled,
  disconnectEnabled,
  error: tone === 'error',
  ok: tone === 'ok',
});

const states = [
  ['disconnected leaves only Conectar', status({ account: '' }), view('Sem live', false, false)],
  ['validating is busy', status({ state: 'validating' }), view('Conferindo @ · @conta.teste', true, true, null, 'Reconectar')],
  [
    'waiting for the live is busy and shows the retry',
    status({ state: 'waiting-live', retryInMs: 30000 }),
    view('Aguardando live · @conta.teste · nova tentativa em 30s', true, true, null, 'Reconectar'),
  ],
  [
    'connecting is busy and counts the attempt',
    status({ state: 'connecting', attempt: 3 }),
    view('Conectando · @conta.teste · tentativa 3', true, true, null, 'Reconectar'),
  ],
  [
    'connected is green and offers to reconnect the same account, never a new connection',
    status({ state: 'connected' }),
    view('Ao vivo · @conta.teste', false, true, 'ok', 'Reconectar'),
  ],
  [
    'an agent being started again is busy and can be cancelled',
    status({ state: 'reconnecting', message: 'O agente da live parou; reiniciando…' }),
    view('Reconectando · @conta.teste · O agente da live parou; reiniciando…', true, true, null, 'Reconectar'),
  ],
  [
    'an error is red with its action, and its message is cleaned of credentials',
    status({ state: 'error', message: 'sala recusou\ncookie=abc123', action: 'Tente de novo' }),
    view('Erro na conexão · @conta.teste · sala recusou cookie=[redigido] — Tente de novo', false, true, 'error'),
  ],
];

for (const [name, input, expected] of states) {
  test(`connection view: ${name}`, () => {
    assert.deepEqual(connectionView(input), expected);
  });
}

test('an agent note shows in the pill as its Portuguese part, without codes or the connector words', () => {
  const cases = [
    [
      'falha ao conferir o @ de @conta.teste (sem-rede): Failed to retrieve live status from all sources.',
      'ponte: falha ao conferir o @ de @conta.teste · detalhes no Registro',
    ],
    ['erro na conexão com a live: websocket closed 1006', 'ponte: erro na conexão com a live · detalhes no Registro'],
    ['a live de @conta.teste terminou; aguardando a próxima', 'ponte: a live de @conta.teste terminou; aguardando a próxima'],
    ['a conexão com a live caiu (código 4404); reconectando', 'ponte: a conexão com a live caiu (código 4404); reconectando'],
    ['sinal   pedido\ncom sessionid=xyz789', 'ponte: sinal pedido com sessionid=[redigido]'],
    [': Unexpected token', 'ponte: aviso do agente da live · detalhes no Registro'],
    [undefined, 'ponte: aviso do agente da live · detalhes no Registro'],
  ];
  for (const [message, shown] of cases) assert.equal(agentNoticeText(message), shown, String(message));
});
