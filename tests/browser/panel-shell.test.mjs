import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { issues, openPanel, storedConfig, text } from '../helpers/panelPage.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const TABS = ['geral', 'conexao', 'presentes', 'voxas', 'audio', 'registro'];

async function visibleSections(page) {
  return page.$$eval('section[data-panel]', (sections) => sections.filter((s) => !s.hidden).map((s) => s.dataset.panel));
}

async function selectedTabs(page) {
  return page.$$eval('[data-tab]', (buttons) =>
    buttons.filter((b) => b.getAttribute('aria-selected') === 'true').map((b) => b.dataset.tab),
  );
}

test('the page opens on the General tab with the six tabs in bar order', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  assert.equal(await page.title(), 'Painel — Voxa Plena');
  assert.deepEqual(await page.$$eval('[data-tab]', (b) => b.map((x) => [x.dataset.tab, x.textContent])), [
    ['geral', 'Geral'],
    ['conexao', 'Conexão'],
    ['presentes', 'Presentes'],
    ['voxas', 'Voxas'],
    ['audio', 'Áudio'],
    ['registro', 'Registro'],
  ]);
  assert.deepEqual(await visibleSections(page), ['geral']);
  assert.deepEqual(await selectedTabs(page), ['geral']);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('clicking any tab shows exactly its section, whatever was shown before', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  for (const tab of [...TABS].reverse().concat(['presentes', 'presentes'])) {
    await page.click(`[data-tab="${tab}"]`);
    assert.deepEqual(await visibleSections(page), [tab]);
    assert.deepEqual(await selectedTabs(page), [tab]);
  }
  await page.close();
});

test('in the browser demonstration the storage pill names the local storage key', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  assert.equal(await text(page, '#storage-status'), 'localStorage["voxa-plena:config"]');
  await page.close();
});

test('in the desktop app the storage pill names the configuration file', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  assert.equal(await text(page, '#storage-status'), 'config.json no diretório de dados do app');
  assert.deepEqual(await issues(page), []);
  await page.close();
});

test('an unreadable config.json lists the recovery issue marked as an error and every tab shows the defaults', async () => {
  const page = await openPanel(browser, { mode: 'desktop', config: '{"round": ' });
  assert.deepEqual(await issues(page), [
    {
      text: 'config arquivo de configuração ilegível; recuperado dos padrões. Conteúdo recebido: {"round": ',
      error: true,
    },
  ]);
  assert.equal(await page.inputValue('#duration-minutes'), '7');
  assert.equal(await page.inputValue('#voxa-left-label'), 'Azul');
  assert.equal(await page.inputValue('#audio-volume'), '80');
  await page.close();
});

test('repairs found while loading are listed without the error mark', async () => {
  const page = await openPanel(browser, { mode: 'desktop', config: JSON.stringify({ version: 1, round: { durationMs: 5 } }) });
  assert.deepEqual(await issues(page), [
    {
      text: 'round.durationMs esperado inteiro entre 60000 e 3600000; recebido 5',
      error: false,
    },
  ]);
  await page.close();
});

test('the issue list shows a missing field as config, marks errors and empties on an empty list', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  const shown = await page.evaluate(async () => {
    const { createPanelShell } = await import('./js/panelShell.mjs');
    const shell = createPanelShell();
    const read = () =>
      [...document.querySelectorAll('#issues li')].map((li) => [li.className, li.querySelector('.field').textContent, li.textContent]);
    shell.showIssues([{ message: 'sem campo' }, { field: 'storage', message: 'falhou <b>x</b>', error: true }]);
    const first = read();
    shell.showIssues([]);
    const emptied = read();
    shell.showIssues([{ field: 'a', message: 'b' }]);
    shell.showIssues(undefined);
    return { first, emptied, missing: read() };
  });
  assert.deepEqual(shown, {
    first: [
      ['', 'config', 'config sem campo'],
      ['error', 'storage', 'storage falhou <b>x</b>'],
    ],
    emptied: [],
    missing: [],
  });
  await page.close();
});

test('refreshers run in registration order with the document', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  const calls = await page.evaluate(async () => {
    const { createPanelShell } = await import('./js/panelShell.mjs');
    const shell = createPanelShell();
    const events = [];
    shell.registerRefresh((doc) => events.push(['first', doc.n]));
    shell.registerRefresh((doc) => events.push(['second', doc.n]));
    shell.refresh({ n: 1 });
    shell.refresh({ n: 2 });
    return events;
  });
  assert.deepEqual(calls, [
    ['first', 1],
    ['second', 1],
    ['first', 2],
    ['second', 2],
  ]);
  await page.close();
});

test('typing in the General tab and then saving on the Voting machines tab discards the typed values', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  await page.fill('#duration-minutes', '12');
  await page.fill('#account', 'digitado');
  await page.click('[data-tab="voxas"]');
  await page.fill('#voxa-left-label', 'Time A');
  await page.click('#voxas-save');
  await page.waitForFunction(() => document.getElementById('voxas-status').textContent.startsWith('identidade salva'));
  assert.equal(await page.inputValue('#duration-minutes'), '7');
  assert.equal(await page.inputValue('#account'), '');
  const stored = await storedConfig(page, 'browser');
  assert.equal(stored.urns.left.label, 'Time A');
  assert.equal(stored.round.durationMs, 420000);
  await page.close();
});

test('a document saved by another window refills the tabs', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  await page.evaluate(() => {
    const doc = JSON.parse(window.__host.config ?? 'null') ?? {};
    const next = JSON.stringify({
      ...doc,
      version: 1,
      round: { durationMs: 600000, winnerExposureMs: 9000, autoStart: false, autoRestart: true },
      audio: { muted: true, volume: 0.25, sounds: [] },
    });
    window.__host.config = next;
    return window.__VOXA_HOST__.emit('config:changed', next);
  });
  await page.waitForFunction(() => document.getElementById('duration-minutes').value === '10');
  assert.equal(await page.inputValue('#winner-seconds'), '9');
  assert.equal(await page.isChecked('#auto-restart'), true);
  assert.equal(await page.inputValue('#audio-volume'), '25');
  assert.equal(await page.isChecked('#audio-muted'), true);
  await page.close();
});
