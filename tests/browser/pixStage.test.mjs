// The paid stage at "/" against the real vote server and gateway simulator: rounds and paid votes
// arrive through the server's event stream and the stage's own Pix dialog.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openBrowser } from '../helpers/browser.mjs';
import { call, login, session, sim, startStack } from '../../server/tests/integration/harness.mjs';

const text = (page, selector) => page.locator(selector).first().textContent();
const boardPoints = (page, side) => text(page, `#board-${side} .pts`);

async function waitForText(page, selector, expected) {
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, expected]);
}

describe('paid stage against the vote server', () => {
  let stack;
  let token;
  let browser;
  before(async () => {
    stack = await startStack();
    token = await login(stack.base);
    browser = await openBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.close();
  });

  test('waits for the operator, then a Pix paid in its own dialog types 22 and scores 10 on the left', async () => {
    const page = await browser.newPage(null);
    await page.goto(`${stack.base}/`);
    await waitForText(page, '#mode-note', 'Aguardando o admin começar a sessão');
    assert.equal(await page.locator('#vote-now').isVisible(), false);

    const started = await call(stack.base, 'POST', '/admin/round', { token, body: session(3) });
    assert.equal(started.status, 200, started.text);
    await waitForText(page, '#mode-note', 'Cada real é um voto · Pix');
    await page.locator('#vote-now').waitFor({ state: 'visible' });
    // The dialog's form reads the round once when the page loads, so the viewer's page opens on air.
    await page.reload();
    await page.locator('#vote-now').click();
    await page.locator('#vote-modal label.side-card.left').click();
    await page.locator('#vote-modal').getByRole('button', { name: 'R$ 10', exact: true }).click();
    await page.locator('#voter-name').fill('Fulano de Tal');
    await page.locator('#voter-cpf').fill('12345678909');
    assert.equal(await page.locator('#voter-cpf').inputValue(), '123.456.789-09');
    await page.locator('#submit').click();
    await page.locator('#pix-qr').waitFor({ state: 'visible' });
    assert.match(await page.locator('#pix-payload').inputValue(), /^000201/);
    const paymentId = await page.evaluate(() => document.getElementById('vote-modal').dataset.pendingPix);
    assert.ok(paymentId);

    await sim.pay(stack, paymentId);
    await waitForText(page, '#vote-callout', 'ful** votou no 22');
    // The hand types 22 and confirms before the points land.
    await page.waitForFunction(() => document.querySelector('#voxa-left .lcd .digits')?.textContent === '22');
    await page.waitForFunction(() => document.querySelector('#voxa-left .lcd strong')?.textContent === '+10 PONTOS');
    await waitForText(page, '#board-left .pts', '10');
    assert.equal(await page.locator('#vote-modal').evaluate((dialog) => dialog.open), false);
    assert.equal(await page.locator('#voter-name').inputValue(), 'Fulano de Tal');

    // A reload mid-round restores clock and score from the round event, with no hand replay.
    await page.reload();
    await waitForText(page, '#board-left .pts', '10');
    assert.equal(await boardPoints(page, 'right'), '0');
    assert.match(await text(page, '#clock'), /^0[0-3]:\d\d$/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
