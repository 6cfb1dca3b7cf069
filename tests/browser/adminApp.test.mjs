// The admin page in real Chromium. A responder in this file stands in for the vote server's
// administration requests, keeping just enough of a session to answer them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';

const SCREENSHOT = process.env.VOXA_SCREENSHOTS ? `${process.env.VOXA_SCREENSHOTS}/admin-desk.png` : null;
const EMAIL = 'operador@voxa.test';
const PASSWORD = 'senha-certa';
const T0 = Date.UTC(2026, 11, 15, 20, 30);

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

function createServer({ rounds = [], payments = [] } = {}) {
  const state = {
    token: 'tok-1',
    round: null,
    remainingMs: 0,
    score: { left: 0, right: 0, nulo: 0 },
    rounds,
    payments,
    refuse: {},
    posts: [],
    roundReads: 0,
    paymentQueries: [],
  };
  const start = (body) => {
    const id = `r${state.rounds.length + 1}`;
    state.round = { id, durationMs: body.durationMs, loop: body.loop };
    state.remainingMs = body.durationMs - 1000;
    state.score = { left: 0, right: 0, nulo: 0 };
    state.rounds.unshift({
      id,
      status: 'open',
      startedAt: T0,
      durationMs: body.durationMs,
      remainingMs: state.remainingMs,
      score: state.score,
      amountCents: 0,
    });
  };
  const actions = {
    '/admin/round': start,
    '/admin/round/restart': start,
    '/admin/round/duration': (body) => {
      state.round.durationMs = body.durationMs;
    },
    '/admin/round/continue': (body) => {
      state.round.durationMs = body.durationMs;
      state.remainingMs = body.durationMs;
    },
    '/admin/round/loop': (body) => {
      state.round.loop = body.loop;
    },
    '/admin/round/fake-vote': () => {
      state.score.left += 5;
    },
    '/admin/round/close': () => {
      state.remainingMs = 0;
      state.rounds[0].status = 'closed';
      state.rounds[0].remainingMs = 0;
    },
  };
  async function handle(route) {
    const request = route.request();
    const url = new URL(request.url());
    const json = (status, body) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
    if (url.pathname === '/admin/login') {
      const { email, password } = request.postDataJSON();
      return email === EMAIL && password === PASSWORD ? json(200, { token: state.token }) : json(401, { error: 'credenciais' });
    }
    if (request.headers().authorization !== `Bearer ${state.token}`) return json(401, { error: 'token' });
    if (request.method() === 'POST') {
      const raw = request.postData();
      state.posts.push([url.pathname, raw === null ? null : JSON.parse(raw)]);
      if (state.refuse[url.pathname]) return json(409, { error: state.refuse[url.pathname] });
      actions[url.pathname](raw === null ? null : JSON.parse(raw));
      return json(200, { ok: true });
    }
    if (url.pathname === '/admin/round') {
      state.roundReads += 1;
      return json(200, { round: state.round, remainingMs: state.remainingMs, score: state.score });
    }
    if (url.pathname === '/admin/rounds') return json(200, { rounds: state.rounds });
    if (url.pathname === '/admin/payments') {
      const roundId = url.searchParams.get('roundId');
      state.paymentQueries.push(roundId);
      return json(200, { payments: state.payments.filter((p) => roundId === null || p.roundId === roundId) });
    }
    return json(404, { error: 'não encontrado' });
  }
  return { state, handle };
}

async function openAdmin(server, { viewport = { width: 1100, height: 900 } } = {}) {
  const page = await browser.newPage(null, { viewport });
  // A service worker's own fetches would pass the responder by.
  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'serviceWorker', { get: () => undefined }));
  await page.route('**/admin/**', server.handle);
  await page.goto(`${browser.baseUrl}/admin.html`);
  return page;
}

const text = (page, id) => page.locator(`#${id}`).textContent();

// Waits until the desk has read the round `count` more times.
async function waitForPolls(page, server, count) {
  const reads = server.state.roundReads;
  const deadline = Date.now() + 10000;
  while (server.state.roundReads < reads + count) {
    if (Date.now() > deadline) throw new Error('o painel parou de ler a rodada');
    await page.waitForTimeout(100);
  }
}

// The desk's visible state in one record.
function readDesk() {
  const el = (id) => document.getElementById(id);
  return {
    pill: `${el('mode-pill').textContent} ${el('mode-pill').className}`,
    scores: ['score-left', 'score-right', 'score-nulo'].map((id) => el(id).textContent),
    clock: el('admin-clock').textContent,
    line: el('round-line').textContent,
    main: el('start-session').textContent,
    enabled: ['start-session', 'continue-session', 'restart-session', 'close-round', 'fake-votes'].filter((id) => !el(id).disabled),
    minutes: el('duration-minutes').value,
    chipsOn: [...document.querySelectorAll('#duration-chips .on')].map((chip) => chip.dataset.minutes),
    loop: el('loop-session').checked,
  };
}

async function signIn(page, password = PASSWORD) {
  await page.locator('#email').fill(EMAIL);
  await page.locator('#password').fill(password);
  await page.getByRole('button', { name: 'Entrar' }).click();
}

// Polls the responder's record from the test side, a tenth of a second at a time.
async function until(page, condition, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('the responder never saw the expected requests');
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          setTimeout(resolve, 100);
        }),
    );
  }
}
// Clicks an action and waits until the desk was entered again: its last step reloads the payments.
async function act(page, server, selector) {
  const loads = server.state.paymentQueries.length;
  await page.locator(selector).click();
  await until(page, () => server.state.paymentQueries.length > loads);
}

test('the operator signs in and runs a session from the desk', async (t) => {
  const server = createServer();
  const page = await openAdmin(server);
  const desk = () => page.evaluate(readDesk);

  await t.test('wrong credentials stay on the gate', async () => {
    await signIn(page, 'senha-errada');
    await page.locator('#gate-error').waitFor();
    assert.equal(await text(page, 'gate-error'), 'E-mail ou senha recusados.');
    assert.equal(await page.locator('#desk').isHidden(), true);
  });

  await t.test('signing in opens an idle desk and keeps the token', async () => {
    await signIn(page);
    await page.locator('#desk').waitFor();
    assert.deepEqual(await desk(), {
      pill: 'Aguardando pill off',
      scores: ['0', '0', '0'],
      clock: '00:00',
      line: 'Nenhuma sessão no ar. O público espera você começar.',
      main: 'Começar sessão',
      enabled: ['start-session'],
      minutes: '7',
      chipsOn: ['7'],
      loop: false,
    });
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('voxa-admin-token'), document.getElementById('password').value]), [
      'tok-1',
      '',
    ]);
    assert.equal(await page.locator('#gate').isHidden(), true);
    await page.waitForFunction(() => document.querySelector('#session-history td')?.textContent === 'Nenhuma sessão ainda.');
    assert.equal(await page.locator('#session-history td').getAttribute('colspan'), '7');
    assert.equal(await text(page, 'payments-line'), 'Pix da rodada');
  });

  await t.test('a chip picks the duration and "Começar sessão" starts it', async () => {
    await page.locator('#duration-chips [data-minutes="3"]').click();
    await act(page, server, '#start-session');
    assert.deepEqual(server.state.posts, [['/admin/round', { leftLabel: '22', rightLabel: '13', durationMs: 180000, loop: false }]]);
    assert.deepEqual(await desk(), {
      pill: 'No ar pill live-on',
      scores: ['0', '0', '0'],
      clock: '02:59',
      line: 'Sessão no ar · 22 × 13',
      main: 'Aplicar duração',
      enabled: ['start-session', 'continue-session', 'restart-session', 'close-round', 'fake-votes'],
      minutes: '3',
      chipsOn: ['3'],
      loop: false,
    });
    await page.waitForFunction(() => document.querySelector('#session-history tr.on td:last-child')?.textContent === 'No ar');
    assert.equal(server.state.paymentQueries.at(-1), 'r1');
    assert.equal(await text(page, 'payments-line'), 'Pix da sessão');
  });

  await t.test('a chosen duration survives the polls until "Aplicar duração" sends it', async () => {
    await page.locator('#duration-chips [data-minutes="15"]').click();
    const reads = server.state.roundReads;
    await until(page, () => server.state.roundReads >= reads + 2);
    assert.deepEqual([(await desk()).minutes, (await desk()).chipsOn], ['15', ['15']]);
    await act(page, server, '#start-session');
    assert.deepEqual(server.state.posts.at(-1), [
      '/admin/round/duration',
      { leftLabel: '22', rightLabel: '13', durationMs: 900000, loop: false },
    ]);
    // After a success the input follows the server again.
    server.state.round.durationMs = 600000;
    await page.waitForFunction(() => document.getElementById('duration-minutes').value === '10');
    assert.deepEqual((await desk()).chipsOn, ['10']);
  });

  await t.test('a duration outside 1–60 is refused before anything is sent', async (t2) => {
    for (const typed of ['0', '61']) {
      await t2.test(typed, async () => {
        const posts = server.state.posts.length;
        await page.locator('#duration-minutes').fill(typed);
        await page.locator('#restart-session').click();
        await waitForPolls(page, server, 2);
        assert.equal(await text(page, 'desk-error'), `duração esperada inteiro 1–60 min; recebido ${typed}`);
        assert.equal(server.state.posts.length, posts);
      });
    }
  });

  await t.test('loop, fake votes, continue and restart post to their own addresses', async () => {
    const before = server.state.posts.length;
    await act(page, server, '#loop-session');
    assert.equal(await text(page, 'round-line'), 'Sessão no ar · 22 × 13 · loop');
    await act(page, server, '#fake-votes');
    assert.equal(await text(page, 'score-left'), '5');
    await act(page, server, '#continue-session');
    await page.locator('#duration-chips [data-minutes="5"]').click();
    await act(page, server, '#restart-session');
    // The typed 61 was a draft; the loop's success dropped it and the input follows the server's 10.
    const body = { leftLabel: '22', rightLabel: '13', loop: true };
    assert.deepEqual(server.state.posts.slice(before), [
      ['/admin/round/loop', { loop: true }],
      ['/admin/round/fake-vote', {}],
      ['/admin/round/continue', { ...body, durationMs: 600000 }],
      ['/admin/round/restart', { ...body, durationMs: 300000 }],
    ]);
  });

  await t.test("a refused action shows the server's error through the polls, until the next action", async () => {
    server.state.refuse['/admin/round/fake-vote'] = 'Votos fake desligados.';
    await page.locator('#fake-votes').click();
    await page.waitForFunction(() => document.getElementById('desk-error').textContent === 'Votos fake desligados.');
    await waitForPolls(page, server, 2);
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('desk-error').hidden, document.getElementById('desk-error').textContent]),
      [false, 'Votos fake desligados.'],
    );
    assert.match(await text(page, 'round-line'), /^Sessão no ar · 22 × 13/);
    delete server.state.refuse['/admin/round/fake-vote'];
  });

  await t.test('closing the session leaves only starting and continuing', async () => {
    await act(page, server, '#close-round');
    assert.equal(await page.locator('#desk-error').isHidden(), true);
    assert.deepEqual(server.state.posts.at(-1), ['/admin/round/close', null]);
    const seen = await desk();
    assert.deepEqual([seen.main, seen.enabled, seen.clock], ['Começar sessão', ['start-session', 'continue-session'], '00:00']);
    await page.waitForFunction(() => document.querySelector('#session-history tr.on td:last-child')?.textContent === 'Encerrada');
  });

  await t.test('a stored token opens the desk straight away after a reload', async () => {
    await page.reload();
    await page.locator('#desk').waitFor();
    assert.equal(await page.locator('#gate').isHidden(), true);
  });

  await t.test('a refused token sends the page back to the gate', async () => {
    server.state.token = 'tok-2';
    await page.locator('#gate').waitFor();
    assert.equal(await text(page, 'gate-error'), 'Faça login de novo.');
    assert.equal(await page.locator('#desk').isHidden(), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('voxa-admin-token')), null);
  });
  // Refusals the page answers on purpose show up as failed loads in the console; nothing else may.
  assert.deepEqual(
    page.errors.filter((e) => !/status of (401|409)/.test(e)),
    [],
  );
  await page.close();
});

test('history rows select a session and show its payments', async () => {
  const rounds = [
    {
      id: 'r2',
      status: 'open',
      startedAt: T0 + 3600000,
      durationMs: 420000,
      remainingMs: 0,
      score: { left: 40, right: 25, nulo: 5 },
      amountCents: 7000,
    },
    {
      id: 'r1',
      status: 'closed',
      startedAt: T0,
      durationMs: 180000,
      remainingMs: 0,
      score: { left: 12, right: 30, nulo: 0 },
      amountCents: 4200,
    },
  ];
  const payments = [
    { roundId: 'r2', createdAt: T0 + 3660000, voterName: 'Ana Souza', voxa: 'left', amountCents: 4000, votes: 40, status: 'confirmed' },
    { roundId: 'r2', createdAt: T0 + 3700000, voterName: 'Bia Lima', voxa: 'nulo', amountCents: 500, votes: 5, status: 'confirmed' },
    { roundId: 'r1', createdAt: T0 + 60000, voterName: 'Caio Reis', voxa: 'right', amountCents: 2500, votes: 25, status: 'confirmed' },
    { roundId: 'r1', createdAt: T0 + 90000, voterName: 'Duda Alves', voxa: 'left', amountCents: 1200, votes: 12, status: 'pending' },
  ];
  const server = createServer({ rounds, payments });
  server.state.round = { id: 'r2', durationMs: 420000, loop: false };
  const page = await openAdmin(server);
  await page.evaluate(() => localStorage.setItem('voxa-admin-token', 'tok-1'));
  await page.reload();
  const table = (id) =>
    page
      .locator(`#${id} tr`)
      .evaluateAll((rows) =>
        rows.map((row) => [
          row.className,
          ...[...row.cells].map((cell) => (cell.className ? `${cell.textContent}:${cell.className}` : cell.textContent)),
        ]),
      );
  const when = (ms) => new Date(ms).toLocaleString('pt-BR');

  await page.waitForFunction(() => document.querySelectorAll('#payments tr').length === 2);
  assert.deepEqual(await table('session-history'), [
    ['on', when(T0 + 3600000), '7 min', '40:voxa-left', '25:voxa-right', '5:voxa-nulo', '70', 'Encerrada'],
    ['', when(T0), '3 min', '12:voxa-left', '30:voxa-right', '0:voxa-nulo', '42', 'Encerrada'],
  ]);
  assert.deepEqual(await table('payments'), [
    ['', when(T0 + 3660000), 'Ana Souza:who', '22:voxa-left', '40', '40', 'confirmado'],
    ['', when(T0 + 3700000), 'Bia Lima:who', 'nulo:voxa-nulo', '5', '5', 'confirmado'],
  ]);

  await page.locator('#session-history tr').nth(1).click();
  await page.waitForFunction(() => document.querySelector('#payments td:nth-child(2)')?.textContent === 'Caio Reis');
  assert.deepEqual(
    (await table('session-history')).map((row) => row[0]),
    ['', 'on'],
  );
  assert.deepEqual(await table('payments'), [
    ['', when(T0 + 60000), 'Caio Reis:who', '13:voxa-right', '25', '25', 'confirmado'],
    ['', when(T0 + 90000), 'Duda Alves:who', '22:voxa-left', '12', '12', 'aguardando Pix'],
  ]);
  assert.equal(await text(page, 'payments-line'), 'Pix da sessão');
  assert.deepEqual(server.state.paymentQueries.slice(-2), ['r2', 'r1']);
  if (SCREENSHOT) await page.screenshot({ path: SCREENSHOT, fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('at 1280 px both tables fit their sheet, the longest name and status included', async () => {
  const longName = 'Maria Aparecida dos Santos Nascimento Fi';
  const rounds = [
    {
      id: 'r1',
      status: 'open',
      startedAt: T0,
      durationMs: 3600000,
      remainingMs: 0,
      score: { left: 99999, right: 99999, nulo: 99999 },
      amountCents: 99999900,
    },
  ];
  const payments = ['pending', 'confirmed', 'late'].map((status, i) => ({
    roundId: 'r1',
    createdAt: T0 + i * 1000,
    voterName: longName,
    voxa: 'nulo',
    amountCents: 99999900,
    votes: 999999,
    status,
  }));
  const server = createServer({ rounds, payments });
  server.state.round = { id: 'r1', durationMs: 3600000, loop: false };
  const page = await openAdmin(server, { viewport: { width: 1280, height: 800 } });
  await page.evaluate(() => localStorage.setItem('voxa-admin-token', 'tok-1'));
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#payments tr').length === 3);
  const fit = await page.evaluate(() =>
    [...document.querySelectorAll('.table-wrap')].map((wrap) => {
      const last = wrap.querySelector('tbody tr td:last-child').getBoundingClientRect();
      const box = wrap.getBoundingClientRect();
      return { scrolls: wrap.scrollWidth > wrap.clientWidth, lastCellInside: last.right <= box.right + 0.5 };
    }),
  );
  assert.deepEqual(fit, [
    { scrolls: false, lastCellInside: true },
    { scrolls: false, lastCellInside: true },
  ]);
  await page.close();
});
