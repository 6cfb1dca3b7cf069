// The vote form written once for the vote page and the stage's dialog, in real Chromium: both
// pages get the same sheet, and every minimum they show is the one the vote server enforces.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { serverVotePrice } from '../helpers/votePrice.mjs';

const { kMinReais } = serverVotePrice();
const OPEN_ROUND = {
  round: { id: 'r1', startedAt: Date.now(), durationMs: 420000 },
  remainingMs: 400000,
  score: { left: 1, right: 2, nulo: 0 },
};

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

async function openPage(path) {
  const page = await browser.newPage(null);
  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'serviceWorker', { get: () => undefined }));
  await page.route('**/api/round', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(OPEN_ROUND) }),
  );
  // The stage's event stream stays silent: this file looks at the sheet only.
  await page.route('**/api/events', (route) =>
    route.fulfill({ status: 200, headers: { 'content-type': 'text/event-stream' }, body: 'retry: 600000\n\n' }),
  );
  await page.goto(`${browser.baseUrl}${path}`);
  await page.locator('#vote-form').waitFor({ state: 'attached' });
  return page;
}

// Elements, attributes and texts of the sheet, without whitespace between tags.
function sheetOutline() {
  const walk = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return node.textContent.trim() === '' ? null : node.textContent.trim();
    if (node.nodeType !== Node.ELEMENT_NODE) return null;
    const attributes = [...node.attributes].map((a) => `${a.name}=${a.value}`).sort();
    return [node.tagName.toLowerCase(), attributes, [...node.childNodes].map(walk).filter((kid) => kid !== null)];
  };
  return ['vote-form', 'pix'].map((id) => walk(document.getElementById(id)));
}

// The sheet with the vote page's side captions taken out.
const withoutCaptions = (outline) =>
  JSON.parse(
    JSON.stringify(outline, (key, value) =>
      Array.isArray(value) ? value.filter((kid) => !(Array.isArray(kid) && kid[0] === 'small')) : value,
    ),
  );

test('the vote page and the stage carry one sheet; only the vote page captions its sides', async () => {
  const voto = await openPage('/voto.html');
  const stage = await openPage('/index.html');
  const [votoSheet, stageSheet] = [await voto.evaluate(sheetOutline), await stage.evaluate(sheetOutline)];
  assert.deepEqual(withoutCaptions(votoSheet), stageSheet);
  assert.deepEqual(await voto.locator('.side-caption').allTextContents(), ['Voxa 22', 'Voxa 13', 'Voto em branco']);
  assert.equal(await stage.locator('.side-caption').count(), 0);
  // One of each id on each page: the placeholder was replaced, not filled beside a copy.
  for (const page of [voto, stage]) {
    assert.deepEqual(
      await page.evaluate(() => ['vote-form', 'pix', 'reais', 'chips', 'submit'].map((id) => document.querySelectorAll(`#${id}`).length)),
      [1, 1, 1, 1, 1],
    );
    assert.equal(await page.locator('[data-vote-sheet]').count(), 0);
    assert.deepEqual(page.errors, []);
  }
  await voto.close();
  await stage.close();
});

test('every minimum the pages show is the vote server’s', async (t) => {
  const cases = [
    ['vote page', '/voto.html', '.foot', `Ver a voxa · mínimo R$ ${kMinReais} · 1 real = 1 voto`],
    ['stage', '/index.html', '#hint', `1 real = 1 voto · mínimo R$ ${kMinReais}`],
  ];
  for (const [name, path, lineSelector, line] of cases) {
    await t.test(name, async () => {
      const page = await openPage(path);
      assert.equal(await page.locator(lineSelector).textContent(), line);
      const amount = page.locator('#reais');
      assert.equal(await amount.getAttribute('min'), String(kMinReais));
      // Typed as the viewer types it; on the stage the sheet sits in a closed dialog.
      const type = (text) =>
        amount.evaluate((input, value) => {
          input.value = value;
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }, text);
      await type(String(kMinReais - 1));
      assert.equal(await page.locator('#votes-hint').textContent(), `Mínimo R$ ${kMinReais}`);
      // The browser's own check holds the same floor.
      assert.equal(await amount.evaluate((input) => input.validity.rangeUnderflow), true);
      await type(String(kMinReais));
      assert.equal(await amount.evaluate((input) => input.validity.rangeUnderflow), false);
      await page.close();
    });
  }
});

test('resetting the form brings the amount back to its starting 10 reais', async () => {
  const page = await openPage('/voto.html');
  await page.locator('#vote-form').waitFor();
  await page.getByRole('button', { name: 'R$ 50' }).click();
  assert.equal(await page.locator('#reais').inputValue(), '50');
  await page.locator('#vote-form').evaluate((form) => form.reset());
  assert.equal(await page.locator('#reais').inputValue(), '10');
  await page.close();
});
