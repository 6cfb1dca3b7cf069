import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { openBrowser } from '../helpers/browser.mjs';

const REPO_ROOT = fileURLToPath(new URL('../..', import.meta.url));
const PAGE = '/tests/fixtures/config-store.html';

let browser;
before(async () => {
  browser = await openBrowser({ root: REPO_ROOT });
});
after(async () => {
  await browser?.close();
});

async function openWindow() {
  const page = await browser.newPage(PAGE);
  await page.evaluate(() => window.ready);
  return page;
}

const seen = (page) => page.evaluate(() => window.seen);
const waitForSeen = (page, count) => page.waitForFunction((n) => window.seen.length >= n, count, { timeout: 5000 });

test('two pages of one origin share the configuration through local storage', async () => {
  const first = await openWindow();
  const second = await openWindow();
  assert.equal(await first.evaluate(() => localStorage.getItem('voxa-plena:config')), null);

  const result = await first.evaluate(() => window.saveAccount('conta_um'));
  assert.equal(result.ok, true);
  await waitForSeen(second, 2);
  assert.deepEqual(await second.evaluate(() => window.store.get()), result.config);
  assert.deepEqual(await seen(second), ['', 'conta_um']);

  // The saving page notifies its listeners once; the browser never echoes a page's own write.
  await second.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  assert.deepEqual(await seen(first), ['', 'conta_um']);

  // A reset removes the text; the other page hears a storage event without a value.
  const reset = await second.evaluate(() => window.store.reset());
  assert.equal(reset.ok, true);
  await waitForSeen(first, 3);
  assert.deepEqual(await seen(first), ['', 'conta_um', '']);
  assert.deepEqual(await first.evaluate(() => window.store.get()), await first.evaluate(() => window.defaultConfig()));

  // A page opened later loads what was saved last.
  await first.evaluate(() => window.saveAccount('conta_dois'));
  const third = await openWindow();
  assert.equal(await third.evaluate(() => window.store.get().account), 'conta_dois');
  assert.equal(await third.evaluate(() => localStorage.getItem('voxa-plena:config').split('\n')[2]), '  "account": "conta_dois",');

  for (const page of [first, second, third]) assert.deepEqual(page.errors, []);
});
