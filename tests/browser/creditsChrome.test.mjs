// The paid-mode chrome painted over the paid stage's markup and over the desktop stage's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

async function openHeld(path, entry) {
  const page = await browser.newPage(null);
  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'serviceWorker', { get: () => undefined }));
  await page.route(`**/js/${entry}`, (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.goto(`${browser.baseUrl}${path}`);
  return page;
}

async function paint(waiting) {
  const { applyCreditsChrome } = await import('/js/creditsChrome.mjs');
  applyCreditsChrome(document, waiting);
  const shown = (el) => Boolean(el) && getComputedStyle(el).display !== 'none';
  const byId = (id) => document.getElementById(id);
  return {
    topbar: document.querySelector('.topbar').classList.contains('credits'),
    note: byId('mode-note').textContent,
    hint: byId('hint').textContent,
    desktopOnly: ['mode-pill', 'live-pill', 'open-panel', 'again'].filter((id) => shown(byId(id))),
    testControls: shown(document.querySelector('.test-controls')),
    voteNow: shown(byId('vote-now')),
  };
}

test('the paid chrome follows whether a round runs', async (t) => {
  const cases = [
    ['paid stage, waiting', '/index.html', 'pixApp.mjs', true, { note: 'Aguardando o admin começar a sessão', voteNow: false }],
    ['paid stage, round running', '/index.html', 'pixApp.mjs', false, { note: 'Cada real é um voto · Pix', voteNow: true }],
    ['desktop markup, round running', '/desktop.html', 'desktopApp.mjs', false, { note: 'Cada real é um voto · Pix', voteNow: false }],
  ];
  for (const [name, path, entry, waiting, expected] of cases) {
    await t.test(name, async () => {
      const page = await openHeld(path, entry);
      assert.deepEqual(await page.evaluate(paint, waiting), {
        topbar: true,
        hint: '1 real = 1 voto · mínimo R$ 5',
        desktopOnly: [],
        testControls: false,
        ...expected,
      });
      await page.close();
    });
  }
});

test("the paid stage page carries no admin link and the dialog's close button stays out of the tab order", async () => {
  const page = await openHeld('/index.html', 'pixApp.mjs');
  const seen = await page.evaluate(() => ({
    adminLinks: document.querySelectorAll('a[href*="admin"]').length,
    closeTab: document.getElementById('close-vote').tabIndex,
    titleTab: document.getElementById('vote-modal-title').tabIndex,
    callout: [document.getElementById('vote-callout').hidden, document.getElementById('vote-callout').getAttribute('aria-live')],
    again: document.getElementById('again'),
  }));
  assert.deepEqual(seen, { adminLinks: 0, closeTab: -1, titleTab: -1, callout: [true, 'polite'], again: null });
  await page.close();
});
