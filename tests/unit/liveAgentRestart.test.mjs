import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { AGENT_RESTART_MS, createLiveSession } from '../../web/js/liveSession.mjs';
import { applyAgentExit, initialLiveStatus } from '../../web/js/liveStatus.mjs';
import { createHostLiveTransport } from '../../web/js/storage/hostLiveTransport.mjs';
import { createRound, ingestGift, snapshot, tick as tickRound } from '../../web/js/round.mjs';
import { createRoundCycle } from '../../web/js/roundCycle.mjs';

const NOT_RUNNING = 'agente da live não está rodando; esperado live_agent_start antes do comando';

// The host as the pages see it: one agent at a time, lines and exits as events, a command to a
// dead agent refused. Timers fire only when the test moves the clock.
function hostRig() {
  const calls = [];
  const listeners = new Map();
  const timers = [];
  let now = 0;
  let running = false;
  let startsToFail = 0;
  const ipc = {
    async invoke(command, args) {
      calls.push(command === 'live_agent_send' ? `send ${JSON.parse(args.command).type}` : command);
      if (command === 'live_agent_start') {
        if (startsToFail > 0) {
          startsToFail -= 1;
          throw 'falha ao iniciar o agente da live: Resource temporarily unavailable (os error 11)';
        }
        running = true;
      }
      if (command === 'live_agent_send' && !running) throw NOT_RUNNING;
      if (command === 'live_agent_stop') running = false;
      return null;
    },
    async listen(event, handler) {
      calls.push(`listen ${event}`);
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
  };
  const schedule = (delay, fn) => {
    const timer = { at: now + delay, delay, fn, cancelled: false };
    timers.push(timer);
    return () => {
      timer.cancelled = true;
    };
  };
  return {
    calls,
    timers,
    ipc,
    schedule,
    failNextStarts: (count) => {
      startsToFail = count;
    },
    line: (event) => listeners.get('live:event')?.({ payload: JSON.stringify(event) }),
    exit: (payload = { code: null, signal: 9, signalName: 'SIGKILL' }) => {
      running = false;
      listeners.get('agent:exited')?.({ payload });
    },
    pending: () => timers.filter((t) => !t.cancelled && t.at > now - 1).map((t) => t.delay),
    async advance(ms) {
      now += ms;
      for (const timer of timers.filter((t) => !t.cancelled && t.at <= now)) {
        timer.cancelled = true;
        timer.fn();
      }
      await new Promise((resolve) => setImmediate(resolve));
    },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

function panel(rig) {
  const logs = [];
  const session = createLiveSession({
    transport: createHostLiveTransport(rig.ipc),
    schedule: rig.schedule,
    onLog: (event) => logs.push(event.message),
  });
  return { session, logs };
}

async function connected(rig, session, sessionId = 's-1') {
  await session.connect('@conta.teste');
  rig.line({ type: 'state', state: 'connected', account: 'conta.teste', sessionId, roomId: '740' });
  assert.equal(session.status().state, 'connected');
}

describe('an agent that ends by itself', () => {
  test('is started again after a pause and connects the same account, the status saying so meanwhile', async () => {
    const rig = hostRig();
    const { session, logs } = panel(rig);
    await connected(rig, session);
    rig.exit();
    assert.deepEqual(
      [session.status().state, session.status().message, session.status().account],
      ['reconnecting', 'O agente da live parou; reiniciando…', 'conta.teste'],
    );
    assert.deepEqual(logs, ['o agente da live parou (sinal SIGKILL); reiniciando']);
    rig.calls.length = 0;
    await rig.advance(999);
    assert.deepEqual(rig.calls, [], 'nothing before the first pause is over');
    await rig.advance(1);
    await settle();
    assert.deepEqual(rig.calls, ['live_agent_start', 'send connect'], 'one new agent, no second subscription');
    rig.line({ type: 'state', state: 'connected', account: 'conta.teste', sessionId: 's-2', roomId: '740' });
    assert.deepEqual([session.status().state, session.status().sessionId], ['connected', 's-2']);
  });

  test('that cannot be started waits longer after each failure, and a connection resets the pauses', async () => {
    const rig = hostRig();
    const { session } = panel(rig);
    await connected(rig, session);
    rig.failNextStarts(6);
    rig.exit();
    const delays = [];
    for (let i = 0; i < 6; i += 1) {
      const [delay] = rig.pending();
      delays.push(delay);
      await rig.advance(delay);
      await settle();
    }
    assert.deepEqual(delays, [...AGENT_RESTART_MS, 30000]);
    assert.equal(session.status().state, 'reconnecting');
    assert.match(session.status().message, /falhou: falha ao iniciar o agente da live/);
    // The seventh start works: connected again, and the next exit starts from the first pause.
    const [delay] = rig.pending();
    await rig.advance(delay);
    await settle();
    rig.line({ type: 'state', state: 'connected', account: 'conta.teste', sessionId: 's-3', roomId: '740' });
    rig.exit();
    assert.deepEqual(rig.pending(), [1000]);
  });

  test('is not started again when no live was wanted, or when the operator disconnects meanwhile', async () => {
    const idle = hostRig();
    const quiet = panel(idle);
    await quiet.session.requestCatalog();
    idle.exit({ code: 1, signal: null });
    assert.deepEqual([quiet.session.status(), idle.pending()], [initialLiveStatus(), []]);

    const rig = hostRig();
    const { session } = panel(rig);
    await connected(rig, session);
    rig.exit();
    await session.disconnect();
    await rig.advance(60000);
    assert.equal(session.status().state, 'disconnected');
    assert.equal(rig.calls.filter((call) => call === 'live_agent_start').length, 2, 'the disconnect started one, nothing else did');
  });

  test('whose exit never arrived is replaced when the host says none runs, and the command goes out once', async () => {
    const rig = hostRig();
    const { session } = panel(rig);
    await connected(rig, session);
    // The agent died and the host reaped it, but the page has not heard yet.
    rig.ipc.invoke('live_agent_stop');
    rig.calls.length = 0;
    assert.deepEqual(await session.requestCatalog(), { ok: true });
    assert.deepEqual(rig.calls, ['send catalog', 'live_agent_start', 'send catalog']);
  });
});

// The stage: its live round, the status it keeps from the agent's lines, and the cycle.
function stageRig() {
  let now = 1_000_000;
  const round = createRound({ clock: () => now });
  const changes = [];
  const timers = [];
  const cycle = createRoundCycle({
    round,
    clock: () => now,
    schedule: (delay, fn) => {
      const timer = { delay, fn, cancelled: false };
      timers.push(timer);
      return () => {
        timer.cancelled = true;
      };
    },
    onSessionChange: (change) => changes.push(change),
  });
  cycle.applySettings({ round: { durationMs: 420000, autoStart: true, autoRestart: false, winnerExposureMs: 20000 } });
  let status = initialLiveStatus();
  const state = (name, extra = {}) => {
    status = { ...status, state: name, message: '', ...extra };
    return cycle.setLiveStatus(status);
  };
  const gift = (id, sessionId, units = 1, roomId = '740') =>
    ingestGift(round, { id, name: 'Rosa', units, viewer: 'ana', sessionId, roomId });
  return {
    round,
    cycle,
    changes,
    timers,
    state,
    gift,
    exit: () => {
      status = applyAgentExit(status);
      return cycle.setLiveStatus(status);
    },
    advance: (ms) => {
      now += ms;
      tickRound(round, now);
      cycle.tick();
    },
    endExposure: () => {
      const timer = timers.filter((t) => !t.cancelled).at(-1);
      now += timer.delay;
      timer.cancelled = true;
      timer.fn();
    },
  };
}

describe('the running live round across connections', () => {
  test('a new session of the same account is the same live: it keeps counting, and replays never count again', async (t) => {
    const ways = [
      ['a reconnect click', (r) => r.state('validating', { sessionId: 's-2' })],
      ['the agent killed and started again', (r) => r.exit() || r.state('validating', { sessionId: 's-2' })],
      ['a disconnect, then a connect', (r) => r.state('disconnected') || r.state('validating', { sessionId: 's-2' })],
    ];
    for (const [name, reconnect] of ways) {
      await t.test(name, () => {
        const r = stageRig();
        r.state('connected', { account: 'conta.teste', sessionId: 's-1', roomId: '740' });
        const startedAt = r.round.startedAt;
        assert.equal(r.gift('g1', 's-1', 5).accepted, true);
        reconnect(r);
        assert.equal(r.cycle.status().mode, 'live', 'still a live round while the connection comes back');
        r.state('connected', { sessionId: 's-2', roomId: '741' });
        assert.deepEqual(
          [r.gift('g2', 's-2', 3, '741').accepted, r.gift('g1', 's-2', 5, '741').reason, r.gift('g3', 's-1', 1).reason],
          [true, 'duplicate', 'session-mismatch'],
        );
        r.advance(60000);
        assert.deepEqual([r.round.startedAt, r.round.status, snapshot(r.round).total], [startedAt, 'running', 8]);
        assert.deepEqual(
          r.changes.map(({ kind, sessionId, previousSessionId }) => [kind, sessionId, previousSessionId]),
          [['adopted', 's-2', 's-1']],
        );
        assert.equal(r.round.roomId, '741');
      });
    }
  });

  test('another account ends the running round with its score, shows the winner and starts a new live round after it', () => {
    const r = stageRig();
    r.state('connected', { account: 'conta.teste', sessionId: 's-1', roomId: '740' });
    r.gift('g1', 's-1', 5);
    r.advance(30000);
    r.state('validating', { account: 'outra', sessionId: 's-2', roomId: '' });
    assert.deepEqual([r.round.status, snapshot(r.round).total, r.cycle.status().waiting], ['finished', 5, 'vencedor na tela']);
    assert.deepEqual(
      r.changes.map(({ kind, account }) => [kind, account]),
      [['ended', 'outra']],
    );
    r.state('connected', { sessionId: 's-2', roomId: '900' });
    assert.equal(r.round.status, 'finished', 'the winner stays on screen first');
    r.endExposure();
    assert.deepEqual([r.round.status, r.round.mode, r.round.sessionId, snapshot(r.round).total], ['running', 'live', 's-2', 0]);
  });

  test('a failing connection attempt leaves the stage in test mode; a live round stays live while it runs', () => {
    const r = stageRig();
    r.cycle.startNow();
    r.state('validating', { account: 'conta.teste', sessionId: 's-1', message: 'sem internet: confira a conexão; nova tentativa em 2s' });
    assert.deepEqual([r.cycle.status().mode, r.round.mode], ['test', 'test']);
    assert.equal(ingestGift(r.round, { id: 'k1', name: 'Rosa', units: 1, test: true }).accepted, true);
    r.state('connected', { message: '', roomId: '740' });
    assert.equal(r.round.mode, 'live');
    r.state('disconnected', { sessionId: '' });
    assert.deepEqual([r.cycle.status().mode, r.round.status], ['live', 'running']);
    assert.equal(ingestGift(r.round, { id: 'k2', name: 'Rosa', units: 1, test: true }).reason, 'test-event-in-live-mode');
    assert.equal(r.exit(), false);
    assert.equal(r.cycle.status().mode, 'live');
  });
});
