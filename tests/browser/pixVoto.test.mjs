// The vote form at /voto against the real vote server and gateway simulator, with the operator's
// admin page starting the session and the stage at "/" following every payment.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openBrowser } from '../helpers/browser.mjs';
import { DESKTOP, PHONE, boardPoints, checkout, holdFramesAtText, serverScore, textOf, waitForText } from '../helpers/pixStack.mjs';
import { ADMIN, call, sim, startStack } from '../../server/tests/integration/harness.mjs';

const SHOTS = process.env.VOXA_SCREENSHOTS;
const VIEWPORTS = [
  ['desktop', DESKTOP],
  ['phone', PHONE],
];

async function openVoto(browser, stack, viewport) {
  const page = await browser.newPage(null, { viewport });
  await page.goto(`${stack.base}/voto`);
  await page.locator('#vote-form').waitFor();
  return page;
}

async function fillVoter(page, { name = 'Fulano de Tal', cpf = '12345678909' } = {}) {
  await page.locator('#voter-name').fill(name);
  await page.locator('#voter-cpf').fill('');
  await page.locator('#voter-cpf').pressSequentially(cpf);
}

describe('the vote form against the vote server', () => {
  let stack;
  let browser;
  let stage;
  before(async () => {
    stack = await startStack();
    browser = await openBrowser();
    // A journey stuck on a missing element fails within the test's own time.
    browser.context.setDefaultTimeout(20000);
  });
  after(async () => {
    await browser?.close();
    await stack?.close();
  });

  test('the operator signs in at /admin and starts a 3-minute session; the stage follows', async () => {
    stage = await browser.newPage(null, { viewport: { width: 430, height: 764 } });
    await stage.goto(`${stack.base}/`);
    await waitForText(stage, '#mode-note', 'Aguardando o admin começar a sessão');

    const admin = await browser.newPage(null, { viewport: DESKTOP });
    await admin.goto(`${stack.base}/admin`);
    await admin.locator('#email').fill(ADMIN.email);
    await admin.locator('#password').fill(ADMIN.password);
    await admin.getByRole('button', { name: 'Entrar' }).click();
    await admin.locator('#desk').waitFor();
    await admin.locator('#duration-chips [data-minutes="3"]').click();
    await admin.locator('#start-session').click();
    await waitForText(admin, '#mode-pill', 'No ar');
    const round = (await call(stack.base, 'GET', '/api/round')).json.round;
    assert.equal(round.durationMs, 180000);
    await waitForText(stage, '#mode-note', 'Cada real é um voto · Pix');
    assert.match(await textOf(stage, '#clock'), /^0[23]:\d\d$/);
    assert.deepEqual(admin.errors, []);
    await admin.close();
  });

  for (const [name, viewport] of VIEWPORTS) {
    test(`${name}: a viewer pays R$ 10 on 22 and both the form and the stage show it`, async (t) => {
      const page = await openVoto(browser, stack, viewport);
      const before = await boardPoints(stage, 'left');
      let paymentId;

      await t.test('22, R$ 10 and a masked CPF give the QR code and the copy-and-paste code', async () => {
        await page.locator('label.side-card.left').click();
        await page.getByRole('button', { name: 'R$ 10', exact: true }).click();
        await fillVoter(page);
        assert.equal(await page.locator('#voter-cpf').inputValue(), '123.456.789-09');
        const answer = page.waitForResponse((r) => r.url().endsWith('/api/votes') && r.request().method() === 'POST');
        await page.locator('#submit').click();
        paymentId = (await (await answer).json()).id;
        await page.locator('#pix').waitFor();
        assert.equal(await textOf(page, '#pix-title'), '10 votos na voxa 22');
        assert.ok(await page.locator('#pix-qr').evaluate((img) => img.decode().then(() => img.naturalWidth > 100)));
        assert.match(await page.locator('#pix-payload').inputValue(), /^000201/);
        assert.equal(await textOf(page, '#pix-status'), 'Aguardando pagamento…');
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth), 0);
        if (SHOTS && name === 'phone') await page.screenshot({ path: `${SHOTS}/voto-phone-pix.png`, fullPage: true });
      });

      await t.test(
        'the simulator pays: the stage shows the callout, the hand typing 22 and confirming, the left board up by 10',
        async () => {
          // A tab in the background gets no animation frames: the stage watches from the front, as on a screen.
          await stage.bringToFront();
          await sim.pay(stack, paymentId);
          await waitForText(stage, '#vote-callout', 'ful** votou no 22');
          await stage.waitForFunction(() => document.querySelector('#voxa-left .lcd .digits')?.textContent === '22');
          if (SHOTS && name === 'desktop') await stage.screenshot({ path: `${SHOTS}/stage-mid-vote.png` });
          await stage.waitForFunction(() => document.querySelector('#voxa-left .lcd strong')?.textContent === '+10 PONTOS');
          await waitForText(stage, '#board-left .pts', String(before + 10));
        },
      );

      await t.test('the form shows the censored callout', async () => {
        await waitForText(page, '#pix-status', 'ful** votou no 22');
        assert.equal(await page.locator('#pix').isVisible(), true);
      });

      if (SHOTS && name === 'desktop') {
        await t.test('picture: the stage mid-vote with its callout', async () => {
          const right = await boardPoints(stage, 'right');
          const vote = await checkout(stack, 'right', 7, { voterName: 'Joana Prado', voterCpf: '52998224725' });
          await sim.pay(stack, vote.id);
          const release = await holdFramesAtText(stage, '#voxa-right .lcd .digits', '13');
          await stage.screenshot({ path: `${SHOTS}/stage-mid-vote.png` });
          await release();
          await waitForText(stage, '#board-right .pts', String(right + 7));
        });
      }
      assert.deepEqual([page.errors, stage.errors], [[], []]);
      await page.close();
    });
  }

  test('the refusals a viewer can meet', async (t) => {
    const page = await openVoto(browser, stack, PHONE);
    const scoreBefore = await serverScore(stack);
    await page.locator('label.side-card.right').click();
    const submitAndReadError = async () => {
      await page.locator('#submit').click();
      await page.locator('#form-error').waitFor();
      return textOf(page, '#form-error');
    };

    await t.test('an invalid CPF is refused in the form, nothing sent', async () => {
      let sent = 0;
      page.on('request', (r) => {
        if (r.url().endsWith('/api/votes')) sent += 1;
      });
      await fillVoter(page, { cpf: '12345678900' });
      assert.equal(await submitAndReadError(), 'CPF inválido. Use 000.000.000-00');
      assert.equal(sent, 0);
    });

    await t.test('an amount below 5 snaps to 5 when committed', async () => {
      await page.locator('#reais').fill('3');
      assert.equal(await textOf(page, '#votes-hint'), 'Mínimo R$ 5');
      await page.locator('#reais').press('Tab');
      assert.equal(await page.locator('#reais').inputValue(), '5');
      assert.equal(await textOf(page, '#votes-hint'), 'R$ 5 = 5 votos');
    });

    const refusals = [
      ['a name of blanks', { name: '   ' }, null, 'informe o nome de quem vota'],
      ['an amount over the maximum', { reais: '1001' }, null, 'valor máximo R$ 1000; recebido 1001'],
      ['the gateway failing', {}, { failCharges: 3 }, 'não foi possível gerar o Pix agora; tente de novo em instantes'],
    ];
    for (const [label, { name = 'Fulano de Tal', reais = '5' }, gateway, expected] of refusals) {
      await t.test(`the server's refusal is shown in the form: ${label}`, async () => {
        if (gateway) await sim.configure(stack, gateway);
        await page.locator('#reais').fill(reais);
        await fillVoter(page, { name });
        assert.equal(await submitAndReadError(), expected);
        assert.equal(await page.locator('#submit').isEnabled(), true);
        assert.equal(await page.locator('#pix').isHidden(), true);
      });
    }
    assert.deepEqual(await serverScore(stack), scoreBefore);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/voto-phone-refused.png`, fullPage: true });
    assert.deepEqual(
      page.errors.filter((e) => !/status of (400|502)/.test(e)),
      [],
    );
    await page.close();
  });
});

describe('a viewer whose Pix is paid after the round ended', () => {
  let stack;
  let browser;
  before(async () => {
    stack = await startStack({ serverArgs: ['--pending-check-ms', '200'] });
    browser = await openBrowser();
    browser.context.setDefaultTimeout(20000);
  });
  after(async () => {
    await browser?.close();
    await stack?.close();
  });

  test('is told the money went back, and the simulator has the refund', async () => {
    const token = (await call(stack.base, 'POST', '/admin/login', { body: ADMIN })).json.token;
    await call(stack.base, 'POST', '/admin/round', {
      token,
      body: { leftLabel: '22', rightLabel: '13', durationMs: 180000, loop: false },
    });
    const page = await openVoto(browser, stack, PHONE);
    await page.locator('label.side-card.right').click();
    await page.getByRole('button', { name: 'R$ 10', exact: true }).click();
    await fillVoter(page);
    const answer = page.waitForResponse((r) => r.url().endsWith('/api/votes') && r.request().method() === 'POST');
    await page.locator('#submit').click();
    const paymentId = (await (await answer).json()).id;
    await page.locator('#pix').waitFor();
    await call(stack.base, 'POST', '/admin/round/close', { token });
    await sim.pay(stack, paymentId);
    await waitForText(page, '#pix-status', 'Pagamento recebido depois do fim da rodada: o valor foi devolvido.');
    const refunds = (await sim.call(stack, 'GET', '/_sim/refunds')).json.data;
    assert.deepEqual(
      refunds.map((r) => [r.externalReference, r.value]),
      [[paymentId, 10]],
    );
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/voto-phone-refunded.png`, fullPage: true });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
