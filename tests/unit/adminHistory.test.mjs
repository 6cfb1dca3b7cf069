import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paymentStatusText, sessionHistoryLine } from '../../web/js/adminHistory.mjs';

const STARTED = Date.UTC(2026, 11, 15, 14, 5);
const when = new Date(STARTED).toLocaleString('pt-BR');

test('a history round reads as one line of texts', async (t) => {
  const cases = [
    [
      'on air',
      {
        id: 'a',
        status: 'open',
        startedAt: STARTED,
        durationMs: 420000,
        remainingMs: 1000,
        score: { left: 12, right: 7, nulo: 2 },
        amountCents: 2100,
      },
      { when, duration: '7 min', left: '12', right: '7', nulo: '2', reais: '21', status: 'No ar' },
    ],
    [
      'open with the clock at zero',
      { id: 'b', status: 'open', startedAt: STARTED, durationMs: 180000, remainingMs: 0, score: { left: 1, right: 0 }, amountCents: 500 },
      { when, duration: '3 min', left: '1', right: '0', nulo: '0', reais: '5', status: 'Encerrada' },
    ],
    [
      'closed, rounded values, no score',
      { id: 'c', status: 'closed', startedAt: STARTED, durationMs: 89000, remainingMs: 5000, amountCents: 1049 },
      { when, duration: '1 min', left: '0', right: '0', nulo: '0', reais: '10', status: 'Encerrada' },
    ],
  ];
  for (const [name, round, expected] of cases) {
    await t.test(name, () => assert.deepEqual(sessionHistoryLine(round), expected));
  }
});

test('payment statuses read in Portuguese; an unknown one shows as the server sent it', () => {
  const cases = [
    ['pending', 'aguardando Pix'],
    ['confirmed', 'confirmado'],
    ['late', 'a devolver'],
    ['refund-pending', 'devolução pendente'],
    ['refunded', 'devolvido'],
    ['expired', 'expirado'],
    ['toString', 'toString'],
    ['reembolsado', 'reembolsado'],
    [undefined, ''],
  ];
  assert.deepEqual(
    cases.map(([status]) => paymentStatusText(status)),
    cases.map(([, text]) => text),
  );
});
