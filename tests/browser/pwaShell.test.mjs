// The web-app shell in real Chromium: the pass-through service worker and its registration.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { openBrowser } from '../helpers/browser.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const registrations = (page) => page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length);

test('inside the desktop host the pages register no service worker', async () => {
  const page = await browser.newPage(null);
  await page.addInitScript(() => {
    globalThis.__VOXA_HOST__ = Object.freeze({ invoke: async () => null });
  });
  await page.goto(`${browser.baseUrl}/admin.html`);
  const answer = await page.evaluate(async () => (await import('/js/pwa.mjs')).registerPwa());
  assert.equal(answer, false);
  assert.equal(await registrations(page), 0);
  await page.close();
});

test('in a browser the worker takes the page over and passes every request to the network', async (t) => {
  const page = await browser.newPage('/admin.html');
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });

  await t.test('the registered worker is /sw.js for the whole site', async () => {
    const seen = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      return { script: new URL(registration.active.scriptURL).pathname, scope: new URL(registration.scope).pathname };
    });
    assert.deepEqual(seen, { script: '/sw.js', scope: '/' });
  });

  await t.test('a request goes through the worker and comes back unchanged', async () => {
    const seen = await page.evaluate(async () => {
      const response = await fetch('/manifest.webmanifest?probe=1', { cache: 'no-store' });
      const text = await response.text();
      const timing = performance.getEntriesByName(response.url).at(-1);
      return { status: response.status, text, viaWorker: timing.workerStart > 0 };
    });
    const onDisk = await readFile(new URL('../../web/manifest.webmanifest', import.meta.url), 'utf8');
    assert.deepEqual(seen, { status: 200, text: onDisk, viaWorker: true });
  });

  await t.test('a network failure fails the request and nothing is cached', async () => {
    const seen = await page.evaluate(async () => {
      let failure = null;
      try {
        await fetch('http://127.0.0.1:9/fora-do-ar');
      } catch (error) {
        failure = error.name;
      }
      return { failure, caches: await caches.keys() };
    });
    assert.deepEqual(seen, { failure: 'TypeError', caches: [] });
  });
  await page.close();
});
