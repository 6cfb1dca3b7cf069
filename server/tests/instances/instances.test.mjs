// Several vote-server instances on one PostgreSQL database, as behind a load balancer.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  VOTER,
  WEBHOOK_TOKEN,
  call,
  eventually,
  login,
  openStream,
  postgresCluster,
  session,
  sim,
  startStack,
} from '../integration/harness.mjs';

async function checkout(base, voxa, reais) {
  const answer = await call(base, 'POST', '/api/votes', { body: { voxa, reais, ...VOTER } });
  assert.equal(answer.status, 201, answer.text);
  return answer.json;
}

const score = (base) => call(base, 'GET', '/api/round').then((a) => a.json.score);
// The score once its total reaches `total`, or as it stands after five seconds.
async function scoreOnceHeard(base, total) {
  const until = Date.now() + 5000;
  for (;;) {
    const now = await score(base);
    if (now.left + now.right + now.nulo >= total || Date.now() > until) return now;
    await pause(50);
  }
}
const votesOf = (stream, id) => stream.frames.filter((x) => x.event.paymentId === id);
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

function postWebhook(base, body) {
  return call(base, 'POST', '/webhooks/asaas', { body, headers: { 'asaas-access-token': WEBHOOK_TOKEN } });
}

describe('three instances sharing one database', () => {
  let stack;
  let a, b, c;
  before(async () => {
    stack = await startStack({ instances: 3, webhookTo: 1 });
    [a, b, c] = stack.servers.map((server) => server.base);
  });
  after(() => stack?.close());

  test('a token issued by one instance is accepted by another', async () => {
    const token = await login(a);
    const started = await call(b, 'POST', '/admin/round/restart', { token, body: session(7) });
    assert.equal(started.status, 200, started.text);
    const rounds = await call(c, 'GET', '/admin/rounds', { token });
    assert.equal(rounds.status, 200);
    assert.equal((await call(c, 'GET', '/admin/rounds', { token: 'x'.repeat(43) })).status, 401);
  });

  test('a checkout on A paid by a webhook to B reaches a stream open on C, once', async () => {
    const token = await login(a);
    await call(a, 'POST', '/admin/round/restart', { token, body: session(7) });
    const stream = openStream(c);
    await stream.until((f) => f.length === 1);
    const vote = await checkout(a, 'left', 8);
    await sim.pay(stack, vote.id);
    const frames = await stream.until((f) => votesOf({ frames: f }, vote.id).length === 1);
    assert.deepEqual(frames.at(-1).event, { type: 'vote', paymentId: vote.id, voxa: 'left', votes: 8, viewer: 'ful**' });
    // Each instance hears the vote on its own database feed: the others may be a moment behind C.
    for (const base of [a, b, c]) assert.deepEqual(await scoreOnceHeard(base, 8), { left: 8, right: 0, nulo: 0 });
    stream.close();
  });

  test('the same webhook posted to two instances at once counts once', async () => {
    const token = await login(a);
    await call(a, 'POST', '/admin/round/restart', { token, body: session(7) });
    const stream = openStream(c);
    await stream.until((f) => f.length === 1);
    await sim.configure(stack, { dropWebhooks: true });
    const vote = await checkout(b, 'right', 6);
    const charge = await sim.pay(stack, vote.id);
    const paid = (await sim.chargeOf(stack, vote.id)) ?? charge;
    const body = { id: `evt_${vote.id}`, event: 'PAYMENT_RECEIVED', payment: paid };
    const answers = await Promise.all([a, b, a, b, c].map((base) => postWebhook(base, body)));
    assert.deepEqual(
      answers.map((answer) => answer.status),
      [200, 200, 200, 200, 200],
    );
    await stream.until((f) => votesOf({ frames: f }, vote.id).length === 1);
    await pause(500);
    assert.equal(votesOf(stream, vote.id).length, 1);
    assert.deepEqual(await score(a), { left: 0, right: 6, nulo: 0 });
    await sim.configure(stack, { dropWebhooks: false });
    stream.close();
  });

  test('a stream reconnecting to another instance with Last-Event-ID gets the votes it missed', async () => {
    const token = await login(a);
    await call(a, 'POST', '/admin/round/restart', { token, body: session(7) });
    const first = openStream(a);
    const [opening] = await first.until((f) => f.length === 1);
    first.close();
    const missed = [];
    for (const base of [b, c]) missed.push((await call(base, 'POST', '/admin/round/fake-vote', { token, body: {} })).json.id);
    const again = openStream(c, opening.id);
    const frames = await again.until((f) => f.length === 3);
    assert.deepEqual(
      frames.slice(1).map((x) => x.event.paymentId),
      missed,
    );
    again.close();
  });
});

// The leader is whichever instance says so first; time-driven work must survive its death.
describe('the leader killed in the middle of a round', () => {
  let stack;
  before(async () => {
    stack = await startStack({ instances: 2, serverArgs: ['--loop-exposure-ms', '1000'] });
  });
  after(() => stack?.close());

  test('the other instance ends the round on time and the loop starts the next', { timeout: 120000 }, async () => {
    const leaderOf = () => stack.servers.find((server) => /líder/.test(server.process.output()));
    const leader = await eventually(leaderOf, Boolean);
    const survivor = stack.servers.find((server) => server !== leader);
    const token = await login(survivor.base);
    const started = await call(survivor.base, 'POST', '/admin/round/restart', { token, body: session(1, true) });
    assert.equal(started.status, 200, started.text);
    const endsAt = Date.now() + 60000;
    const stream = openStream(survivor.base);
    const [opening] = await stream.until((f) => f.length === 1);
    await leader.stop('SIGKILL');

    // A round that ends is announced as no round on air; the loop's next round follows.
    await stream.until((f) => f.some((x) => x.event.type === 'round' && x.event.round === null), 70000);
    const endedAt = Date.now();
    assert.ok(endedAt >= endsAt - 1000 && endedAt <= endsAt + 4000, `terminou ${endedAt - endsAt} ms depois do fim`);
    const next = await stream.until((f) => f.at(-1).event.round !== null, 6000);
    assert.notEqual(next.at(-1).event.round.id, opening.event.round.id);
    assert.equal(next.at(-1).event.round.loop, true);
    assert.ok(/líder/.test(survivor.process.output()));
    stream.close();
  });
});

describe('a PostgreSQL restart in the middle of a stream', () => {
  let stack;
  let token;
  before(async () => {
    stack = await startStack({ instances: 2 });
    token = await login(stack.base);
  });
  after(() => stack?.close());

  const fakeVote = (base) =>
    eventually(
      () => call(base, 'POST', '/admin/round/fake-vote', { token, body: {} }),
      (answer) => answer.status === 200,
    ).then((answer) => answer.json.id);

  test('a connected stream and one reconnecting with Last-Event-ID lose no vote', { timeout: 60000 }, async () => {
    const [a, b] = stack.servers.map((server) => server.base);
    await call(a, 'POST', '/admin/round/restart', { token, body: session(7) });
    const staying = openStream(b);
    const leaving = openStream(a);
    await staying.until((f) => f.length === 1);
    const votes = [await fakeVote(a)];
    const [, seen] = await leaving.until((f) => f.length === 2);
    leaving.close();

    postgresCluster().restart();
    votes.push(await fakeVote(a), await fakeVote(b));

    await staying.until((f) => votes.every((id) => votesOf({ frames: f }, id).length === 1), 10000);
    const back = openStream(b, seen.id);
    const frames = await back.until((f) => f.length === 3, 10000);
    assert.deepEqual(
      frames.slice(1).map((x) => x.event.paymentId),
      votes.slice(1),
    );
    staying.close();
    back.close();
  });
});
