// The admin page at /admin against the real vote server and gateway simulator: one operator's
// evening, from the gate through sessions, fake votes and the history, to a refused token.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openBrowser } from '../helpers/browser.mjs';
import { DESKTOP, PHONE, checkout, textOf, waitForText } from '../helpers/pixStack.mjs';
import { ADMIN, call, eventually, login, session, sim, startStack } from '../../server/tests/integration/harness.mjs';

const SHOTS = process.env.VOXA_SCREENSHOTS;
// The desk's buttons with no session to act on: only a new one can start.
const NOTHING_ON_AIR = {
  'start-session': 'Começar sessão',
  'continue-session': 'disabled',
  'restart-session': 'disabled',
  'close-round': 'disabled',
  'fake-votes': 'disabled',
};

describe('the admin desk against the vote server', () => {
  let stack;
  let token;
  let browser;
  let page;
  const adminRound = async () => (await call(stack.base, 'GET', '/admin/round', { token })).json;
  const rounds = async () => (await call(stack.base, 'GET', '/admin/rounds', { token })).json.rounds;
  const buttons = () =>
    page.evaluate(() =>
      Object.fromEntries(
        ['start-session', 'continue-session', 'restart-session', 'close-round', 'fake-votes'].map((id) => [
          id,
          document.getElementById(id).disabled ? 'disabled' : document.getElementById(id).textContent,
        ]),
      ),
    );
  const nextPolls = async (count) => {
    for (let i = 0; i < count; i += 1) {
      await page.waitForResponse((r) => new URL(r.url()).pathname === '/admin/round' && r.request().method() === 'GET');
    }
  };
  // The desk's totals once a poll has caught up with the server's score.
  const deskShowsServerScore = async () => {
    const { score } = await adminRound();
    const want = [score.left, score.right, score.nulo].map(String);
    await page.waitForFunction(
      (expected) => ['score-left', 'score-right', 'score-nulo'].every((id, i) => document.getElementById(id).textContent === expected[i]),
      want,
    );
    return score;
  };

  before(async () => {
    stack = await startStack();
    token = await login(stack.base);
    browser = await openBrowser();
    // A journey stuck on a missing element fails within the test's own time.
    browser.context.setDefaultTimeout(20000);
    page = await browser.newPage(null, { viewport: DESKTOP });
    await page.goto(`${stack.base}/admin`);
  });
  after(async () => {
    await browser?.close();
    await stack?.close();
  });

  test('the gate refuses a wrong password and opens the desk for the right one', async () => {
    await page.locator('#email').fill(ADMIN.email);
    await page.locator('#password').fill('uma senha que não é a dele');
    await page.getByRole('button', { name: 'Entrar' }).click();
    await waitForText(page, '#gate-error', 'E-mail ou senha recusados.');
    await page.locator('#password').fill(ADMIN.password);
    await page.getByRole('button', { name: 'Entrar' }).click();
    await page.locator('#desk').waitFor();
    assert.equal(await page.locator('#gate').isHidden(), true);
    assert.equal(await page.locator('#password').inputValue(), '');
    assert.equal(await textOf(page, '#session-history'), 'Nenhuma sessão ainda.');
    assert.deepEqual(await buttons(), NOTHING_ON_AIR);
  });

  test('a 3-minute session starts from its chip', async () => {
    await page.locator('#duration-chips [data-minutes="3"]').click();
    await page.locator('#start-session').click();
    await waitForText(page, '#mode-pill', 'No ar');
    assert.equal((await adminRound()).round.durationMs, 180000);
    assert.equal(await textOf(page, '#round-line'), 'Sessão no ar · 22 × 13');
    assert.match(await textOf(page, '#admin-clock'), /^0[23]:\d\d$/);
    assert.equal(await page.locator('#mode-pill').getAttribute('class'), 'pill live-on');
    assert.deepEqual(await buttons(), {
      'start-session': 'Aplicar duração',
      'continue-session': 'Continuar com os votos',
      'restart-session': 'Reiniciar sessão',
      'close-round': 'Encerrar sessão',
      'fake-votes': 'Votos fake',
    });
    await page.waitForFunction(() => document.querySelector('#session-history tr')?.cells.length === 7);
    const row = await page.locator('#session-history tr').first().locator('td').allTextContents();
    assert.deepEqual(row.slice(1), ['3 min', '0', '0', '0', '0', 'No ar']);
  });

  test('a chosen duration is kept through the polls until "Aplicar duração" sends it', async () => {
    await page.locator('#duration-chips [data-minutes="15"]').click();
    await nextPolls(2);
    assert.equal(await page.locator('#duration-minutes').inputValue(), '15');
    assert.deepEqual(await page.locator('#duration-chips .on').allTextContents(), ['15']);
    assert.equal((await adminRound()).round.durationMs, 180000);

    await page.locator('#start-session').click();
    await eventually(adminRound, (answer) => answer.round.durationMs === 900000);
    await page.waitForFunction(() => document.getElementById('admin-clock').textContent.startsWith('14:'));
    // With the draft sent, the input follows the server again.
    await call(stack.base, 'POST', '/admin/round/duration', { token, body: session(10) });
    await page.waitForFunction(() => document.getElementById('duration-minutes').value === '10');
    assert.deepEqual(await page.locator('#duration-chips .on').allTextContents(), ['10']);
  });

  test('the loop box switches looping on the running session', async () => {
    await page.locator('#loop-session').check();
    await eventually(adminRound, (answer) => answer.round.loop === true);
    await waitForText(page, '#round-line', 'Sessão no ar · 22 × 13 · loop');
  });

  test('"Votos fake" and paid votes reach the totals and the payments of the round', async () => {
    const paid = await checkout(stack, 'left', 12, { voterName: 'Maria Clara', voterCpf: '52998224725' });
    await sim.pay(stack, paid.id);
    await page.locator('#fake-votes').click();
    await eventually(adminRound, (answer) => answer.score.left + answer.score.right + answer.score.nulo >= 17);
    const score = await deskShowsServerScore();
    await page.locator('#fake-votes').click();
    await page.waitForFunction(() => document.querySelectorAll('#payments tr').length === 3);
    const rows = await page.locator('#payments tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
    const maria = rows.find((cells) => cells[1] === 'Maria Clara');
    assert.deepEqual(maria?.slice(2), ['22', '12', '12', 'confirmado']);
    assert.equal(rows.filter((cells) => cells[1] === 'Teste').length, 2);
    assert.equal(await textOf(page, '#payments-line'), 'Pix da sessão');
    assert.ok(score.left >= 12);
  });

  test('continuing opens a fresh session with the votes kept', async () => {
    const kept = await deskShowsServerScore();
    const { id } = (await adminRound()).round;
    await page.locator('#continue-session').click();
    await eventually(adminRound, (answer) => answer.round.id !== id);
    assert.deepEqual((await adminRound()).score, kept);
    assert.deepEqual(await deskShowsServerScore(), kept);
    await waitForText(page, '#mode-pill', 'No ar');
  });

  test('restarting opens a new session with no votes, selected in the history', async () => {
    const before = await rounds();
    await page.locator('#restart-session').click();
    await eventually(rounds, (list) => list.length === before.length + 1);
    await page.waitForFunction((count) => document.querySelectorAll('#session-history tr').length === count, before.length + 1);
    const firstRow = page.locator('#session-history tr').first();
    await page.waitForFunction(() => document.querySelector('#session-history tr')?.classList.contains('on'));
    assert.deepEqual((await firstRow.locator('td').allTextContents()).slice(2), ['0', '0', '0', '0', 'No ar']);
    await page.waitForFunction(() => document.querySelectorAll('#payments tr').length === 0);
    assert.deepEqual(await deskShowsServerScore(), { left: 0, right: 0, nulo: 0 });
  });

  test('closing ends the session and leaves nothing on air', async () => {
    await page.locator('#close-round').click();
    await waitForText(page, '#mode-pill', 'Aguardando');
    assert.equal((await adminRound()).round, null);
    assert.equal(await textOf(page, '#admin-clock'), '00:00');
    assert.equal(await textOf(page, '#round-line'), 'Nenhuma sessão no ar. O público espera você começar.');
    // A closed session is not offered for continuing: the server answers no round at all.
    assert.deepEqual(await buttons(), NOTHING_ON_AIR);
    await page.waitForFunction(() => document.querySelector('#session-history tr td:last-child')?.textContent === 'Encerrada');
  });

  test('a row picked in the history lists the payments of its session', async () => {
    const list = await rounds();
    const first = list.at(-1);
    const row = page.locator('#session-history tr').nth(list.length - 1);
    await row.click();
    assert.match(await row.getAttribute('class'), /\bon\b/);
    await page.waitForFunction(() => document.querySelectorAll('#payments tr').length === 3);
    const listed = (await call(stack.base, 'GET', `/admin/payments?roundId=${first.id}`, { token })).json.payments;
    assert.deepEqual(
      await page.locator('#payments tr td:nth-child(2)').allTextContents(),
      listed.map((p) => p.voterName),
    );
    assert.equal(await textOf(page, '#payments-line'), 'Pix da sessão');
    assert.equal((await row.locator('td').allTextContents())[1], '10 min');
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/admin-desk.png`, fullPage: true });
    await page.setViewportSize(PHONE);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth), 0);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/admin-desk-phone.png`, fullPage: true });
    await page.setViewportSize(DESKTOP);
  });

  test('a token the server no longer accepts sends the desk back to the gate', async () => {
    await page.evaluate(() => localStorage.setItem('voxa-admin-token', 'um-token-que-o-servidor-nao-conhece'));
    await waitForText(page, '#gate-error', 'Faça login de novo.');
    assert.equal(await page.locator('#desk').isHidden(), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('voxa-admin-token')), null);
    assert.deepEqual(
      page.errors.filter((e) => !/status of 401/.test(e)),
      [],
    );
  });
});

describe('the admin desk: late payments, signing out and the sign-in lockout', () => {
  let stack;
  let token;
  let browser;
  let page;
  before(async () => {
    stack = await startStack({ serverArgs: ['--pending-check-ms', '200', '--auto-refund', 'off', '--login-limit', '3'] });
    token = await login(stack.base);
    browser = await openBrowser();
    browser.context.setDefaultTimeout(20000);
    page = await browser.newPage(null, { viewport: DESKTOP });
    await page.goto(`${stack.base}/admin`);
  });
  after(async () => {
    await browser?.close();
    await stack?.close();
  });

  test('a payment made after its round ended waits as "a devolver" until "Devolver" sends it back', async () => {
    await page.evaluate((t) => localStorage.setItem('voxa-admin-token', t), token);
    await page.reload();
    await page.locator('#desk').waitFor();
    await call(stack.base, 'POST', '/admin/round', { token, body: session(7) });
    const vote = await checkout(stack, 'left', 7);
    await call(stack.base, 'POST', '/admin/round/close', { token });
    await sim.pay(stack, vote.id);
    await eventually(
      () => call(stack.base, 'GET', `/api/votes/${vote.id}`).then((a) => a.json.status),
      (s) => s === 'late',
    );
    // The payments of the closed session, picked in the history.
    await page.reload();
    await page.locator('#session-history tr').first().click();
    const status = page.locator('#payments tr td:last-child');
    await page.waitForFunction(() => document.querySelector('#payments tr td:last-child')?.textContent === 'a devolverDevolver');
    await status.getByRole('button', { name: 'Devolver' }).click();
    await page.waitForFunction(() => document.querySelector('#payments tr td:last-child')?.textContent === 'devolvido', null, {
      timeout: 10000,
    });
    assert.equal((await sim.call(stack, 'GET', '/_sim/refunds')).json.data.length, 1);
  });

  test('"Sair" ends the session on the server and shows the gate', async () => {
    const kept = await page.evaluate(() => localStorage.getItem('voxa-admin-token'));
    await page.getByRole('button', { name: 'Sair' }).click();
    await page.locator('#gate').waitFor();
    assert.equal(await page.locator('#desk').isHidden(), true);
    assert.equal(await page.locator('#gate-error').isHidden(), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('voxa-admin-token')), null);
    assert.equal((await call(stack.base, 'GET', '/admin/round', { token: kept })).status, 401);
  });

  test('too many attempts say how long to wait instead of blaming the password', async () => {
    // The limit is three per address; the test's own sign-in cleared the count.
    const signIn = async (password) => {
      await page.locator('#email').fill(ADMIN.email);
      await page.locator('#password').fill(password);
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/admin/login');
      await page.getByRole('button', { name: 'Entrar' }).click();
      return (await answered).status();
    };
    for (let i = 0; i < 3; i += 1) {
      assert.equal(await signIn('uma senha que não é a dele'), 401);
      await waitForText(page, '#gate-error', 'E-mail ou senha recusados.');
    }
    assert.equal(await signIn(ADMIN.password), 429);
    await waitForText(page, '#gate-error', 'Muitas tentativas; tente de novo em 5 min.');
    assert.equal(await page.locator('#desk').isHidden(), true);
  });
});
