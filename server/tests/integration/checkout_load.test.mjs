// Many viewers paying at once against a slow gateway: the server keeps their gateway calls
// going side by side instead of queueing them behind a few threads.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { call, login, session, sim, startStack } from './harness.mjs';

// A valid CPF built from nine digits.
function cpfFrom(number) {
  const digits = String(number).padStart(9, '0').split('').map(Number);
  for (const length of [9, 10]) {
    const sum = digits.slice(0, length).reduce((total, digit, i) => total + digit * (length + 1 - i), 0);
    const rest = sum % 11;
    digits.push(rest < 2 ? 0 : 11 - rest);
  }
  return digits.join('');
}

describe('checkouts against a gateway that takes its time', () => {
  const viewers = 50;
  let stack;
  before(async () => {
    stack = await startStack({ simArgs: ['--latency-ms', '1000'] });
    const token = await login(stack.base);
    await call(stack.base, 'POST', '/admin/round/restart', { token, body: session(7) });
  });
  after(() => stack?.close());

  test('every viewer gets a Pix, and their gateway calls overlap', async () => {
    const answers = await Promise.all(
      Array.from({ length: viewers }, (_, i) =>
        call(stack.base, 'POST', '/api/votes', {
          body: { voxa: 'left', reais: 5, voterName: `Espectador ${i}`, voterCpf: cpfFrom(300000000 + i) },
        }),
      ),
    );
    assert.deepEqual(
      answers.map((a) => a.status),
      answers.map(() => 201),
      answers.find((a) => a.status !== 201)?.text,
    );
    const stats = (await sim.call(stack, 'GET', '/_sim/stats')).json;
    // Three calls a checkout (customer, charge, QR Code), each held for the latency: one call of
    // nearly every checkout was at the simulator at the same moment.
    assert.ok(stats.maxInFlight >= viewers - 5, JSON.stringify(stats));
    assert.ok(stats.calls >= viewers * 3, JSON.stringify(stats)); // a background check may add its own
  });
});
