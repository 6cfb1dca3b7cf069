// Paid votes end to end: the server's real gateway client against the simulator.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { VOTER, WEBHOOK_TOKEN, activity, call, eventually, login, openStream, session, sim, startStack, workDone } from './harness.mjs';

async function checkout(stack, voxa, reais) {
  const answer = await call(stack.base, 'POST', '/api/votes', { body: { voxa, reais, ...VOTER } });
  assert.equal(answer.status, 201, answer.text);
  return answer.json;
}

const status = (stack, id) => call(stack.base, 'GET', `/api/votes/${id}`).then((a) => a.json.status);
const score = (stack) => call(stack.base, 'GET', '/api/round').then((a) => a.json.score);

describe('paid votes', () => {
  let stack;
  let token;
  before(async () => {
    stack = await startStack({ serverArgs: ['--pending-check-ms', '300'], simArgs: ['--webhook-events', 'both'] });
    token = await login(stack.base);
  });
  after(() => stack?.close());

  test('a paid vote goes from checkout to the stream, the score and the confirmed status', async () => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    const stream = openStream(stack.base);
    await stream.until((f) => f.length === 1);
    const vote = await checkout(stack, 'right', 12);
    assert.equal(vote.votes, 12);
    assert.equal(vote.voxa, 'right');
    assert.ok(Buffer.from(vote.pix.image, 'base64').subarray(1, 4).equals(Buffer.from('PNG')));
    assert.match(vote.pix.payload, /^000201/);
    assert.equal(await status(stack, vote.id), 'pending');

    const start = await activity(stack, token);
    const charge = await sim.pay(stack, vote.id);
    assert.equal(charge.value, 12);
    const frames = await stream.until((f) => f.some((x) => x.event.paymentId === vote.id));
    assert.deepEqual(frames.find((x) => x.event.paymentId === vote.id).event, {
      type: 'vote',
      paymentId: vote.id,
      voxa: 'right',
      votes: 12,
      viewer: 'ful**',
    });
    assert.equal(await status(stack, vote.id), 'confirmed');
    assert.deepEqual(await score(stack), { left: 0, right: 12, nulo: 0 });
    await workDone(stack, token, start, { webhooks: 2, pendingChecks: 2 }); // the second event and the check change nothing
    assert.equal(stream.frames.filter((x) => x.event.paymentId === vote.id).length, 1);
    assert.deepEqual(await score(stack), { left: 0, right: 12, nulo: 0 });
    stream.close();
  });

  test('duplicated and reordered webhooks count once', async () => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    await sim.configure(stack, { duplicateWebhooks: true, reorderWebhooks: true });
    const vote = await checkout(stack, 'left', 7);
    const start = await activity(stack, token);
    await sim.pay(stack, vote.id);
    await eventually(
      () => status(stack, vote.id),
      (s) => s === 'confirmed',
    );
    await workDone(stack, token, start, { webhooks: 4 }); // both events, each twice
    assert.deepEqual(await score(stack), { left: 7, right: 0, nulo: 0 });
    await sim.configure(stack, { duplicateWebhooks: false, reorderWebhooks: false });
  });

  test('with every webhook lost the background check still confirms, once', async () => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    await sim.configure(stack, { dropWebhooks: true });
    const vote = await checkout(stack, 'nulo', 5);
    await sim.pay(stack, vote.id);
    await eventually(
      () => status(stack, vote.id),
      (s) => s === 'confirmed',
      10000,
    );
    await workDone(stack, token, await activity(stack, token), { pendingChecks: 2 });
    assert.deepEqual(await score(stack), { left: 0, right: 0, nulo: 5 });
    await sim.configure(stack, { dropWebhooks: false });
  });

  test('a gateway failure answers 502 with a sentence and stores nothing', async () => {
    await sim.configure(stack, { failCharges: 3 }); // the client's every attempt
    const answer = await call(stack.base, 'POST', '/api/votes', { body: { voxa: 'left', reais: 5, ...VOTER } });
    assert.equal(answer.status, 502);
    assert.equal(answer.json.error, 'não foi possível gerar o Pix agora; tente de novo em instantes');
    assert.ok((await checkout(stack, 'left', 5)).id);
  });

  test('a payment made after its round ended counts nowhere and is given back once, after gateway failures', async () => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    const vote = await checkout(stack, 'left', 9);
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    await sim.configure(stack, { failRefunds: 4 }); // the first tries fail: the server tries again
    const charge = await sim.pay(stack, vote.id);
    await eventually(
      () => status(stack, vote.id),
      (s) => s === 'refunded',
      15000,
    );
    assert.deepEqual(await score(stack), { left: 0, right: 0, nulo: 0 });
    const payments = await call(stack.base, 'GET', '/admin/payments', { token });
    assert.equal(payments.json.payments.find((p) => p.id === vote.id).status, 'refunded');
    await workDone(stack, token, await activity(stack, token), { refundPasses: 2 }); // nothing more goes back
    const refunds = (await sim.call(stack, 'GET', '/_sim/refunds')).json.data.filter((r) => r.payment === charge.id);
    assert.equal(refunds.length, 1);
    assert.equal(refunds[0].value, 9);
    assert.equal(refunds[0].status, 'DONE');
    assert.equal(refunds[0].externalReference, vote.id);
    assert.equal((await sim.chargeOf(stack, vote.id)).status, 'REFUNDED');
  });

  test('a webhook whose value differs from the charge, however large, counts nothing', async (t) => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    const vote = await checkout(stack, 'right', 20);
    const charge = await sim.chargeOf(stack, vote.id);
    // 4611686018427387924 * 100 is 2000 once wrapped to 64 bits: R$ 20 in cents.
    const values = ['4611686018427387924', '18446744073709552000', '-4611686018427387924', '20.000001', '2e1000'];
    for (const [i, value] of values.entries()) {
      await t.test(value, async () => {
        const body = `{"id":"evt_big_${i}","event":"PAYMENT_RECEIVED","payment":{"id":"${charge.id}","status":"RECEIVED","value":${value}}}`;
        const answer = await call(stack.base, 'POST', '/webhooks/asaas', {
          raw: body,
          headers: { 'asaas-access-token': WEBHOOK_TOKEN, 'content-type': 'application/json' },
        });
        assert.ok([200, 400].includes(answer.status), answer.text);
        assert.notEqual(await status(stack, vote.id), 'confirmed');
        assert.deepEqual(await score(stack), { left: 0, right: 0, nulo: 0 });
      });
    }
  });

  test('a webhook with a wrong token is refused', async () => {
    const answer = await call(stack.base, 'POST', '/webhooks/asaas', {
      body: { id: 'evt_x', event: 'PAYMENT_RECEIVED', payment: { id: 'pay_x', status: 'RECEIVED', value: 5 } },
      headers: { 'asaas-access-token': 'outro-token-qualquer-0000' },
    });
    assert.equal(answer.status, 401);
  });

  test('a reconnecting stream gets the votes it missed, then the live stream', async () => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    const first = openStream(stack.base);
    const [opening] = await first.until((f) => f.length === 1);
    first.close();
    const a = await call(stack.base, 'POST', '/admin/round/fake-vote', { token, body: {} });
    const b = await call(stack.base, 'POST', '/admin/round/fake-vote', { token, body: {} });
    const again = openStream(stack.base, opening.id);
    const frames = await again.until((f) => f.length === 3);
    assert.equal(frames[0].event.type, 'round');
    assert.deepEqual(frames[0].event.score, { left: 0, right: 0, nulo: 0 });
    assert.deepEqual(
      frames.slice(1).map((x) => x.event.paymentId),
      [a.json.id, b.json.id],
    );
    const c = await call(stack.base, 'POST', '/admin/round/fake-vote', { token, body: {} });
    await again.until((f) => f.some((x) => x.event.paymentId === c.json.id));
    assert.equal(again.frames.length, 4);
    again.close();
  });

  test('ids rise in the order frames are sent, so a client dropped after the opening round event loses no vote', async () => {
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
    const first = openStream(stack.base);
    const [opening] = await first.until((f) => f.length === 1);
    first.close();
    const missed = [];
    for (let i = 0; i < 2; i += 1) missed.push((await call(stack.base, 'POST', '/admin/round/fake-vote', { token, body: {} })).json.id);
    const back = openStream(stack.base, opening.id);
    const frames = await back.until((f) => f.length === 3);
    back.close();
    const ids = frames.map((x) => x.id);
    assert.deepEqual(
      ids,
      [...ids].sort((a, b) => a - b),
      JSON.stringify(ids),
    );
    assert.equal(new Set(ids).size, ids.length);
    // Gone right after the round event: back with its id, the missed votes come again and the
    // round event's score plus them is the server's.
    const resumed = openStream(stack.base, frames[0].id);
    const again = await resumed.until((f) => f.length === 3);
    resumed.close();
    assert.deepEqual(
      again.slice(1).map((x) => x.event.paymentId),
      missed,
    );
    const total = { ...again[0].event.score };
    for (const { event } of again.slice(1)) total[event.voxa] += event.votes;
    assert.deepEqual(total, await score(stack));
  });
});

describe('a server killed in the middle of confirmations', () => {
  test('counts every payment the gateway confirmed exactly once after a restart', async () => {
    const stack = await startStack({ serverArgs: ['--pending-check-ms', '300'] });
    try {
      const token = await login(stack.base);
      await call(stack.base, 'POST', '/admin/round', { token, body: session(30) });
      const votes = [];
      for (let i = 0; i < 24; i += 1) votes.push(await checkout(stack, ['left', 'right', 'nulo'][i % 3], 5 + (i % 4)));
      const paying = votes.map((vote) => sim.pay(stack, vote.id));
      await new Promise((done) => setTimeout(done, 15));
      await stack.stopServer('SIGKILL');
      await Promise.all(paying);
      await stack.startServer();
      const expected = { left: 0, right: 0, nulo: 0 };
      for (const vote of votes) expected[vote.voxa] += vote.votes;
      await eventually(
        () => score(stack),
        (s) => s.left + s.right + s.nulo === expected.left + expected.right + expected.nulo,
        15000,
      );
      await workDone(stack, token, await activity(stack, token), { pendingChecks: 2 });
      assert.deepEqual(await score(stack), expected);
      const payments = (await call(stack.base, 'GET', '/admin/payments', { token })).json.payments;
      assert.equal(payments.filter((p) => p.status === 'confirmed').length, votes.length);
    } finally {
      await stack.close();
    }
  });
});

describe('late payments with automatic refunds off', () => {
  test('wait for the operator, then go back once; a second go-ahead is refused', async () => {
    const stack = await startStack({ serverArgs: ['--pending-check-ms', '200', '--auto-refund', 'off'] });
    try {
      const token = await login(stack.base);
      await call(stack.base, 'POST', '/admin/round', { token, body: session(7) });
      const vote = await checkout(stack, 'nulo', 6);
      await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
      await sim.pay(stack, vote.id);
      await eventually(
        () => status(stack, vote.id),
        (s) => s === 'late',
      );
      await workDone(stack, token, await activity(stack, token), { refundPasses: 2 });
      assert.equal(await status(stack, vote.id), 'late');
      assert.equal((await sim.call(stack, 'GET', '/_sim/refunds')).json.data.length, 0);

      const refund = (id) => call(stack.base, 'POST', '/admin/payments/refund', { token, body: { id } });
      assert.equal((await refund(vote.id)).status, 200);
      await eventually(
        () => status(stack, vote.id),
        (s) => s === 'refunded',
      );
      const again = await refund(vote.id);
      assert.equal(again.status, 409);
      assert.equal(again.json.error, 'esse pagamento não está esperando devolução');
      assert.equal((await refund('p_nenhum')).status, 409);
      assert.equal((await sim.call(stack, 'GET', '/_sim/refunds')).json.data.length, 1);
    } finally {
      await stack.close();
    }
  });
});

describe('a server restarted with a refund sent but not recorded', () => {
  test('does not send a second refund for the same charge', async () => {
    const stack = await startStack({ serverArgs: ['--pending-check-ms', '200', '--auto-refund', 'off'] });
    try {
      const token = await login(stack.base);
      await call(stack.base, 'POST', '/admin/round', { token, body: session(7) });
      const vote = await checkout(stack, 'left', 8);
      await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
      const charge = await sim.pay(stack, vote.id);
      await eventually(
        () => status(stack, vote.id),
        (s) => s === 'late',
      );
      // The gateway has the refund (as if the server died right after sending it), the server
      // still has the payment waiting for it.
      assert.equal((await sim.call(stack, 'POST', `/v3/payments/${charge.id}/refund`, {})).status, 200);
      await stack.stopServer('SIGKILL');
      await stack.startServer();
      const fresh = await login(stack.base);
      assert.equal((await call(stack.base, 'POST', '/admin/payments/refund', { token: fresh, body: { id: vote.id } })).status, 200);
      await eventually(
        () => status(stack, vote.id),
        (s) => s === 'refunded',
      );
      assert.equal((await sim.call(stack, 'GET', '/_sim/refunds')).json.data.length, 1);
    } finally {
      await stack.close();
    }
  });
});

describe('the background check with more charges pending than one check reads', () => {
  test('reaches the oldest charge and expires the ones past their due date', async () => {
    const stack = await startStack({
      serverArgs: ['--pending-check-ms', '200', '--pending-check-batch', '3'],
      simArgs: ['--drop-webhooks'],
    });
    try {
      const token = await login(stack.base);
      await call(stack.base, 'POST', '/admin/round', { token, body: session(30) });
      const votes = [];
      for (let i = 0; i < 10; i += 1) votes.push(await checkout(stack, 'right', 5 + i));
      const [oldest, overdue] = votes;
      await sim.pay(stack, oldest.id);
      const overdueCharge = await sim.chargeOf(stack, overdue.id);
      assert.equal((await sim.call(stack, 'POST', `/_sim/payments/${overdueCharge.id}/overdue`)).status, 200);
      await eventually(
        () => status(stack, oldest.id),
        (s) => s === 'confirmed',
        15000,
      );
      await eventually(
        () => status(stack, overdue.id),
        (s) => s === 'expired',
        15000,
      );
      assert.deepEqual(await score(stack), { left: 0, right: 5, nulo: 0 });
      for (const vote of votes.slice(2)) assert.equal(await status(stack, vote.id), 'pending');
    } finally {
      await stack.close();
    }
  });
});

describe('checkout near the end of a round', () => {
  test('closes before the round does, so a Pix is not made that could only land late', async () => {
    const stack = await startStack({ serverArgs: ['--checkout-close-ms', '56000'] });
    try {
      const token = await login(stack.base);
      await call(stack.base, 'POST', '/admin/round', { token, body: session(1) });
      const early = await call(stack.base, 'POST', '/api/votes', { body: { voxa: 'left', reais: 5, ...VOTER } });
      assert.equal(early.status, 201, early.text);
      await eventually(
        () => call(stack.base, 'GET', '/api/round').then((a) => a.json.remainingMs),
        (ms) => ms <= 56000,
      );
      const late = await call(stack.base, 'POST', '/api/votes', { body: { voxa: 'left', reais: 5, ...VOTER } });
      assert.equal(late.status, 409);
      assert.equal(late.json.error, 'a rodada está no fim; espere a próxima para votar');
    } finally {
      await stack.close();
    }
  });
});
