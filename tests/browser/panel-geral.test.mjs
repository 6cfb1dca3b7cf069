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
const DURATION_BOUNDS = 'round.durationMs esperado inteiro entre 60000 e 3600000; recebido';

async function submit(page) {
  await page.click('#geral-form button[type="submit"]');
  await page.waitForFunction(() => /^(Salvo às|Falha ao salvar)/.test(document.getElementById('storage-status').textContent));
}

test('the number fields take their bounds from the configuration limits', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  const bounds = await page.evaluate(() =>
    ['duration-minutes', 'winner-seconds'].map((id) => [document.getElementById(id).min, document.getElementById(id).max]),
  );
  assert.deepEqual(bounds, [
    ['1', '60'],
    ['3', '120'],
  ]);
  await page.close();
});

const saves = [
  {
    name: '7.5 minutes are stored as 450000 and shown again as 7.5',
    fill: { duration: '7.5' },
    stored: { durationMs: 450000, winnerExposureMs: 20000 },
    shown: { duration: '7.5', winner: '20' },
    issues: [],
  },
  {
    name: '0.5 minutes fall back to the default 7 minutes with the bounds issue',
    fill: { duration: '0.5' },
    stored: { durationMs: 420000, winnerExposureMs: 20000 },
    shown: { duration: '7', winner: '20' },
    issues: [`${DURATION_BOUNDS} 30000`],
  },
  {
    name: 'an empty duration reads as 0 and falls back to the default with the bounds issue',
    fill: { duration: '' },
    stored: { durationMs: 420000, winnerExposureMs: 20000 },
    shown: { duration: '7', winner: '20' },
    issues: [`${DURATION_BOUNDS} 0`],
  },
  {
    name: 'a winner time of 2.6 seconds is below 3000 ms and falls back to 20 seconds',
    fill: { winner: '2.6' },
    stored: { durationMs: 420000, winnerExposureMs: 20000 },
    shown: { duration: '7', winner: '20' },
    issues: ['round.winnerExposureMs esperado inteiro entre 3000 e 120000; recebido 2600'],
  },
  {
    name: 'two minutes and 90 seconds are stored as they are',
    fill: { duration: '2', winner: '90' },
    stored: { durationMs: 120000, winnerExposureMs: 90000 },
    shown: { duration: '2', winner: '90' },
    issues: [],
  },
];

for (const row of saves) {
  test(`saving the General tab: ${row.name}`, async () => {
    const page = await openPanel(browser, { mode: 'browser' });
    if (row.fill.duration !== undefined) await page.fill('#duration-minutes', row.fill.duration);
    if (row.fill.winner !== undefined) await page.fill('#winner-seconds', row.fill.winner);
    await page.uncheck('#auto-start');
    await page.check('#auto-restart');
    await submit(page);
    const stored = await storedConfig(page, 'browser');
    assert.deepEqual(stored.round, { ...row.stored, autoStart: false, autoRestart: true });
    assert.deepEqual({ duration: await page.inputValue('#duration-minutes'), winner: await page.inputValue('#winner-seconds') }, row.shown);
    assert.deepEqual(
      (await issues(page)).map((issue) => [issue.text, issue.error]),
      row.issues.map((t) => [t, false]),
    );
    assert.match(await text(page, '#storage-status'), /^Salvo às \d{2}:\d{2}:\d{2}$/);
    await page.close();
  });
}

const accounts = [
  ['a leading "@" is stored and shown without it', '@canal.teste', 'canal.teste', []],
  [
    'an invalid handle is stored empty with the character issue',
    'conta nova',
    '',
    ['account @ esperado com letras, números, ponto ou sublinhado (sem espaço); recebido "conta nova"'],
  ],
];

for (const [name, typed, expected, expectedIssues] of accounts) {
  test(`saving the account: ${name}`, async () => {
    const page = await openPanel(browser, { mode: 'browser' });
    await page.fill('#account', typed);
    await submit(page);
    assert.equal((await storedConfig(page, 'browser')).account, expected);
    assert.equal(await page.inputValue('#account'), expected);
    assert.deepEqual(
      (await issues(page)).map((issue) => issue.text),
      expectedIssues,
    );
    await page.close();
  });
}

test('"Restaurar padrões" asks first, then brings back the whole default document, catalogue and gift rules included', async () => {
  const seeded = defaultConfig();
  seeded.round.durationMs = 900000;
  seeded.rules = [{ id: 'r1', giftId: '5655', names: ['girassol'], voxa: 'left', pointsPerUnit: 3 }];
  seeded.catalog = { collectedAt: 1714594503000, gifts: [{ giftId: '5655', name: 'Rose', imageUrl: '', diamonds: 1 }] };
  seeded.urns.left.label = 'Time A';
  const page = await openPanel(browser, { mode: 'browser', config: JSON.stringify(seeded) });
  assert.equal(await page.inputValue('#duration-minutes'), '15');
  await page.click('#restore');
  assert.match(await text(page, '#restore-confirm-text'), /^Restaurar padrões troca toda a configuração/);
  await page.click('#restore-confirm-no');
  assert.equal(await page.isVisible('#restore-confirm'), false);
  assert.deepEqual(await storedConfig(page, 'browser'), JSON.parse(JSON.stringify(seeded)), 'cancelled: nothing written');
  await page.click('#restore');
  await page.click('#restore-confirm-yes');
  await page.waitForFunction(() => document.getElementById('storage-status').textContent === 'Padrões restaurados');
  const stored = await storedConfig(page, 'browser');
  assert.deepEqual(stored, defaultConfig());
  assert.equal(stored.rules.length, 2);
  assert.deepEqual(stored.catalog.gifts, []);
  assert.equal(await page.inputValue('#duration-minutes'), '7');
  assert.equal(await page.inputValue('#voxa-left-label'), 'Azul');
  assert.deepEqual(await issues(page), []);
  await page.close();
});

test('a refused write lists the storage issue first, says "Falha ao salvar" and puts the stored values back', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  await failCommand(page, 'config_save', DISK_FULL);
  await page.fill('#duration-minutes', '0.5');
  await page.fill('#account', '@outra');
  await submit(page);
  assert.deepEqual(await issues(page), [
    { text: `storage falha ao gravar config.json no diretório de dados do app: ${DISK_FULL}`, error: true },
    { text: `${DURATION_BOUNDS} 30000`, error: false },
  ]);
  assert.equal(await text(page, '#storage-status'), 'Falha ao salvar');
  assert.equal(await page.inputValue('#duration-minutes'), '7');
  assert.equal(await page.inputValue('#account'), '');
  assert.equal(await storedConfig(page), null);
  await page.close();
});

test('a refused restore lists only the storage issue and says "Falha ao salvar"', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  await failCommand(page, 'config_save', DISK_FULL);
  await page.click('#restore');
  await page.click('#restore-confirm-yes');
  await page.waitForFunction(() => document.getElementById('storage-status').textContent === 'Falha ao salvar');
  assert.deepEqual(await issues(page), [
    { text: `storage falha ao gravar config.json no diretório de dados do app: ${DISK_FULL}`, error: true },
  ]);
  await page.close();
});

test('changing the channel saves it at once; a refused write puts the select back', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  await page.selectOption('#updates-channel', 'beta');
  await page.waitForFunction(() => window.__host.config !== null);
  assert.equal((await storedConfig(page)).updates.channel, 'beta');
  await failCommand(page, 'config_save', DISK_FULL);
  await page.selectOption('#updates-channel', 'stable');
  await page.waitForFunction(() => document.getElementById('updates-channel').value === 'beta');
  assert.equal((await storedConfig(page)).updates.channel, 'beta');
  assert.equal(await text(page, '#storage-status'), 'config.json no diretório de dados do app');
  await page.close();
});

const checks = [
  ['stable', 'atualização liberada no canal stable · canal stable'],
  ['beta', 'atualização liberada no canal beta · canal beta'],
];

for (const [channel, expected] of checks) {
  test(`"Conferir agora" without a live session on ${channel} allows the update`, async () => {
    const seeded = defaultConfig();
    seeded.updates.channel = channel;
    const page = await openPanel(browser, { mode: 'browser', config: JSON.stringify(seeded) });
    await page.click('#updates-check');
    assert.equal(await text(page, '#updates-status'), expected);
    assert.equal(await page.$eval('#updates-status', (node) => node.classList.contains('error')), false);
    await page.close();
  });
}

test('"Conferir agora" with the live connected postpones the update in the error style', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  await page.click('[data-tab="conexao"]');
  await page.fill('#live-account', '@canal.teste');
  await page.click('#live-connect');
  await page.waitForFunction(() => window.__host.calls.some((call) => call.command === 'live_agent_send'));
  const line = JSON.stringify({ type: 'state', state: 'connected', account: 'canal.teste', sessionId: 's1', roomId: 'r1' });
  await page.evaluate((agentLine) => window.__VOXA_HOST__.emit('live:event', agentLine), line);
  await page.waitForFunction(() => document.getElementById('live-status').classList.contains('ok'));
  await page.click('[data-tab="geral"]');
  await page.click('#updates-check');
  assert.equal(await text(page, '#updates-status'), 'adiada: live conectada: atualização adiada até desconectar');
  assert.equal(await page.$eval('#updates-status', (node) => node.classList.contains('error')), true);
  await page.close();
});
