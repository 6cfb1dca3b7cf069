import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CATALOG_STALE_MS,
  catalogFreshness,
  catalogStatus,
  normalizeCatalog,
  normalizeCatalogGift,
  searchGifts,
} from '../../web/js/giftCatalog.mjs';

const entry = (giftId, name, imageUrl = null, diamonds = null) => ({ giftId, name, imageUrl, diamonds });

const giftCases = [
  ['numeric gift_id, name and diamond_count', { gift_id: 5655, name: 'Rosa', diamond_count: 1 }, entry('5655', 'Rosa', null, 1)],
  ['giftId 0 is the text "0"', { giftId: 0, name: 'Zero' }, entry('0', 'Zero')],
  ['an id with a letter is refused', { id: '12a', name: 'Rosa' }, null],
  ['a name of three spaces is refused', { id: 1, name: '   ' }, null],
  ['no id at all is refused', { name: 'Rosa' }, null],
  ['a non-record is refused', 'Rosa', null],
  ['a later id candidate is used when the first is empty', { giftId: '', gift_id: null, id: ' 77 ' }, null],
  ['an unusable first id falls to the next one', { giftId: 'x', id: ' 77 ', giftName: 'GG' }, entry('77', 'GG')],
  ['21 digits is too long for an id', { id: '1'.repeat(21), name: 'A' }, null],
  ['a list is not a name', { id: 3, name: ['Rosa'], gift_name: ' Leão ' }, entry('3', 'Leão')],
  ['a long name is trimmed and cut to 80', { id: 4, name: ` ${'n'.repeat(90)} ` }, entry('4', 'n'.repeat(80))],
  [
    'ftp address in url_list is skipped for the next candidate',
    { id: 5, name: 'A', image: { url_list: ['ftp://x'], urls: [' https://cdn/x.png '] } },
    entry('5', 'A', 'https://cdn/x.png'),
  ],
  ['an address in capitals is refused', { id: 6, name: 'A', imageUrl: 'HTTPS://cdn/x.png' }, entry('6', 'A')],
  [
    'image_url is read and cut to 300',
    { id: 7, name: 'A', image_url: `http://${'u'.repeat(400)}` },
    entry('7', 'A', `http://${'u'.repeat(293)}`),
  ],
  ['negative diamonds become null, never invented', { id: 8, name: 'A', diamonds: -1 }, entry('8', 'A')],
  ['a text of digits is a price', { id: 9, name: 'A', diamonds: -1, diamondCount: '15' }, entry('9', 'A', null, 15)],
  ['a fractional price is refused', { id: 10, name: 'A', diamonds: 1.5 }, entry('10', 'A')],
  ['a price text with spaces is refused', { id: 11, name: 'A', diamonds: ' 15' }, entry('11', 'A')],
];

for (const [name, raw, expected] of giftCases) {
  test(`normalizeCatalogGift: ${name}`, () => {
    assert.deepEqual(normalizeCatalogGift(raw), expected);
  });
}

test('normalizeCatalog: an entry with a known id replaces it in place and missing gifts stay', () => {
  const current = [entry('1', 'Rosa'), entry('2', 'Leão'), entry('3', 'Universo')];
  const result = normalizeCatalog(
    [
      { id: 2, name: 'Leão dourado', diamonds: 29999 },
      { id: 4, name: 'Café' },
    ],
    {
      collectedAt: 1700000000000,
      current,
    },
  );
  assert.deepEqual(result, {
    gifts: [entry('1', 'Rosa'), entry('2', 'Leão dourado', null, 29999), entry('3', 'Universo'), entry('4', 'Café')],
    collectedAt: 1700000000000,
    issues: [],
  });
});

test('normalizeCatalog: the same id twice in one list keeps the later entry at the first position', () => {
  const { gifts } = normalizeCatalog([
    { id: 1, name: 'A' },
    { id: 2, name: 'B' },
    { id: 1, name: 'C' },
  ]);
  assert.deepEqual(gifts, [entry('1', 'C'), entry('2', 'B')]);
});

const catalogIssueCases = [
  ['an absent list is empty without an issue', undefined, []],
  ['null is present and not a list', null, ['catálogo esperado como lista; recebido null']],
  ['a record is not a list', { a: 1 }, ['catálogo esperado como lista; recebido {"a":1}']],
  [
    'refused elements are reported in list order',
    [{ id: 'x', name: 'A' }, { id: 1, name: 'ok' }, 7],
    ['presente do catálogo sem id ou nome; recebido {"id":"x","name":"A"}', 'presente do catálogo sem id ou nome; recebido 7'],
  ],
];

for (const [name, raw, messages] of catalogIssueCases) {
  test(`normalizeCatalog: ${name}`, () => {
    const result = normalizeCatalog(raw);
    assert.deepEqual(
      result.issues,
      messages.map((message) => ({ field: 'catalog.gifts', message })),
    );
    assert.equal(result.collectedAt, null);
  });
}

test('normalizeCatalog: 600 raw elements give one count issue and the first 500 entries', () => {
  const raw = Array.from({ length: 600 }, (_, i) => ({ id: i, name: `g${i}` }));
  const result = normalizeCatalog(raw);
  assert.deepEqual(result.issues, [{ field: 'catalog.gifts', message: 'catálogo guarda no máximo 500 presentes; 600 foram enviados' }]);
  assert.equal(result.gifts.length, 500);
  assert.equal(result.gifts.at(-1).giftId, '499');
});

test('normalizeCatalog: once 500 are stored a new gift is not added but stored ones are refreshed', () => {
  const current = Array.from({ length: 500 }, (_, i) => entry(String(i), `g${i}`));
  const { gifts } = normalizeCatalog(
    [
      { id: 9999, name: 'novo' },
      { id: 10, name: 'renovado' },
    ],
    { current },
  );
  assert.equal(gifts.length, 500);
  assert.equal(
    gifts.some((g) => g.giftId === '9999'),
    false,
  );
  assert.deepEqual(gifts[10], entry('10', 'renovado'));
});

const shelf = [
  entry('7934', 'Caixa de rosas'),
  entry('5655', 'Rosa'),
  entry('5600', 'Coração'),
  entry('8', 'Rosa branca'),
  entry('1560', 'Leão'),
  entry('9', 'Donut'),
  entry('31', '56 estrelas'),
];

const searchCases = [
  ['"#5655" puts that id first', '#5655', ['5655']],
  ['"56" ranks every id beginning with 56 before any name match', '56', ['5600', '5655', '31']],
  ['"rosa" ranks equal, then prefix, then contained', 'rosa', ['5655', '8', '7934']],
  ['accents and case are ignored in the query', 'ROSÁ', ['5655', '8', '7934']],
  ['accents are ignored in gift names', 'coracao', ['5600']],
  ['a term matching nothing gives nothing', 'xyz', []],
  ['surrounding white space is ignored', '  leão ', ['1560']],
];

for (const [name, query, ids] of searchCases) {
  test(`searchGifts: ${name}`, () => {
    assert.deepEqual(
      searchGifts(shelf, query).map((g) => g.giftId),
      ids,
    );
  });
}

test('searchGifts: ties within a rank are ordered by name, then catalogue order', () => {
  const list = [entry('1', 'Rosa b'), entry('2', 'Rosa a'), entry('3', 'Rosa a')];
  assert.deepEqual(
    searchGifts(list, 'ros').map((g) => g.giftId),
    ['2', '3', '1'],
  );
});

test('searchGifts: an empty query lists the catalogue in stored order up to the limit', async (t) => {
  const many = Array.from({ length: 45 }, (_, i) => entry(String(i), `g${i}`));
  const cases = [
    ['an empty text gives the first 20', '', undefined, 20],
    ['no query gives the first 20', undefined, undefined, 20],
    ['blanks with a limit of 30 give the first 30', '   ', { limit: 30 }, 30],
  ];
  for (const [name, query, options, count] of cases) {
    await t.test(name, () => assert.deepEqual(searchGifts(many, query, options), many.slice(0, count)));
  }
});

test('searchGifts: the limit cuts ranked results', () => {
  assert.deepEqual(
    searchGifts(shelf, 'rosa', { limit: 2 }).map((g) => g.giftId),
    ['5655', '8'],
  );
});

const rule = (giftId, names) => ({ id: 'r', giftId, names });
const statusCases = [
  ['no rule', null, 'sem-regra'],
  ['an id present in the catalogue', rule('5655', []), 'no-catalogo'],
  ['a numeric id compared as text', rule(5655, []), 'no-catalogo'],
  ['an id missing from the catalogue', rule('1', ['rosa']), 'fora-do-catalogo'],
  ['names only', rule(null, ['rosa']), 'fora-do-catalogo'],
  ['neither id nor names', rule(null, []), 'sem-identificacao'],
];

for (const [name, r, status] of statusCases) {
  test(`catalogStatus: ${name} is ${status}`, () => {
    assert.equal(catalogStatus(shelf, r), status);
  });
}

const DAY = 86400000;
const NOW = 1750000000000;
const freshnessCases = [
  ['no catalogue', undefined, { collectedAt: null, ageMs: null, stale: true }],
  ['never collected', { collectedAt: null, gifts: [] }, { collectedAt: null, ageMs: null, stale: true }],
  ['collected at 0', { collectedAt: 0, gifts: [] }, { collectedAt: null, ageMs: null, stale: true }],
  ['collected 8 days ago', { collectedAt: NOW - 8 * DAY }, { collectedAt: NOW - 8 * DAY, ageMs: 8 * DAY, stale: true }],
  ['collected exactly 7 days ago', { collectedAt: NOW - CATALOG_STALE_MS }, { collectedAt: NOW - 7 * DAY, ageMs: 7 * DAY, stale: false }],
  ['collected in the future', { collectedAt: NOW + DAY }, { collectedAt: NOW + DAY, ageMs: 0, stale: false }],
];

for (const [name, catalog, expected] of freshnessCases) {
  test(`catalogFreshness: ${name}`, () => {
    assert.deepEqual(catalogFreshness(catalog, NOW), expected);
  });
}
