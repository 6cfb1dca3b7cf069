// Every request of the vote server's interface with its answers and errors, against the real binaries.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { ADMIN, VOTER, call, login, openStream, session, startStack } from './harness.mjs';

describe('vote server interface', () => {
  let stack;
  let token;
  before(async () => {
    stack = await startStack({ serverArgs: ['--login-limit', '4', '--body-limit', '4096'] });
    token = await login(stack.base);
  });
  after(() => stack?.close());

  test('without a round the public round is null with a zero score and checkout is refused', async () => {
    const round = await call(stack.base, 'GET', '/api/round');
    assert.equal(round.status, 200);
    assert.deepEqual(round.json, { round: null, remainingMs: 0, score: { left: 0, right: 0, nulo: 0 } });
    const vote = await call(stack.base, 'POST', '/api/votes', { body: { voxa: 'left', reais: 10, ...VOTER } });
    assert.equal(vote.status, 409);
    assert.equal(vote.json.error, 'nenhuma rodada aberta');
  });

  test('every administration request refuses a missing, unknown or malformed token with 401', async () => {
    const requests = [
      ['GET', '/admin/round'],
      ['POST', '/admin/round'],
      ['POST', '/admin/round/duration'],
      ['POST', '/admin/round/restart'],
      ['POST', '/admin/round/continue'],
      ['POST', '/admin/round/loop'],
      ['POST', '/admin/round/fake-vote'],
      ['POST', '/admin/round/close'],
      ['GET', '/admin/rounds'],
      ['GET', '/admin/payments'],
    ];
    for (const [method, path] of requests) {
      for (const headers of [{}, { authorization: 'Bearer nao-existe' }, { authorization: token }]) {
        const answer = await call(stack.base, method, path, { headers, body: session() });
        assert.equal(answer.status, 401, `${method} ${path} ${JSON.stringify(headers)}`);
        assert.equal(answer.json.error, 'sessão expirada; entre de novo');
      }
    }
  });

  test('a session runs through start, re-time, loop, fake votes, continue, restart and close', async () => {
    const stream = openStream(stack.base);
    await stream.until((f) => f.length === 1);
    const admin = (method, path, body) => call(stack.base, method, path, { token, body });

    const started = await admin('POST', '/admin/round', session(7));
    assert.equal(started.status, 200);
    const first = started.json.round;
    assert.equal(first.durationMs, 420000);
    assert.equal(first.loop, false);
    assert.ok(started.json.remainingMs > 419000);
    assert.equal((await admin('POST', '/admin/round', session(7))).json.error, 'já existe uma sessão no ar');

    const retimed = await admin('POST', '/admin/round/duration', session(15));
    assert.equal(retimed.json.round.id, first.id);
    assert.ok(retimed.json.remainingMs > 14 * 60000);
    assert.equal((await admin('POST', '/admin/round/loop', { loop: true })).json.round.loop, true);
    assert.equal((await admin('POST', '/admin/round/loop', { loop: 'sim' })).status, 400);

    const fake = await admin('POST', '/admin/round/fake-vote', {});
    assert.equal(fake.status, 200);
    const voteFrames = await stream.until((f) => f.some((x) => x.event.type === 'vote'));
    const vote = voteFrames.find((x) => x.event.type === 'vote').event;
    assert.deepEqual(vote, { type: 'vote', paymentId: fake.json.id, voxa: fake.json.voxa, votes: fake.json.votes, viewer: 'tes**' });
    const publicRound = await call(stack.base, 'GET', '/api/round');
    assert.equal(publicRound.json.round.id, first.id);
    assert.equal(publicRound.json.score[fake.json.voxa], fake.json.votes);

    const payments = await admin('GET', `/admin/payments?roundId=${encodeURIComponent(first.id)}`);
    assert.equal(payments.json.payments.length, 1);
    assert.deepEqual(Object.keys(payments.json.payments[0]).sort(), [
      'amountCents',
      'createdAt',
      'id',
      'roundId',
      'status',
      'test',
      'voterName',
      'votes',
      'voxa',
    ]);
    assert.equal(payments.json.payments[0].status, 'test');
    assert.equal((await admin('GET', '/admin/payments?roundId=x%27%3B')).status, 400);

    const continued = await admin('POST', '/admin/round/continue', session(3));
    assert.notEqual(continued.json.round.id, first.id);
    assert.equal(continued.json.score[fake.json.voxa], fake.json.votes);
    const restarted = await admin('POST', '/admin/round/restart', session(3));
    assert.deepEqual(restarted.json.score, { left: 0, right: 0, nulo: 0 });

    const rounds = (await admin('GET', '/admin/rounds')).json.rounds;
    assert.equal(rounds.length, 3);
    assert.equal(rounds[0].status, 'open');
    assert.equal(rounds[2].status, 'ended');
    assert.equal(rounds[2].amountCents, 0); // test votes move no money
    for (const key of ['id', 'status', 'startedAt', 'durationMs', 'remainingMs', 'score', 'amountCents']) {
      assert.ok(key in rounds[0], key);
    }

    const closed = await admin('POST', '/admin/round/close');
    assert.equal(closed.status, 200);
    assert.equal(closed.json.round, null);
    assert.equal((await admin('POST', '/admin/round/close')).json.error, 'nenhuma rodada aberta');
    const ends = await stream.until((f) => f.at(-1).event.type === 'round' && f.at(-1).event.round === null);
    const roundEvents = ends.filter((x) => x.event.type === 'round');
    assert.equal(roundEvents.length, 6); // connect, start, re-time, continue, restart, close
    assert.ok(ends.every((x, i) => i === 0 || x.id > ends[i - 1].id));
    stream.close();
  });

  test('checkout refuses bad input with a sentence the viewer can act on', async () => {
    await call(stack.base, 'POST', '/admin/round', { token, body: session(7) });
    const cases = [
      [{ voxa: 'meio', reais: 10, ...VOTER }, 'voxa esperada left, right ou nulo; recebido "meio"'],
      [{ voxa: 'left', reais: 4, ...VOTER }, 'valor mínimo R$ 5; recebido 4'],
      [{ voxa: 'left', reais: 12.5, ...VOTER }, 'só real inteiro conta voto; recebido 12.5'],
      [{ voxa: 'left', reais: 1001, ...VOTER }, 'valor máximo R$ 1000; recebido 1001'],
      [{ voxa: 'left', reais: 10, ...VOTER, voterName: ' ' }, 'informe o nome de quem vota'],
      [{ voxa: 'left', reais: 10, ...VOTER, voterCpf: '12345678900' }, 'CPF inválido'],
    ];
    for (const [body, error] of cases) {
      const answer = await call(stack.base, 'POST', '/api/votes', { body });
      assert.equal(answer.status, 400, error);
      assert.equal(answer.json.error, error);
    }
    const broken = await call(stack.base, 'POST', '/api/votes', { raw: '{"voxa":', headers: { 'content-type': 'application/json' } });
    assert.equal(broken.json.error, 'corpo esperado objeto JSON');
    const unknown = await call(stack.base, 'GET', '/api/votes/p_naoexiste');
    assert.equal(unknown.status, 404);
  });

  test('oversized bodies, wrong methods and unknown paths get their own status', async () => {
    const big = await call(stack.base, 'POST', '/api/votes', { raw: 'x'.repeat(8000) });
    assert.equal(big.status, 413);
    assert.equal((await call(stack.base, 'GET', '/api/votes')).status, 405);
    assert.equal((await call(stack.base, 'GET', '/api/nada')).status, 404);
    assert.equal((await call(stack.base, 'GET', '/nao-existe.html')).status, 404);
  });

  test('pages go out as stored Brotli when accepted and plain otherwise', async () => {
    const plain = await fetch(`${stack.base}/voto.html`, { headers: { 'accept-encoding': 'identity' } });
    assert.equal(plain.headers.get('content-encoding'), null);
    const plainText = await plain.text();
    assert.match(plainText, /<html/i);
    assert.ok(plain.headers.get('content-security-policy').includes("script-src 'self'"));
    const br = await fetch(`${stack.base}/voto.html`, { headers: { 'accept-encoding': 'gzip, br' } });
    assert.equal(br.headers.get('content-encoding'), 'br');
    assert.equal(await br.text(), plainText); // fetch decodes it
  });

  test('HEAD answers like GET without a body, and pages refuse framing and trim the referrer', async (t) => {
    const cases = [
      ['public round', '/api/round', {}, 200, 'application/json'],
      ['admin round with a token', '/admin/round', { authorization: `Bearer ${token}` }, 200, 'application/json'],
      ['admin round without one', '/admin/round', {}, 401, 'application/json'],
      ['a page', '/voto', {}, 200, 'text/html'],
    ];
    for (const [label, path, headers, status, type] of cases) {
      await t.test(label, async () => {
        const get = await fetch(stack.base + path, { headers });
        const head = await fetch(stack.base + path, { method: 'HEAD', headers });
        assert.equal(head.status, status);
        assert.equal(get.status, status);
        assert.ok(head.headers.get('content-type').startsWith(type));
        assert.equal(await head.text(), '');
        assert.equal(head.headers.get('content-length'), String((await get.arrayBuffer()).byteLength));
      });
    }
    for (const path of ['/', '/voto', '/admin', '/og']) {
      const page = await fetch(stack.base + path);
      assert.equal(page.headers.get('referrer-policy'), 'strict-origin-when-cross-origin', path);
      assert.equal(page.headers.get('x-frame-options'), 'DENY', path);
    }
  });

  test("the desktop edition's pages are not part of the public site", async () => {
    for (const path of ['/desktop.html', '/panel.html']) assert.equal((await call(stack.base, 'GET', path)).status, 404, path);
  });

  test('sign-in refuses wrong credentials and limits attempts per address', async () => {
    const wrong = await call(stack.base, 'POST', '/admin/login', { body: { email: 'op@example.com', password: 'errada' } });
    assert.equal(wrong.status, 401);
    assert.equal(wrong.json.error, 'e-mail ou senha recusados');
    assert.equal(wrong.text.includes('token'), false);
    let last;
    for (let i = 0; i < 4; i += 1) last = await call(stack.base, 'POST', '/admin/login', { body: { email: 'x@y', password: 'z' } });
    assert.equal(last.status, 429);
    assert.match(last.json.error, /muitas tentativas/);
    // The first attempt leaves the five-minute window first; the wait is what remains of it.
    assert.ok(last.json.retryAfterMs > 4 * 60000 && last.json.retryAfterMs <= 5 * 60000, last.text);
    assert.equal(last.headers.get('retry-after'), String(Math.ceil(last.json.retryAfterMs / 1000)));
  });
});

describe('operator sessions', () => {
  let stack;
  before(async () => {
    stack = await startStack({ serverArgs: ['--login-limit', '50'] });
  });
  after(() => stack?.close());
  const desk = (token) => call(stack.base, 'GET', '/admin/round', { token }).then((a) => a.status);

  test('signing out ends that session only', async () => {
    const [first, second] = [await login(stack.base), await login(stack.base)];
    assert.equal((await call(stack.base, 'POST', '/admin/logout', { token: first })).status, 200);
    assert.equal(await desk(first), 401);
    assert.equal((await call(stack.base, 'POST', '/admin/logout', { token: first })).status, 401);
    assert.equal(await desk(second), 200);
  });

  test('a new password ends every session of the account', async () => {
    const tokens = [await login(stack.base), await login(stack.base)];
    for (const token of tokens) assert.equal(await desk(token), 200);
    stack.setAdminPassword('outra senha de teste bem longa');
    try {
      for (const token of tokens) assert.equal(await desk(token), 401);
      const old = await call(stack.base, 'POST', '/admin/login', { body: ADMIN });
      assert.equal(old.status, 401);
    } finally {
      stack.setAdminPassword(ADMIN.password);
    }
    assert.equal(await desk(await login(stack.base)), 200);
  });
});

describe('a server started with --demo', () => {
  test("also serves the desktop edition's pages", async () => {
    const stack = await startStack({ serverArgs: ['--demo', 'on'] });
    try {
      for (const path of ['/desktop.html', '/panel.html']) {
        const page = await call(stack.base, 'GET', path);
        assert.equal(page.status, 200, path);
        assert.match(page.text, /<html/i);
      }
    } finally {
      await stack.close();
    }
  });
});

describe('sign-in limits and the operator', () => {
  test('correct sign-ins never count, and one clears the failures before it', async () => {
    const stack = await startStack({ serverArgs: ['--login-limit', '3'] });
    const wrong = { email: ADMIN.email, password: 'errada' };
    try {
      const statuses = [];
      for (const body of [ADMIN, ADMIN, ADMIN, ADMIN, ADMIN, wrong, wrong, ADMIN, wrong, wrong, wrong, ADMIN]) {
        statuses.push((await call(stack.base, 'POST', '/admin/login', { body })).status);
      }
      assert.deepEqual(statuses, [200, 200, 200, 200, 200, 401, 401, 200, 401, 401, 401, 429]);
    } finally {
      await stack.close();
    }
  });
});

describe('sign-in tokens', () => {
  test('expire', async () => {
    const stack = await startStack({ serverArgs: ['--token-ttl-ms', '1000'] });
    try {
      const token = await login(stack.base);
      assert.equal((await call(stack.base, 'GET', '/admin/round', { token })).status, 200);
      await new Promise((done) => setTimeout(done, 1100));
      assert.equal((await call(stack.base, 'GET', '/admin/round', { token })).status, 401);
    } finally {
      await stack.close();
    }
  });
});

describe('sign-in attempts behind a reverse proxy', () => {
  const attempt = (base, client) =>
    call(base, 'POST', '/admin/login', { headers: { 'x-forwarded-for': client }, body: { email: 'x@y', password: 'z' } });
  // Exhausts the first client's attempts, then answers how a second client's attempt fares.
  async function secondClientAfterFirstIsLimited(serverArgs) {
    const stack = await startStack({ serverArgs: ['--login-limit', '2', ...serverArgs] });
    try {
      let last;
      for (let i = 0; i < 3 && last?.status !== 429; i += 1) last = await attempt(stack.base, '1.1.1.1, 198.51.100.1');
      assert.equal(last.status, 429);
      return (await attempt(stack.base, '198.51.100.2')).status;
    } finally {
      stack.close();
    }
  }

  test('count per forwarded client only when the connection comes from a named proxy', async (t) => {
    const cases = [
      ['the loopback proxy is named: each viewer has their own count', ['--trusted-proxies', '127.0.0.1,::1'], 401],
      ["no proxy named: the header is anyone's, and the connection's address counts", [], 429],
    ];
    for (const [label, serverArgs, status] of cases) {
      await t.test(label, async () => assert.equal(await secondClientAfterFirstIsLimited(serverArgs), status));
    }
  });
});
