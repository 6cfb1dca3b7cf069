import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createRound, tick as tickRound, ingestGift, snapshot } from '../../web/js/round.mjs';
import { createRoundCycle, TEST_MODE, LIVE_MODE, LIVE_ROUND_STATES } from '../../web/js/roundCycle.mjs';

const MINUTE = 60000;

// A stage without a browser: a clock that jumps, timers fired by hand, views recorded.
function rig({ settings = {}, urns } = {}) {
  let now = 1_000_000;
  const clock = () => now;
  const timers = [];
  const views = [];
  const round = createRound({ clock });
  const schedule = (delay, fn) => {
    const timer = { delay, fn, cancelled: false };
    timers.push(timer);
    return () => {
      timer.cancelled = true;
    };
  };
  const cycle = createRoundCycle({ round, schedule, clock, onChange: (view) => views.push(view) });
  cycle.applySettings({
    round: { durationMs: 7 * MINUTE, autoStart: true, autoRestart: false, winnerExposureMs: 20000, ...settings },
    urns,
  });
  const frame = () => {
    tickRound(round, now);
    return cycle.tick();
  };
  return {
    round,
    cycle,
    timers,
    views,
    advance(ms) {
      now += ms;
    },
    frame,
    // Runs the clock to the end of the running round and lets one frame observe it.
    finish() {
      now = round.startedAt + round.durationMs;
      return frame();
    },
    liveTimers: () => timers.filter((t) => !t.cancelled),
    // Fires the exposure timer as the scheduler would, after its delay.
    endExposure() {
      const timer = timers.filter((t) => !t.cancelled).at(-1);
      now += timer.delay;
      timer.cancelled = true;
      timer.fn();
    },
    status: (state, sessionId = '', roomId = '') => cycle.setLiveStatus({ state, sessionId, roomId }),
  };
}

describe('round cycle constants', () => {
  test('live round states are the states of an intended live, the agent being started again included', () => {
    assert.deepEqual(
      [TEST_MODE, LIVE_MODE, [...LIVE_ROUND_STATES]],
      ['test', 'live', ['validating', 'waiting-live', 'connecting', 'connected', 'reconnecting']],
    );
  });
});

describe('test mode', () => {
  test('without a connection a start runs a test round at once and the winner waits for the operator', () => {
    const r = rig();
    assert.deepEqual(r.cycle.startNow(), { started: true });
    assert.equal(r.round.status, 'running');
    assert.equal(r.round.mode, 'test');
    assert.equal(r.finish(), false);
    assert.equal(r.round.status, 'finished');
    assert.equal(r.cycle.status().waiting, 'vencedor na tela');
    r.endExposure();
    for (let i = 0; i < 5; i += 1) assert.equal(r.frame(), false);
    assert.equal(r.round.status, 'finished');
    assert.deepEqual(r.cycle.status(), { mode: 'test', liveState: 'disconnected', status: 'finished', exposureEndsAt: 0, waiting: '' });
  });

  test('a finished round observed on every frame arms one exposure and one timer', () => {
    const r = rig();
    r.cycle.startNow();
    r.finish();
    const end = r.cycle.status().exposureEndsAt;
    for (let i = 0; i < 30; i += 1) {
      r.advance(16);
      r.frame();
    }
    assert.equal(r.timers.length, 1);
    assert.equal(r.timers[0].delay, 20000);
    assert.equal(end, r.round.startedAt + r.round.durationMs + 20000);
    assert.equal(r.cycle.status().exposureEndsAt, end);
  });

  test('the new-round action during the exposure starts at once and the timer never restarts anything', () => {
    const r = rig({ settings: { autoRestart: true } });
    r.cycle.startNow();
    r.finish();
    const timer = r.timers[0];
    r.advance(5000);
    assert.deepEqual(r.cycle.startNow(), { started: true });
    const startedAt = r.round.startedAt;
    assert.equal(timer.cancelled, true);
    assert.equal(r.cycle.status().exposureEndsAt, 0);
    timer.fn();
    assert.equal(r.round.startedAt, startedAt);
    assert.equal(r.round.status, 'running');
    // A stale timer that still fires must not cut the next winner exposure short.
    r.finish();
    timer.fn();
    assert.equal(r.cycle.status().waiting, 'vencedor na tela');
    assert.notEqual(r.cycle.status().exposureEndsAt, 0);
  });

  test('with automatic restart and no automatic start a test round restarts after the exposure, even while connected', () => {
    const r = rig({ settings: { autoRestart: true, autoStart: false } });
    r.cycle.startNow();
    r.status('validating', 's-1');
    r.status('connected', 's-1', '740');
    assert.equal(r.round.mode, 'test', 'the running test round is not interrupted');
    r.finish();
    const firstStart = r.round.startedAt;
    r.endExposure();
    assert.equal(r.round.status, 'running');
    assert.equal(r.round.mode, 'test');
    assert.notEqual(r.round.startedAt, firstStart);
    // Only the operator turns the cycle to live rounds now.
    r.finish();
    r.endExposure();
    assert.equal(r.round.mode, 'test');
    r.cycle.startNow();
    assert.equal(r.round.mode, 'live');
  });

  test('a restart of a running test round zeroes it', () => {
    const r = rig();
    r.cycle.startNow();
    ingestGift(r.round, { id: 'k1', units: 1, name: 'Rosa', test: true });
    r.advance(MINUTE);
    r.frame();
    assert.equal(snapshot(r.round).total, 1);
    r.cycle.startNow();
    assert.equal(snapshot(r.round).total, 0);
    assert.equal(snapshot(r.round).remainingMs, 7 * MINUTE);
  });
});

describe('live mode', () => {
  test('connecting during a test round ends it at once when connected, without a veil, and the live round starts', () => {
    const r = rig();
    r.cycle.startNow();
    assert.equal(r.status('validating'), false);
    assert.equal(r.status('connecting'), false);
    assert.equal(r.round.mode, 'test', 'the test round runs until the live is connected');
    r.views.length = 0;
    assert.equal(r.status('connected', 's-9', '740'), true);
    assert.deepEqual([r.round.status, r.round.mode, r.round.sessionId, r.round.roomId], ['running', 'live', 's-9', '740']);
    assert.deepEqual(r.timers, []);
    assert.deepEqual(
      r.views.map(({ status, exposureEndsAt }) => [status, exposureEndsAt]),
      [
        ['finished', 0],
        ['running', 0],
      ],
      'listeners see the test round close and the live one start, with no exposure',
    );
    r.frame();
    assert.deepEqual([r.timers, r.cycle.status().waiting], [[], '']);
  });

  test('a connection reaching connected with no round running starts a live round within that status', () => {
    const r = rig();
    r.status('validating');
    assert.equal(r.cycle.status().waiting, 'live não conectada');
    assert.equal(r.status('connected', 's-1', 'r-1'), true);
    assert.deepEqual([r.round.status, r.round.mode, r.round.sessionId, r.round.roomId], ['running', 'live', 's-1', 'r-1']);
  });

  test('without automatic start a connected live waits for the operator', () => {
    const r = rig({ settings: { autoStart: false } });
    r.status('validating');
    assert.equal(r.status('connected', 's-1'), false);
    assert.equal(r.round.status, 'idle');
    assert.equal(r.cycle.status().waiting, 'início manual');
    assert.deepEqual(r.cycle.startNow(), { started: true });
    assert.equal(r.round.mode, 'live');
  });

  test('a live round that ends waits for the operator without automatic restart', () => {
    const r = rig();
    r.status('validating');
    r.status('connected', 's-1');
    r.finish();
    r.endExposure();
    r.frame();
    assert.equal(r.round.status, 'finished');
    assert.equal(r.cycle.status().waiting, 'início manual');
    assert.equal(r.status('connected', 's-1'), false, 'a repeated state line does not re-arm the start');
    r.cycle.startNow();
    assert.equal(r.round.status, 'running');
  });

  test('with automatic restart a live round restarts once the exposure is over', () => {
    const r = rig({ settings: { autoRestart: true } });
    r.status('validating');
    r.status('connected', 's-1', '740');
    r.finish();
    const before = r.round.startedAt;
    r.endExposure();
    assert.equal(r.round.status, 'running');
    assert.equal(r.round.mode, 'live');
    assert.notEqual(r.round.startedAt, before);
  });

  test('a drop keeps the live round, its score and its live label until its winner leaves the screen', () => {
    const r = rig({ settings: { autoRestart: true } });
    r.status('validating');
    r.status('connected', 's-1', '740');
    ingestGift(r.round, { id: 'm1', units: 2, name: 'Rosa', sessionId: 's-1', roomId: '740' });
    r.advance(MINUTE);
    r.frame();
    r.status('disconnected');
    r.frame();
    assert.deepEqual([r.round.status, r.round.mode, snapshot(r.round).total], ['running', 'live', 2]);
    assert.equal(r.cycle.status().mode, 'live');
    r.finish();
    assert.equal(r.cycle.status().mode, 'live');
    r.endExposure();
    assert.equal(r.cycle.status().mode, 'test');
    for (let i = 0; i < 3; i += 1) r.frame();
    assert.equal(r.round.status, 'finished', 'the live restart waits for the connection');
    r.status('error');
    assert.equal(r.round.status, 'finished');
    assert.equal(r.status('validating'), false);
    assert.equal(r.status('connected', 's-2', '741'), true);
    assert.deepEqual([r.round.mode, r.round.sessionId, r.round.roomId], ['live', 's-2', '741']);
  });

  test('a pending live restart in error starts within the connected status update', () => {
    const r = rig({ settings: { autoRestart: true } });
    r.status('validating');
    r.status('connected', 's-1');
    r.status('error');
    r.finish();
    r.endExposure();
    assert.equal(r.round.status, 'finished');
    assert.equal(r.status('connected', 's-1'), true);
    assert.equal(r.round.mode, 'live');
  });

  test('an operator start while waiting for the live becomes pending and starts with that status', () => {
    const r = rig({ settings: { autoStart: false } });
    r.status('waiting-live');
    assert.deepEqual(r.cycle.startNow(), { started: false, reason: 'waiting-live' });
    assert.equal(r.round.status, 'idle');
    assert.equal(r.views.at(-1).waiting, 'live não conectada');
    assert.equal(r.status('connected', 's-5', '900'), true);
    assert.deepEqual([r.round.mode, r.round.sessionId, r.round.roomId], ['live', 's-5', '900']);
  });

  test('a pending operator start does not interrupt a running round', () => {
    const r = rig({ settings: { autoStart: false } });
    r.cycle.startNow();
    r.status('connecting');
    assert.deepEqual(r.cycle.startNow(), { started: false, reason: 'waiting-live' });
    assert.equal(r.status('connected', 's-1'), false);
    assert.equal(r.round.mode, 'test');
    r.finish();
    r.endExposure();
    assert.deepEqual([r.round.status, r.round.mode], ['running', 'live']);
  });

  test('an operator start while connected replaces the running live round', () => {
    const r = rig();
    r.status('validating');
    r.status('connected', 's-1');
    ingestGift(r.round, { id: 'm1', units: 2, name: 'Rosa', sessionId: 's-1' });
    r.advance(MINUTE);
    r.frame();
    assert.deepEqual(r.cycle.startNow(), { started: true });
    assert.deepEqual([snapshot(r.round).total, r.round.mode, r.round.startedAt], [0, 'live', 1_000_000 + MINUTE]);
    // The same session keeps its dedupe memory across the restart.
    assert.equal(ingestGift(r.round, { id: 'm1', units: 2, name: 'Rosa', sessionId: 's-1' }).reason, 'duplicate');
  });
});

describe('settings', () => {
  test('a new round length reaches the next round, never the running one', () => {
    const r = rig();
    r.cycle.startNow();
    r.advance(MINUTE);
    r.cycle.applySettings({ round: { durationMs: 2 * MINUTE, autoStart: true, autoRestart: false, winnerExposureMs: 5000 } });
    assert.equal(snapshot(r.round).remainingMs, 6 * MINUTE);
    r.finish();
    assert.equal(r.timers[0].delay, 5000);
    r.cycle.startNow();
    assert.equal(snapshot(r.round).remainingMs, 2 * MINUTE);
  });

  test('the identity lands on the next start and survives a settings change without urns', () => {
    const urns = {
      left: { label: 'Sim', color: '#112233', sequence: '7', imagePath: 'a.png' },
      right: { label: 'Não', color: '#445566', sequence: '9', imagePath: '' },
    };
    const r = rig();
    r.cycle.startNow();
    r.cycle.applySettings({ round: {}, urns });
    assert.equal(r.round.left.sequence, '22');
    r.cycle.applySettings({ round: { autoRestart: true } });
    r.cycle.startNow();
    assert.deepEqual(
      [r.round.left.label, r.round.left.sequence, r.round.left.imagePath, r.round.right.label],
      ['Sim', '7', 'a.png', 'Não'],
    );
  });
});

describe('view', () => {
  test('listeners see the mode follow the connection and each waiting reason', () => {
    const r = rig();
    r.views.length = 0;
    r.status('validating');
    r.status('connected', 's-1');
    r.finish();
    r.status('disconnected');
    assert.deepEqual(
      r.views.map(({ mode, liveState, status, waiting }) => [mode, liveState, status, waiting]),
      [
        ['live', 'validating', 'idle', 'live não conectada'],
        ['live', 'connected', 'idle', ''],
        ['live', 'connected', 'running', ''],
        ['live', 'connected', 'finished', 'vencedor na tela'],
        ['live', 'disconnected', 'finished', 'vencedor na tela'],
      ],
    );
  });

  test('a state outside the live states and a missing status count as test mode', async (t) => {
    const cases = [
      ['an error state', { state: 'error' }, 'error'],
      ['a status without state', {}, 'disconnected'],
      ['no status', undefined, 'disconnected'],
    ];
    for (const [name, given, liveState] of cases) {
      await t.test(name, () => {
        const r = rig();
        r.cycle.setLiveStatus(given);
        assert.deepEqual([r.cycle.status().mode, r.cycle.status().liveState], ['test', liveState]);
      });
    }
  });
});

describe('a test round gives way to a connected live', () => {
  const liveGift = (id) => ({ id, units: 3, name: 'Rosa', viewer: 'ana', sessionId: 's-1', roomId: '740', test: false });

  test('the first live gift after "connected" is credited, whatever the test round had', async (t) => {
    const cases = [
      {
        name: 'while a test round runs with points',
        prepare: (r) => {
          r.cycle.startNow();
          ingestGift(r.round, { id: 'k1', units: 2, name: 'Rosa', test: true });
          r.advance(MINUTE);
          r.frame();
        },
      },
      {
        name: 'while the winner of a test round is on screen',
        prepare: (r) => {
          r.cycle.startNow();
          r.finish();
        },
      },
    ];
    for (const { name, prepare } of cases) {
      await t.test(name, () => {
        const r = rig();
        prepare(r);
        r.status('validating');
        r.status('connected', 's-1', '740');
        assert.deepEqual(ingestGift(r.round, liveGift('m1')), { accepted: true, voxa: 'right', points: 3, votes: 1, grouped: false });
        r.advance(5000);
        r.frame();
        assert.deepEqual([snapshot(r.round).total, r.round.mode], [3, 'live']);
        assert.deepEqual([r.liveTimers(), r.cycle.status().exposureEndsAt, r.cycle.status().waiting], [[], 0, '']);
      });
    }
  });

  test('a reconnection never cuts a running live round', () => {
    const r = rig();
    r.status('validating');
    r.status('connected', 's-1', '740');
    const startedAt = r.round.startedAt;
    ingestGift(r.round, liveGift('m1'));
    r.advance(5000);
    r.frame();
    r.status('disconnected');
    r.status('validating');
    assert.equal(r.status('connected', 's-1', '740'), false);
    assert.deepEqual([r.round.startedAt, r.round.mode, snapshot(r.round).total], [startedAt, 'live', 3]);
  });

  test('without automatic start a connected live leaves the test round running', () => {
    const r = rig({ settings: { autoStart: false } });
    r.cycle.startNow();
    const startedAt = r.round.startedAt;
    r.status('validating');
    assert.equal(r.status('connected', 's-1', '740'), false);
    assert.deepEqual([r.round.startedAt, r.round.mode, r.round.status], [startedAt, 'test', 'running']);
  });
});
