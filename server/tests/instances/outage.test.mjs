// Instances on PostgreSQL while the database goes away and comes back under a steady flow of requests.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { ADMIN, VOTER, call, eventually, login, openStream, postgresCluster, session, sim, startStack } from '../integration/harness.mjs';

const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const alive = (server) => server.process.child.exitCode === null && server.process.child.signalCode === null;
const votesOf = (frames, id) => frames.filter((x) => x.event.paymentId === id);

// Each kind of request the instances see in the field, sent in turns until `stop` says so.
// Every answer (or a failure to get one) is kept with the time it came back.
function steadyFlow(bases, token, stop) {
  const answers = [];
  const paidLater = [];
  const kinds = [
    (base) => call(base, 'GET', '/api/round'),
    (base) => call(base, 'POST', '/api/votes', { body: { voxa: 'left', reais: 5, ...VOTER } }),
    (base) => call(base, 'POST', '/admin/login', { body: ADMIN }),
    (base) => call(base, 'GET', '/admin/round', { token }),
    (base) => call(base, 'GET', `/api/votes/${paidLater.at(-1) ?? 'p_nenhum'}`),
  ];
  const loop = async (which) => {
    for (let turn = 0; !stop(); turn += 1) {
      const base = bases[turn % bases.length];
      const kind = (which + turn) % kinds.length;
      const answer = await kinds[kind](base).catch((error) => ({ status: 0, text: String(error) }));
      answers.push({ at: Date.now(), kind, ...answer });
      if (kind === 1 && answer.status === 201) paidLater.push(answer.json.id);
      await pause(50);
    }
  };
  return { answers, paidLater, done: Promise.all([0, 1, 2, 3, 4].map(loop)) };
}

describe('a database outage under load', () => {
  let stack;
  let token;
  before(async () => {
    stack = await startStack({ instances: 2, serverArgs: ['--pending-check-ms', '500', '--login-limit', '1000'] });
    token = await login(stack.base);
    const started = await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(30) });
    assert.equal(started.status, 200, started.text);
  });
  after(() => stack?.close());

  test('every request is answered, no instance exits, and every paid vote counts once after', { timeout: 120000 }, async (t) => {
    const bases = stack.servers.map((server) => server.base);
    const streams = bases.map((base) => openStream(base));
    await Promise.all(streams.map((stream) => stream.until((f) => f.length === 1)));
    let stopping = false;
    const flow = steadyFlow(bases, token, () => stopping);
    await pause(1500);

    const cluster = postgresCluster();
    const downAt = Date.now();
    await cluster.halt();
    // Paid while the database is away: their webhooks fail, and the pending check must catch up.
    const paidDuringOutage = [...flow.paidLater];
    for (const id of paidDuringOutage) await sim.pay(stack, id);
    await pause(10000 - (Date.now() - downAt));
    await cluster.resume();
    const upAt = Date.now();
    await eventually(
      () => call(bases[1], 'POST', '/api/votes', { body: { voxa: 'right', reais: 6, ...VOTER } }),
      (answer) => answer.status === 201,
      15000,
    );
    await pause(1500);
    stopping = true;
    await flow.done;

    for (const server of stack.servers) assert.ok(alive(server), server.process.output());
    const unanswered = flow.answers.filter((answer) => answer.status === 0);
    assert.deepEqual(unanswered, []);
    const during = flow.answers.filter((answer) => answer.at > downAt && answer.at < upAt);
    const refused = during.filter((answer) => answer.status === 503);
    assert.ok(refused.length > 0, 'nenhum pedido chegou ao banco durante a queda');
    for (const answer of refused) {
      assert.equal(answer.headers.get('retry-after'), '5');
      assert.equal(answer.json.error, 'banco de dados fora do ar; tente de novo em instantes');
    }
    // Outside the outage nothing fails; inside it only 503 stands for the database.
    const unexpected = flow.answers.filter((answer) => ![200, 201, 404, 503].includes(answer.status));
    assert.deepEqual(unexpected, []);
    const afterwards = flow.answers.filter((answer) => answer.at > upAt + 1000);
    assert.deepEqual(
      afterwards.filter((answer) => answer.status >= 500),
      [],
    );
    t.diagnostic(`pedidos respondidos durante ${upAt - downAt} ms de queda: ${during.length} (${refused.length} com 503)`);
    for (const server of stack.servers) {
      assert.match(server.process.output(), /banco de dados fora do ar/);
      assert.match(server.process.output(), /banco de dados de volta/);
    }

    const paid = flow.paidLater;
    assert.ok(paidDuringOutage.length > 0);
    for (const id of paid.filter((id) => !paidDuringOutage.includes(id))) await sim.pay(stack, id);
    const counted = (frames) => paid.every((id) => votesOf(frames, id).length === 1);
    for (const stream of streams) await stream.until(counted, 20000);
    await pause(1000);
    for (const stream of streams) {
      assert.deepEqual(
        paid.filter((id) => votesOf(stream.frames, id).length !== 1),
        [],
      );
      stream.close();
    }
    const round = await call(bases[0], 'GET', '/api/round');
    assert.equal(round.json.score.left, paid.length * 5);
  });
});

// A leader frozen in place keeps its database session open; only its lease running out lets another take over.
describe('a frozen leader', () => {
  let stack;
  before(async () => {
    stack = await startStack({ instances: 2, serverArgs: ['--loop-exposure-ms', '1000'] });
  });
  after(async () => {
    for (const server of stack?.servers ?? []) if (alive(server)) server.process.child.kill('SIGCONT');
    await stack?.close();
  });

  test('is replaced within 5 s, the round still ends on time, and on waking it leads nothing', { timeout: 150000 }, async (t) => {
    const claims = (server) => (server.process.output().match(/é a líder/g) ?? []).length;
    const leader = await eventually(() => stack.servers.find((server) => claims(server) > 0), Boolean);
    const survivor = stack.servers.find((server) => server !== leader);
    const token = await login(survivor.base);
    const started = await call(survivor.base, 'POST', '/admin/round/restart', { token, body: session(1, true) });
    assert.equal(started.status, 200, started.text);
    const endsAt = started.json.round.startedAt + started.json.round.durationMs;
    const stream = openStream(survivor.base);
    const [opening] = await stream.until((f) => f.length === 1);

    await pause(endsAt - Date.now() - 20000);
    leader.process.child.kill('SIGSTOP');
    const frozenAt = Date.now();
    await eventually(
      () => claims(survivor),
      (count) => count > 0,
      10000,
    );
    const takeover = Date.now() - frozenAt;
    assert.ok(takeover <= 5000, `assumiu ${takeover} ms depois`);

    const ended = (f) => f.some((x) => x.event.type === 'round' && x.event.round === null);
    await stream.until(ended, 30000);
    const late = Date.now() - endsAt;
    assert.ok(late >= -1000 && late <= 5000, `terminou ${late} ms depois do fim`);
    const next = await stream.until((f) => f.at(-1).event.round !== null, 6000);
    const loopRound = next.at(-1).event.round;
    assert.notEqual(loopRound.id, opening.event.round.id);

    leader.process.child.kill('SIGCONT');
    await eventually(
      () => leader.process.output(),
      (output) => /liderança perdida/.test(output),
      5000,
    );
    await pause(2500);
    assert.equal(claims(leader), 1);
    const roundEvents = stream.frames.filter((x) => x.event.type === 'round');
    assert.deepEqual(
      roundEvents.map((x) => x.event.round?.id ?? null),
      [opening.event.round.id, null, loopRound.id],
    );
    const now = await call(survivor.base, 'GET', '/admin/round', { token });
    assert.equal(now.json.round.id, loopRound.id);
    t.diagnostic(`outra instância assumiu em ${takeover} ms; a rodada terminou ${late} ms depois da hora`);
    stream.close();
  });
});

// Connections the pool kept idle die with the server; the first requests after it is back must not find them.
describe('a quick database restart', () => {
  let stack;
  before(async () => {
    stack = await startStack({ instances: 2 });
  });
  after(() => stack?.close());

  test('the requests right after it are answered as if nothing happened', { timeout: 60000 }, async () => {
    const token = await login(stack.base);
    const rounds = () => Promise.all(Array.from({ length: 8 }, () => call(stack.base, 'GET', '/admin/rounds', { token })));
    assert.deepEqual(
      (await rounds()).map((answer) => answer.status),
      Array(8).fill(200),
    );
    postgresCluster().restart();
    const answers = await rounds();
    assert.deepEqual(
      answers.map((answer) => `${answer.status} ${answer.json?.error ?? ''}`.trim()),
      Array(8).fill('200'),
    );
  });
});
