// The real host with an agent that misbehaves: one that stops reading its commands, and one
// that starts processes of its own. The windows keep answering, stop and quit always work,
// and nothing the agent started outlives the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';

import { agentsMarked, hostWithStandIn, launch, makeHome, until } from './launch.mjs';
import { createPageDriver } from './pageDriver.mjs';

const NOT_READING = 'o agente da live não está lendo os comandos';

// The host with the stand-in agent beside it, driven through its real pages.
async function startHost() {
  const host = hostWithStandIn();
  const home = makeHome();
  const mark = randomUUID();
  const driver = createPageDriver();
  const running = launch(host.binary, {
    home,
    stdin: 'pipe',
    timeoutMs: 200000,
    onLine: driver.onLine,
    env: { VOXA_TEST_AGENT_MARK: mark },
  });
  driver.attach(running.child);
  await driver.whenLoaded(['main', 'panel']);
  const invoke = (command, args = {}) =>
    driver.evaluate(
      'panel',
      `try { return { ok: true, value: await window.__VOXA_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}) }; }
       catch (error) { return { ok: false, error: error?.message ?? String(error) }; }`,
    );
  const agents = () => agentsMarked(mark);
  const cleanUp = () => {
    running.child.kill('SIGKILL');
    home.remove();
    host.remove();
  };
  return { driver, running, invoke, agents, cleanUp };
}

// Sends padded commands until the host refuses one; answers how many went and the refusal.
const FLOOD = `const command = JSON.stringify({ type: 'ping', pad: 'p'.repeat(4096) });
  for (let sends = 0; sends < 1000; sends += 1) {
    try { await window.__VOXA_HOST__.invoke('live_agent_send', { command }); }
    catch (error) { return { refused: true, sends, error: error?.message ?? String(error) }; }
  }
  return { refused: false };`;

async function endsWith(signal, { running, agents }) {
  running.child.kill(signal);
  const ended = await running.ended;
  assert.deepEqual({ code: ended.code, signal: ended.signal }, { code: 0, signal: null }, ended.stderr);
  await until(() => agents().length === 0, 10000, { what: 'no agent process left' });
}

test(
  'an agent that stops reading fails the sends with a message while the windows, stop and SIGTERM still work',
  { timeout: 220000 },
  async () => {
    const host = await startHost();
    try {
      assert.deepEqual(await host.invoke('live_agent_start'), { ok: true, value: null });
      assert.deepEqual(await host.invoke('live_agent_send', { command: 'stall' }), { ok: true, value: null });
      const flood = await host.driver.evaluate('panel', FLOOD);
      assert.deepEqual({ refused: flood.refused, error: flood.error }, { refused: true, error: NOT_READING });
      assert.equal(await host.driver.evaluate('main', 'return document.readyState'), 'complete');

      assert.deepEqual(await host.invoke('live_agent_stop'), { ok: true, value: null });
      await until(() => host.agents().length === 0, 10000, { what: 'the stopped agent gone' });

      assert.deepEqual(await host.invoke('live_agent_start'), { ok: true, value: null });
      assert.deepEqual(await host.invoke('live_agent_send', { command: 'stall' }), { ok: true, value: null });
      assert.equal((await host.driver.evaluate('panel', FLOOD)).error, NOT_READING);
      await endsWith('SIGTERM', host);
    } finally {
      host.cleanUp();
    }
  },
);

test('stop and a hang-up kill whatever the agent started along with it', { timeout: 220000 }, async () => {
  const host = await startHost();
  try {
    for (const ending of ['stop', 'SIGHUP']) {
      assert.deepEqual(await host.invoke('live_agent_start'), { ok: true, value: null });
      assert.deepEqual(await host.invoke('live_agent_send', { command: 'spawn' }), { ok: true, value: null });
      await until(() => host.agents().length === 2, 10000, { what: 'the agent and its child' });
      if (ending === 'SIGHUP') {
        await endsWith('SIGHUP', host);
      } else {
        assert.deepEqual(await host.invoke('live_agent_stop'), { ok: true, value: null });
        await until(() => host.agents().length === 0, 10000, { what: 'the agent and its child gone' });
      }
    }
  } finally {
    host.cleanUp();
  }
});
