import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { failCommand, hostCalls, issues, openPanel, storedConfig, text } from '../helpers/panelPage.mjs';
import { defaultConfig } from '../../web/js/configSchema.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const MAY_FIRST = new Date(2024, 4, 1, 20, 15, 3).getTime();
const WHEN = '01/05/2024, 20:15:03';
const STALE = ' · desatualizado, atualize quando puder';
const DISK_FULL = 'falha ao escrever /dados/config.json.tmp: No space left on device (os error 28)';

const gift = (giftId, name, changes = {}) => ({ giftId, name, imageUrl: null, diamonds: 1, ...changes });

const SMALL = [
  gift('5655', 'Rose', { diamonds: 1 }),
  gift('6064', 'Caixa de rosas', { diamonds: 30 }),
  gift('7001', 'Rosa branca', { diamonds: null }),
  gift('7002', 'Rosa', { diamonds: 5 }),
  gift('8800', 'Coração', { diamonds: 10 }),
];

function catalogConfig(gifts, collectedAt = MAY_FIRST, changes = {}) {
  return JSON.stringify({ ...defaultConfig(), catalog: { collectedAt, gifts }, ...changes });
}

async function openGifts(options) {
  const page = await openPanel(browser, options);
  await page.click('[data-tab="presentes"]');
  return page;
}

async function rows(page) {
  return page.$$eval('#catalog-results li', (items) =>
    items.map((item) => ({
      name: item.querySelector('.catalog-name')?.textContent,
      id: item.querySelector('.catalog-id')?.textContent,
      diamonds: item.querySelector('.catalog-diamonds')?.textContent,
      img: item.querySelector('img') ? { alt: item.querySelector('img').alt, loading: item.querySelector('img').loading } : null,
    })),
  );
}

const catalogLine = (page) => text(page, '#catalog-status');
const isError = (page) => page.$eval('#catalog-status', (line) => line.classList.contains('error'));

async function waitForLine(page, predicate) {
  await page.waitForFunction(`(${predicate})(document.getElementById('catalog-status').textContent)`);
  return catalogLine(page);
}

async function pushAgentLine(page, event) {
  await page.evaluate((line) => window.__VOXA_HOST__.emit('live:event', line), JSON.stringify(event));
}

test('in the browser demonstration an empty catalogue asks for a collection and the update button is off', async () => {
  const page = await openGifts({ mode: 'browser' });
  assert.equal(
    await catalogLine(page),
    'Catálogo ainda não coletado: conecte a live e toque em Atualizar catálogo, ou informe o nome na regra.',
  );
  assert.deepEqual(await rows(page), []);
  assert.equal(await page.isDisabled('#catalog-update'), true);
  assert.equal(await page.isVisible('#catalog-unavailable'), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('with 120 stale entries and no query the line counts them and the list shows the first 30', async () => {
  const many = Array.from({ length: 120 }, (_, i) => gift(String(1000 + i), `Presente ${i}`));
  const page = await openGifts({ mode: 'browser', config: catalogConfig(many, Date.now() - 10 * 86400000) });
  const line = await catalogLine(page);
  assert.match(line, /^120 presentes guardados · coletado em \d\d\/\d\d\/\d{4}, \d\d:\d\d:\d\d · desatualizado, atualize quando puder$/);
  const shown = await rows(page);
  assert.equal(shown.length, 30);
  assert.deepEqual([shown[0].name, shown[29].name], ['Presente 0', 'Presente 29']);
  assert.equal(await page.isEnabled('#catalog-update'), false);
  await page.close();
});

const searches = [
  [
    'rosa ranks equal, then prefix, then contained names',
    'rosa',
    `3 resultado(s) para "rosa" · catálogo de ${WHEN}${STALE}`,
    ['Rosa', 'Rosa branca', 'Caixa de rosas'],
  ],
  ['a giftId with "#" finds that gift', '#5655', `1 resultado(s) para "#5655" · catálogo de ${WHEN}${STALE}`, ['Rose']],
  ['accents are ignored', 'CORACAO', `1 resultado(s) para "CORACAO" · catálogo de ${WHEN}${STALE}`, ['Coração']],
  [
    'no match suggests the English name or the giftId',
    'leão',
    `Nada encontrado para "leão" · tente o nome em inglês ou o giftId${STALE}`,
    [],
  ],
];

for (const [name, query, line, names] of searches) {
  test(`search: ${name}`, async () => {
    const page = await openGifts({ mode: 'browser', config: catalogConfig(SMALL) });
    await page.fill('#catalog-query', query);
    assert.equal(await catalogLine(page), line);
    assert.deepEqual(
      (await rows(page)).map((row) => row.name),
      names,
    );
    await page.close();
  });
}

test('a row shows its picture only when it has one, and an unknown price as not informed', async () => {
  const picture = `${browser.baseUrl}/favicon.svg`;
  const gifts = [gift('1', 'Com foto', { imageUrl: picture, diamonds: 99 }), gift('2', 'Sem foto', { diamonds: null })];
  const page = await openGifts({ mode: 'browser', config: catalogConfig(gifts, Date.now()) });
  assert.deepEqual(await rows(page), [
    { name: 'Com foto', id: 'giftId 1', diamonds: '99 💎', img: { alt: '', loading: 'lazy' } },
    { name: 'Sem foto', id: 'giftId 2', diamonds: 'valor não informado', img: null },
  ]);
  assert.equal(await page.$eval('#catalog-results img', (img) => img.getAttribute('src')), picture);
  assert.match(await catalogLine(page), /^2 presentes guardados · coletado em [^·]+$/, 'a fresh catalogue is not stale');
  await page.close();
});

test('a picture that cannot be loaded is hidden instead of showing a broken mark', async () => {
  const gifts = [gift('1', 'Sumida', { imageUrl: `${browser.baseUrl}/nao-existe.png` })];
  const page = await openGifts({ mode: 'browser', config: catalogConfig(gifts, Date.now()) });
  await page.waitForFunction(() => document.querySelector('#catalog-results img').hidden === true);
  assert.equal(await page.isVisible('#catalog-results .catalog-name'), true);
  await page.close();
});

test('choosing a new gift fills the rule form, the search box and the storage pill', async () => {
  const page = await openGifts({ mode: 'browser', config: catalogConfig(SMALL) });
  await page.selectOption('#rule-voxa', 'left');
  await page.fill('#rule-points', '0');
  await page.fill('#catalog-query', 'cora');
  await page.click('#catalog-results li:nth-child(1) button');
  assert.equal(await text(page, '#storage-status'), 'presente escolhido: Coração (giftId 8800)');
  assert.equal(await page.inputValue('#catalog-query'), 'Coração');
  assert.equal(await catalogLine(page), `1 resultado(s) para "Coração" · catálogo de ${WHEN}${STALE}`);
  assert.deepEqual(
    await page.evaluate(() => ['rule-name', 'rule-gift-id', 'rule-voxa', 'rule-points'].map((id) => document.getElementById(id).value)),
    ['Coração', '8800', 'left', '1'],
  );
  assert.equal(await text(page, '#rule-status'), 'Coração escolhido do catálogo; ajuste voxa e pontos e salve');
  await page.click('#rule-save');
  await page.waitForFunction(() => document.getElementById('rule-status').textContent.includes('salvo'));
  const saved = (await storedConfig(page, 'browser')).rules.at(-1);
  assert.deepEqual([saved.giftId, saved.names, saved.voxa], ['8800', ['coracao'], 'left']);
  await page.close();
});

test('choosing a gift that a stored rule already names loads that rule instead of a second one', async () => {
  const rules = [...defaultConfig().rules, { ...defaultConfig().rules[0], id: 'amor', names: ['coracao'], pointsPerUnit: 4 }];
  const page = await openGifts({ mode: 'browser', config: catalogConfig(SMALL, MAY_FIRST, { rules }) });
  await page.fill('#catalog-query', '8800');
  await page.click('#catalog-results li:nth-child(1) button');
  assert.equal(await text(page, '#rule-status'), 'regra de coracao carregada do catálogo; ajuste e salve');
  assert.deepEqual([await page.inputValue('#rule-name'), await page.inputValue('#rule-points')], ['coracao', '4']);
  await page.fill('#rule-points', '6');
  await page.click('#rule-save');
  await page.waitForFunction(() => document.getElementById('rule-status').textContent.includes('salvo'));
  assert.deepEqual(
    (await storedConfig(page, 'browser')).rules.map((r) => [r.id, r.pointsPerUnit]),
    [
      ['rose-white', 1],
      ['rose', 1],
      ['amor', 6],
    ],
  );
  await page.close();
});

test('a collected catalogue is merged into the stored one, saved and counted, and the typed query stays', async () => {
  const page = await openGifts({ mode: 'desktop', config: catalogConfig(SMALL.slice(0, 2)) });
  assert.equal(await page.isEnabled('#catalog-update'), true);
  assert.equal(await page.isHidden('#catalog-unavailable'), true);
  await page.click('#catalog-update');
  assert.equal(await waitForLine(page, (t) => t === 'Carregando catálogo…'), 'Carregando catálogo…');
  await page.waitForFunction(() => window.__host.calls.some((c) => c.command === 'live_agent_send'));
  assert.deepEqual(
    (await hostCalls(page, 'live_agent_send')).map((c) => c.args),
    [{ command: '{"type":"catalog"}' }],
  );
  await page.fill('#catalog-query', 'ros');

  const collectedAt = Date.now();
  const picture = `${browser.baseUrl}/favicon.svg`;
  await pushAgentLine(page, {
    type: 'catalog',
    collectedAt,
    gifts: [
      { gift_id: 5655, name: 'Rosa', diamond_count: 1 },
      { id: '9001', giftName: 'Rosquinha', image: { url_list: [picture] } },
      { id: '12a', name: 'Sem id' },
    ],
  });
  await waitForLine(page, (t) => t.startsWith('3 resultado(s)'));
  assert.equal(await text(page, '#storage-status'), 'catálogo com 3 presentes');
  assert.equal(await page.inputValue('#catalog-query'), 'ros');
  const stored = (await storedConfig(page)).catalog;
  assert.equal(stored.collectedAt, collectedAt);
  assert.deepEqual(
    stored.gifts.map((g) => [g.giftId, g.name, g.imageUrl]),
    [
      ['5655', 'Rosa', null],
      ['6064', 'Caixa de rosas', null],
      ['9001', 'Rosquinha', picture],
    ],
  );
  assert.deepEqual(await issues(page), [
    { text: 'catalog.gifts presente do catálogo sem id ou nome; recebido {"id":"12a","name":"Sem id"}', error: false },
  ]);
  assert.equal(await isError(page), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a catalogue request that cannot be sent turns the line red and keeps the local test', async () => {
  const page = await openGifts({ mode: 'desktop', config: catalogConfig(SMALL) });
  await failCommand(page, 'live_agent_start', 'agente fora do ar');
  await page.click('#catalog-update');
  const line = await waitForLine(page, (t) => t.startsWith('não foi'));
  assert.equal(line, 'não foi possível pedir o catálogo: agente fora do ar · o teste local continua funcionando');
  assert.equal(await isError(page), true);
  assert.equal(await page.isEnabled('#catalog-update'), true, 'the operator can try again');
  assert.equal((await rows(page)).length, 5, 'the stored catalogue stays searchable');
  await page.close();
});

test('a collected catalogue that cannot be saved leaves the stored one and names the error in the pill', async () => {
  const page = await openGifts({ mode: 'desktop', config: catalogConfig(SMALL.slice(0, 1)) });
  await page.click('#catalog-update');
  await page.waitForFunction(() => window.__host.calls.some((c) => c.command === 'live_agent_send'));
  await failCommand(page, 'config_save', DISK_FULL);
  await pushAgentLine(page, { type: 'catalog', collectedAt: Date.now(), gifts: [{ id: '42', name: 'Leão' }] });
  const error = `falha ao gravar config.json no diretório de dados do app: ${DISK_FULL}`;
  await page.waitForFunction((t) => document.getElementById('storage-status').textContent === t, error);
  assert.deepEqual(
    (await rows(page)).map((row) => row.name),
    ['Rose'],
  );
  assert.equal(await catalogLine(page), `1 presentes guardados · coletado em ${WHEN}${STALE}`);
  assert.deepEqual((await issues(page))[0], { text: `storage ${error}`, error: true });
  await page.close();
});
