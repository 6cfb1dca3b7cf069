import { test } from 'node:test';
import assert from 'node:assert/strict';
import { catalogError, catalogStatusText, collectedText } from '../../web/js/panelCatalogo.mjs';

const MAY_FIRST = new Date(2024, 4, 1, 20, 15, 3).getTime();
const fresh = { collectedAt: MAY_FIRST, stale: false };
const stale = { collectedAt: MAY_FIRST, stale: true };
const STALE = ' · desatualizado, atualize quando puder';

test('the collection time reads as a pt-BR local date and 24-hour time, or as unknown', () => {
  assert.equal(collectedText(MAY_FIRST), '01/05/2024, 20:15:03');
  assert.equal(collectedText(new Date(2024, 11, 31, 0, 5, 9).getTime()), '31/12/2024, 00:05:09');
  assert.equal(collectedText(null), 'data desconhecida');
});

const lines = [
  ['loading wins over everything', { loading: true, error: 'x', stored: 3, freshness: fresh }, 'Carregando catálogo…'],
  [
    'a catalogue error comes next and keeps the local test',
    { error: 'não foi possível pedir o catálogo: parado', stored: 3, freshness: fresh },
    'não foi possível pedir o catálogo: parado · o teste local continua funcionando',
  ],
  [
    'an empty catalogue asks for a collection even with a query',
    { stored: 0, freshness: stale, query: 'rosa' },
    'Catálogo ainda não coletado: conecte a live e toque em Atualizar catálogo, ou informe o nome na regra.',
  ],
  [
    'no query counts the stored entries',
    { stored: 120, freshness: stale, query: '' },
    `120 presentes guardados · coletado em 01/05/2024, 20:15:03${STALE}`,
  ],
  [
    'a blank query counts as no query',
    { stored: 4, freshness: fresh, query: '   ', results: 4 },
    '4 presentes guardados · coletado em 01/05/2024, 20:15:03',
  ],
  [
    'an unknown collection time',
    { stored: 4, freshness: { collectedAt: null, stale: true }, query: '' },
    `4 presentes guardados · coletado em data desconhecida${STALE}`,
  ],
  [
    'no result quotes the query and suggests the English name',
    { stored: 4, freshness: fresh, query: 'leão', results: 0 },
    'Nada encontrado para "leão" · tente o nome em inglês ou o giftId',
  ],
  [
    'results are counted with the query quoted',
    { stored: 4, freshness: stale, query: 'rosa', results: 3 },
    `3 resultado(s) para "rosa" · catálogo de 01/05/2024, 20:15:03${STALE}`,
  ],
];

for (const [name, input, expected] of lines) {
  test(`catalogue line: ${name}`, () => {
    assert.equal(catalogStatusText(input), expected);
  });
}

const errors = [
  [
    'a failed request',
    { code: 'catalogo-indisponivel', message: 'não foi possível pedir o catálogo: x' },
    'não foi possível pedir o catálogo: x',
  ],
  [
    'a later message under the same code, cleaned of credentials',
    { code: 'catalogo-indisponivel', message: 'sala  fechada cookie=abc' },
    'sala fechada cookie=[redigido]',
  ],
  ['the same code with an empty message', { code: 'catalogo-indisponivel', message: '' }, null],
  ['another error code', { code: 'erro', message: 'caiu' }, null],
  ['no status', undefined, null],
];

for (const [name, status, expected] of errors) {
  test(`catalogue error from the session status: ${name}`, () => {
    assert.equal(catalogError(status), expected);
  });
}
