import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { failCommand, issues, openPanel, storedConfig, text } from '../helpers/panelPage.mjs';
import { defaultConfig } from '../../web/js/configSchema.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const DISK_FULL = 'falha ao escrever /dados/config.json.tmp: No space left on device (os error 28)';

function configWith(changes) {
  return JSON.stringify({ ...defaultConfig(), ...changes });
}

const rule = (id, name, changes = {}) => ({
  id,
  giftId: null,
  names: [name],
  voxa: 'right',
  pointsPerUnit: 1,
  enabled: true,
  comboMode: 'batch',
  animation: 'completa',
  effect: 'brilho',
  sound: 'default',
  soundVolume: 1,
  ...changes,
});

async function openGifts(options) {
  const page = await openPanel(browser, options);
  await page.click('[data-tab="presentes"]');
  return page;
}

// Clicks and waits for the rule status line to change.
async function act(page, selector) {
  const before = await text(page, '#rule-status');
  await page.click(selector);
  await page.waitForFunction((old) => document.getElementById('rule-status').textContent !== old, before);
  return text(page, '#rule-status');
}

async function fillRule(page, { name, giftId, voxa, points } = {}) {
  if (name !== undefined) await page.fill('#rule-name', name);
  if (giftId !== undefined) await page.fill('#rule-gift-id', giftId);
  if (voxa !== undefined) await page.selectOption('#rule-voxa', voxa);
  if (points !== undefined) await page.fill('#rule-points', points);
}

async function ruleRows(page) {
  return page.$$eval('#rules-list li', (rows) =>
    rows.map((row) => ({
      cells: [...row.querySelectorAll('span')].map((cell) => cell.textContent),
      off: row.classList.contains('off'),
    })),
  );
}

async function formState(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      ['rule-name', 'rule-gift-id', 'rule-voxa', 'rule-points', 'rule-combo', 'rule-animation', 'rule-effect', 'rule-sound', 'rule-volume']
        .map((id) => [id, document.getElementById(id).value])
        .concat([['rule-enabled', document.getElementById('rule-enabled').checked]]),
    ),
  );
}

test('the form opens blank, with the points limit and the option tooltips', async () => {
  const page = await openGifts({ mode: 'browser' });
  assert.deepEqual(await formState(page), {
    'rule-name': '',
    'rule-gift-id': '',
    'rule-voxa': 'right',
    'rule-points': '1',
    'rule-combo': 'batch',
    'rule-animation': 'completa',
    'rule-effect': 'brilho',
    'rule-sound': 'default',
    'rule-volume': '100',
    'rule-enabled': true,
  });
  assert.equal(await page.$eval('#rule-points', (input) => input.max), '1000000');
  const tooltips = await page.evaluate(() =>
    ['rule-voxa', 'rule-combo', 'rule-animation', 'rule-effect'].map((id) => document.getElementById(id).title),
  );
  assert.deepEqual(tooltips, [
    'opções: left, right',
    'opções: batch, individual',
    'opções: completa, rapida, destaque, sem-mao',
    'opções: brilho, confete, fogos',
  ]);
  assert.deepEqual(await ruleRows(page), [
    { cells: ['rosa branca', 'voxa esquerda', '1 pt/un.', 'lote · completa · brilho'], off: false },
    { cells: ['rosa', 'voxa direita', '1 pt/un.', 'lote · completa · brilho'], off: false },
  ]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('saving a new rule typed as Girassol stores girassol and keeps the form on that rule', async () => {
  const page = await openGifts({ mode: 'browser' });
  await fillRule(page, { name: 'Girassol', voxa: 'left', points: '5' });
  await page.selectOption('#rule-effect', 'fogos');
  assert.equal(await act(page, '#rule-save'), 'Girassol salvo; vale a partir do próximo presente aceito');
  const saved = (await storedConfig(page, 'browser')).rules;
  assert.deepEqual(saved[2], rule('rule-girassol', 'girassol', { voxa: 'left', pointsPerUnit: 5, effect: 'fogos' }));
  assert.equal(await page.inputValue('#rule-name'), 'girassol');

  // Saving again edits the same rule instead of adding a second one.
  await page.fill('#rule-points', '7');
  assert.equal(await act(page, '#rule-save'), 'girassol salvo; vale a partir do próximo presente aceito');
  const again = (await storedConfig(page, 'browser')).rules;
  assert.deepEqual(
    again.map((r) => [r.id, r.pointsPerUnit]),
    [
      ['rose-white', 1],
      ['rose', 1],
      ['rule-girassol', 7],
    ],
  );
  assert.deepEqual((await ruleRows(page))[2].cells, ['girassol', 'voxa esquerda', '7 pt/un.', 'lote · completa · fogos']);
  await page.close();
});

const trials = [
  [
    'a new rule Girassol with 5 points on the left scores +5 there',
    { name: 'Girassol', voxa: 'left', points: '5' },
    'teste: +5 na voxa esquerda (5 por unidade) · nada foi enviado à rodada',
  ],
  [
    'an empty name without giftId does not score (missing-name)',
    { name: '' },
    'teste: presente não pontua (presente sem nome) · nada foi enviado à rodada',
  ],
  [
    'a new rule Rosa answers with the stored rosa rule, not the form',
    { name: 'Rosa', voxa: 'left', points: '9' },
    'teste: +1 na voxa direita (1 por unidade) · nada foi enviado à rodada',
  ],
  [
    'a form rule found by its giftId scores with the form points',
    { name: 'Leão', giftId: '5655', points: '40' },
    'teste: +40 na voxa direita (40 por unidade) · nada foi enviado à rodada',
  ],
];

for (const [name, form, expected] of trials) {
  test(`rule test: ${name}, and nothing is saved`, async () => {
    const page = await openGifts({ mode: 'browser' });
    await fillRule(page, form);
    assert.equal(await act(page, '#rule-test'), expected);
    assert.equal(await storedConfig(page, 'browser'), null);
    await page.close();
  });
}

test('testing a disabled form rule reports disabled-rule', async () => {
  const page = await openGifts({ mode: 'browser' });
  await fillRule(page, { name: 'Leão' });
  await page.uncheck('#rule-enabled');
  assert.equal(await act(page, '#rule-test'), 'teste: presente não pontua (regra desligada) · nada foi enviado à rodada');
  await page.close();
});

const refusals = [
  ['a new rule named rosa repeats a stored name', { name: 'rosa' }, 'rules[2].names', 'nome repetido "rosa"; já usado em rules[1]'],
  [
    '2.5 points',
    { name: 'Leão', points: '2.5' },
    'rules[2].pointsPerUnit',
    'pontos por unidade esperados inteiros entre 1 e 1000000; recebido 2.5',
  ],
  [
    '0 points',
    { name: 'Leão', points: '0' },
    'rules[2].pointsPerUnit',
    'pontos por unidade esperados inteiros entre 1 e 1000000; recebido 0',
  ],
  ['a giftId of 56a', { name: 'Leão', giftId: '56a' }, 'rules[].giftId', 'giftId esperado como dígitos; recebido "56a"'],
  ['no name', { name: '  ' }, 'rules[].names', 'nomes esperados como lista não vazia; recebido [""]'],
];

for (const [name, form, field, message] of refusals) {
  test(`saving is refused for ${name}, nothing is written`, async () => {
    const page = await openGifts({ mode: 'browser' });
    await fillRule(page, form);
    assert.equal(await act(page, '#rule-save'), `confira a regra: ${message}`);
    assert.equal(await page.$eval('#rule-status', (line) => line.classList.contains('error')), true);
    assert.deepEqual((await issues(page))[0], { text: `${field} ${message}`, error: false });
    assert.equal(await storedConfig(page, 'browser'), null);
    await page.close();
  });
}

test('editing the first of two rules and saving it moves it to the end of the list', async () => {
  const page = await openGifts({ mode: 'browser' });
  await page.click('#rules-list li:nth-child(1) button:text("Editar")');
  assert.equal(await text(page, '#rule-status'), 'editando rosa branca; salve para aplicar');
  assert.equal((await formState(page))['rule-voxa'], 'left');
  await fillRule(page, { points: '3' });
  assert.equal(await act(page, '#rule-save'), 'rosa branca salvo; vale a partir do próximo presente aceito');
  const saved = (await storedConfig(page, 'browser')).rules;
  assert.deepEqual(
    saved.map((r) => [r.id, r.pointsPerUnit]),
    [
      ['rose', 1],
      ['rose-white', 3],
    ],
  );
  assert.deepEqual(saved[1].names, ['rosa branca', 'rose white'], 'the edit keeps the names the rule had');
  await page.close();
});

test('editing only the effect of the factory rosa rule keeps its English name until the operator removes it', async () => {
  const page = await openGifts({ mode: 'desktop' });
  await page.click('#rules-list li:nth-child(2) button:text("Editar")');
  assert.equal(await page.inputValue('#rule-aliases'), 'rose');
  await page.selectOption('#rule-effect', 'confete');
  await act(page, '#rule-save');
  const afterEffect = (await storedConfig(page)).rules.find((r) => r.id === 'rose');
  assert.deepEqual([afterEffect.names, afterEffect.effect], [['rosa', 'rose'], 'confete']);
  await page.fill('#rule-aliases', '');
  const saved = page.evaluate(() => window.__host.calls.filter((call) => call.command === 'config_save').length);
  await page.click('#rule-save');
  await page.waitForFunction((count) => window.__host.calls.filter((call) => call.command === 'config_save').length > count, await saved);
  assert.deepEqual((await storedConfig(page)).rules.find((r) => r.id === 'rose').names, ['rosa']);
  await page.close();
});

test('with 200 stored rules a new rule is refused by count, while editing one still works', async () => {
  const many = Array.from({ length: 200 }, (_, i) => rule(`r${i}`, `presente ${i}`));
  const page = await openGifts({ mode: 'desktop', config: configWith({ rules: many }) });
  await fillRule(page, { name: 'Leão' });
  assert.equal(await act(page, '#rule-save'), 'confira a regra: no máximo 200 regras; recebido 201');
  assert.deepEqual(await page.evaluate(() => window.__host.calls.filter((c) => c.command === 'config_save').length), 0);

  await page.click('#rules-list li:nth-child(5) button:text("Editar")');
  await fillRule(page, { voxa: 'left' });
  assert.equal(await act(page, '#rule-save'), 'presente 4 salvo; vale a partir do próximo presente aceito');
  const saved = (await storedConfig(page)).rules;
  assert.equal(saved.length, 200);
  assert.deepEqual([saved[199].id, saved[199].voxa], ['r4', 'left']);
  await page.close();
});

test('removing a rule saves the list without it, and removing the edited one clears the form', async () => {
  const page = await openGifts({ mode: 'browser' });
  await page.click('#rules-list li:nth-child(2) button:text("Editar")');
  assert.equal(await page.inputValue('#rule-name'), 'rosa');
  assert.equal(await act(page, '#rules-list li:nth-child(2) button:text("Remover")'), 'regra de rosa removida');
  assert.equal(await page.inputValue('#rule-name'), '');
  assert.deepEqual(
    (await storedConfig(page, 'browser')).rules.map((r) => r.id),
    ['rose-white'],
  );

  await act(page, '#rules-list li:nth-child(1) button:text("Remover")');
  assert.deepEqual((await storedConfig(page, 'browser')).rules, []);
  assert.deepEqual(await page.$$eval('#rules-list li', (rows) => rows.map((row) => [row.className, row.textContent])), [
    ['rule-row empty', 'Nenhuma regra: presente desconhecido não pontua.'],
  ]);
  await page.close();
});

test('restoring brings back only the factory rules and a blank form', async () => {
  const config = configWith({ rules: [rule('x', 'leao', { voxa: 'left' })], account: 'conta.teste' });
  const page = await openGifts({ mode: 'browser', config });
  await page.click('#rules-list li:nth-child(1) button:text("Editar")');
  await page.click('#rules-restore');
  assert.equal(await act(page, '#rules-restore-confirm-yes'), 'regras padrão restauradas (Rosa → direita, Rosa branca → esquerda)');
  const stored = await storedConfig(page, 'browser');
  assert.deepEqual(
    stored.rules.map((r) => r.id),
    ['rose-white', 'rose'],
  );
  assert.equal(stored.account, 'conta.teste');
  assert.equal(await page.inputValue('#rule-name'), '');
  await page.click('#rule-clear');
  assert.equal(await text(page, '#rule-status'), 'nova regra em branco');
  await page.close();
});

test('a refused write shows the storage issue and keeps the stored rules listed', async () => {
  const page = await openGifts({ mode: 'desktop' });
  await failCommand(page, 'config_save', DISK_FULL);
  await fillRule(page, { name: 'Girassol' });
  const error = `falha ao gravar config.json no diretório de dados do app: ${DISK_FULL}`;
  assert.equal(await act(page, '#rule-save'), `não foi possível salvar: ${error}`);
  assert.deepEqual(await issues(page), [{ text: `storage ${error}`, error: true }]);
  assert.equal((await ruleRows(page)).length, 2);
  assert.equal(await page.inputValue('#rule-name'), 'Girassol', 'the typed rule is kept for another try');
  await page.close();
});

test('a rule with an imported sound lists it, and a sound removed elsewhere falls back to the default choice', async () => {
  const config = defaultConfig();
  config.audio.sounds = ['apito.mp3', 'sino.wav'];
  config.rules.push(rule('leao', 'leao', { sound: 'silent', comboMode: 'individual', enabled: false }));
  const page = await openGifts({ mode: 'desktop', config: JSON.stringify(config) });
  assert.deepEqual(await page.$$eval('#rule-sound option', (o) => o.map((x) => [x.value, x.textContent])), [
    ['default', 'som padrão do jogo'],
    ['silent', 'sem som nesta regra'],
    ['apito.mp3', 'apito.mp3'],
    ['sino.wav', 'sino.wav'],
  ]);
  assert.deepEqual((await ruleRows(page))[2], {
    cells: ['leao', 'voxa direita', '1 pt/un.', 'individual · completa · brilho · sem som · desligada'],
    off: true,
  });
  await fillRule(page, { name: 'Trevo' });
  await page.selectOption('#rule-sound', 'apito.mp3');

  // Another window removes the sound the open form chose.
  const next = structuredClone(config);
  next.audio.sounds = ['sino.wav'];
  await page.evaluate((contents) => window.__VOXA_HOST__.emit('config:changed', contents), JSON.stringify(next));
  await page.waitForFunction(() => document.querySelectorAll('#rule-sound option').length === 3);
  assert.equal(await page.inputValue('#rule-sound'), 'default');
  assert.equal(await page.inputValue('#rule-name'), 'Trevo', 'the form edit survives the refill');
  assert.deepEqual(page.errors, []);
  await page.close();
});
