// The paid stage at "/" against the real vote server and gateway simulator: rounds and paid votes
// arrive through the server's event stream and the stage's own Pix dialog.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openBrowser } from '../helpers/browser.mjs';
import {
  DESKTOP,
  PHONE,
  boardPoints,
  checkout,
  holdFramesAtText,
  phasesOverFrames,
  serverScore,
  textOf,
  waitForText,
  watchStream,
  webhooksDelivered,
} from '../helpers/pixStack.mjs';
import { call, eventually, login, session, sim, startStack } from '../../server/tests/integration/harness.mjs';

const SHOTS = process.env.VOXA_SCREENSHOTS;

// The clock the stage should show for the server's remaining time, give or take a second or two.
async function clockNearServer(page, stack) {
  const { remainingMs } = (await call(stack.base, 'GET', '/api/round')).json;
  const [min, sec] = (await textOf(page, '#clock')).split(':').map(Number);
  return Math.abs(min * 60 + sec - Math.ceil(remainingMs / 1000)) <= 2;
}

describe('paid stage against the vote server', () => {
  let stack;
  let token;
  let browser;
  before(async () => {
    stack = await startStack({ serverArgs: ['--pending-check-ms', '300'] });
    token = await login(stack.base);
    browser = await openBrowser();
    // A journey stuck on a missing element fails within the test's own time.
    browser.context.setDefaultTimeout(20000);
  });
  after(async () => {
    await browser?.close();
    await stack?.close();
  });

  test('a viewer who opened the stage before the session votes in its dialog; the hand types 22 and scores 10', async (t) => {
    const page = await browser.newPage(null, { viewport: PHONE });
    await page.goto(`${stack.base}/`);
    const dialog = page.locator('#vote-modal');

    await t.test('before the session the stage waits and its sheet says no round is open', async () => {
      await waitForText(page, '#mode-note', 'Aguardando o admin começar a sessão');
      await waitForText(page, '#round-status', 'Nenhuma rodada aberta. Volte daqui a pouco.');
      assert.equal(await page.locator('#vote-now').isVisible(), false);
    });

    await t.test('the scaled stage leaves the page exactly as wide as the phone', async () => {
      const widths = await page.evaluate(() => [
        document.documentElement.scrollWidth,
        Math.round(document.getElementById('stage').getBoundingClientRect().width),
      ]);
      assert.deepEqual(widths, [PHONE.width, PHONE.width]);
    });

    await t.test("the session's round event opens the sheet without a reload", async () => {
      const started = await call(stack.base, 'POST', '/admin/round', { token, body: session(3) });
      assert.equal(started.status, 200, started.text);
      await waitForText(page, '#mode-note', 'Cada real é um voto · Pix');
      await waitForText(page, '#round-status', 'Rodada no ar · 22 × 13');
      await page.locator('#vote-now').waitFor({ state: 'visible' });
    });

    await t.test('a nulo payment adds to "Nulos" at once, with no hand; its duplicate webhook counts once', async () => {
      await sim.configure(stack, { duplicateWebhooks: true });
      const vote = await checkout(stack, 'nulo', 5);
      const charge = await sim.pay(stack, vote.id);
      await waitForText(page, '#vote-callout', 'ful** votou nulo');
      assert.equal(await page.locator('#vote-callout').getAttribute('class'), 'vote-callout nulo');
      await waitForText(page, '#total-nulo', '5');
      assert.deepEqual(await phasesOverFrames(page, 30), ['idle']);
      await webhooksDelivered(stack, charge.id, 2);
      await sim.configure(stack, { duplicateWebhooks: false });
      assert.deepEqual(await serverScore(stack), { left: 0, right: 0, nulo: 5 });
      assert.equal(await textOf(page, '#total-nulo'), '5');
    });

    await t.test('opening the dialog reads the round again', async () => {
      await page.locator('#vote-now').click();
      assert.equal(await dialog.evaluate((d) => d.open), true);
      await waitForText(page, '#score-nulo', '5 votos');
      await page.locator('#vote-modal #vote-form').waitFor();
    });

    let paymentId;
    await t.test('22, R$ 10 and a masked CPF give the QR code and the copy-and-paste code', async () => {
      await page.locator('#vote-modal label.side-card.left').click();
      await dialog.getByRole('button', { name: 'R$ 10', exact: true }).click();
      await page.locator('#voter-name').fill('Fulano de Tal');
      await page.locator('#voter-cpf').pressSequentially('12345678909');
      assert.equal(await page.locator('#voter-cpf').inputValue(), '123.456.789-09');
      await page.locator('#submit').click();
      await page.locator('#pix-qr').waitFor({ state: 'visible' });
      assert.equal(await textOf(page, '#pix-title'), '10 votos na voxa 22');
      assert.ok(await page.locator('#pix-qr').evaluate((img) => img.decode().then(() => img.naturalWidth > 100)));
      assert.match(await page.locator('#pix-payload').inputValue(), /^000201/);
      paymentId = await dialog.evaluate((d) => d.dataset.pendingPix);
      assert.ok(paymentId);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/stage-dialog-phone.png` });
    });

    await t.test('once paid the dialog closes by itself, fields kept, and the hand types 22 and confirms', async () => {
      await sim.pay(stack, paymentId);
      await waitForText(page, '#vote-callout', 'ful** votou no 22');
      await page.waitForFunction(() => !document.getElementById('vote-modal').open);
      await page.waitForFunction(() => document.querySelector('#voxa-left .lcd .digits')?.textContent === '22');
      await page.waitForFunction(() => document.querySelector('#voxa-left .lcd strong')?.textContent === '+10 PONTOS');
      await waitForText(page, '#board-left .pts', '10');
      assert.deepEqual(
        [await textOf(page, '#board-left .gift-count'), await textOf(page, '#board-right .gift-count')],
        ['10 votos · Pix', '0 votos · Pix'],
      );
      const sheet = await page.evaluate(() => ({
        pending: document.getElementById('vote-modal').dataset.pendingPix ?? null,
        formShown: !document.getElementById('vote-form').hidden,
        fields: ['reais', 'voter-name', 'voter-cpf'].map((id) => document.getElementById(id).value),
        side: document.querySelector('#vote-modal input[name="voxa"]:checked')?.value,
      }));
      assert.deepEqual(sheet, { pending: null, formShown: true, fields: ['10', 'Fulano de Tal', '123.456.789-09'], side: 'left' });
    });

    await t.test('a reload mid-round shows the clock and score with no hand replay', async () => {
      await page.reload();
      await waitForText(page, '#board-left .pts', '10');
      assert.deepEqual(await phasesOverFrames(page), ['idle']);
      assert.equal(await boardPoints(page, 'right'), 0);
      assert.equal(await textOf(page, '#total-nulo'), '5');
      assert.ok(await clockNearServer(page, stack), await textOf(page, '#clock'));
    });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a round event that comes while hands type queued votes never credits them again', async (t) => {
    const disruptions = [
      ['the operator applies a new duration', () => call(stack.base, 'POST', '/admin/round/duration', { token, body: session(4) })],
      [
        'the stream drops with the server and reconnects',
        async () => {
          await stack.stopServer();
          await stack.startServer();
        },
      ],
    ];
    for (const [name, disrupt] of disruptions) {
      await t.test(name, async () => {
        await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(3) });
        const page = await browser.newPage(null, { viewport: DESKTOP });
        await watchStream(page);
        await page.goto(`${stack.base}/`);
        await waitForText(page, '#mode-note', 'Cada real é um voto · Pix');
        const big = await checkout(stack, 'right', 40);
        await sim.pay(stack, big.id);
        await waitForText(page, '#board-right .pts', '40');

        const small = [];
        for (let i = 0; i < 3; i += 1) small.push(await checkout(stack, 'left', 10));
        await Promise.all(small.map((vote) => sim.pay(stack, vote.id)));
        // The frames stop on the first vote's first digit: the hand is typing and the rest wait.
        const release = await holdFramesAtText(page, '#voxa-left .lcd .digits', '2');
        await eventually(
          () => serverScore(stack),
          (score) => score.left === 30,
        );
        const votesSeen = () => window.streamSeen.messages.filter((m) => m.type === 'vote').length === 4;
        await page.waitForFunction(votesSeen, null, { polling: 50 });
        const seenBefore = await page.evaluate(() => window.streamSeen.messages.length);
        assert.equal(await boardPoints(page, 'left'), 0);

        await disrupt();
        await page.waitForFunction((count) => window.streamSeen.messages.slice(count).some((m) => m.type === 'round'), seenBefore, {
          polling: 50,
        });
        await release();
        await page.waitForFunction(
          () => [...document.querySelectorAll('.voxa[data-phase]')].every((v) => v.dataset.phase === 'idle'),
          null,
          {
            polling: 50,
          },
        );
        const server = await serverScore(stack);
        assert.deepEqual(server, { left: 30, right: 40, nulo: 0 });
        assert.deepEqual([await boardPoints(page, 'left'), await boardPoints(page, 'right')], [server.left, server.right]);

        const closed = await call(stack.base, 'POST', '/admin/round/close', { token });
        assert.equal(closed.status, 200, closed.text);
        await page.locator('#winner-veil:not(.hidden)').waitFor();
        assert.deepEqual([await textOf(page, '#winner-title'), await textOf(page, '#winner-score')], ['13 venceu', '30 × 40']);
        assert.deepEqual(
          page.errors.filter((e) => !/ERR_CONNECTION_REFUSED|EventSource|net::/.test(e)),
          [],
        );
        await page.close();
      });
    }
  });

  test('a server stopped and started again mid-round resynchronises the stage through the stream', async () => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(3) });
    const page = await browser.newPage(null, { viewport: DESKTOP });
    await page.goto(`${stack.base}/`);
    await waitForText(page, '#mode-note', 'Cada real é um voto · Pix');
    await page.evaluate(() => {
      window.samePage = true;
    });
    const missed = await checkout(stack, 'right', 7);

    await stack.stopServer();
    await sim.pay(stack, missed.id);
    await stack.startServer();

    // The payment paid while the server was down is confirmed after it comes back, and the stage,
    // still the same page, gets it from its reconnected stream.
    await waitForText(page, '#board-right .pts', '7', 30000);
    assert.equal(await page.evaluate(() => window.samePage), true);
    assert.deepEqual(await serverScore(stack), { left: 0, right: 7, nulo: 0 });
    assert.ok(await clockNearServer(page, stack), await textOf(page, '#clock'));
    const after = await checkout(stack, 'left', 6);
    await sim.pay(stack, after.id);
    await waitForText(page, '#board-left .pts', '6');
    // Errors the browser logs about the stream while the server was away are expected.
    assert.deepEqual(
      page.errors.filter((e) => !/ERR_CONNECTION_REFUSED|EventSource|net::/.test(e)),
      [],
    );
    await page.close();
  });
});
