import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as flush } from 'node:timers/promises';
import { createLiveLog, LOG_LIMIT } from '../../web/js/liveLog.mjs';
import { createLogPublisher, createLogMirror } from '../../web/js/liveLogChannel.mjs';

// Events between windows as the host relays them: every window hears every broadcast,
// asynchronously, with the payload wrapped in an event record and copied as JSON.
function createBus() {
  const listeners = new Map();
  const sent = [];
  return {
    sent,
    listenerCount: (name) => (listeners.get(name) ?? new Set()).size,
    emit(name, payload) {
      sent.push(name);
      const text = JSON.stringify(payload ?? null);
      for (const cb of [...(listeners.get(name) ?? [])]) queueMicrotask(() => cb({ payload: JSON.parse(text) }));
      return Promise.resolve();
    },
    listen(name, cb) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(cb);
      return Promise.resolve(() => listeners.get(name).delete(cb));
    },
  };
}

const giftEntry = (n) => ({ kind: 'gift', status: 'accepted', points: n, units: 1, viewer: `@v${n}`, eventId: `e${n}` });

describe('publisher and mirror', () => {
  test('a published entry is stored, broadcast cleaned and appended by the mirror', async () => {
    const bus = createBus();
    const publisher = createLogPublisher({ log: createLiveLog({ clock: () => 1 }), emit: bus.emit, listen: bus.listen });
    const seen = [];
    const mirrorLog = createLiveLog({ clock: () => 2 });
    createLogMirror({ log: mirrorLog, emit: bus.emit, listen: bus.listen, onSnapshot: (p) => seen.push(p) });
    await flush();
    seen.length = 0;
    const cleaned = publisher.publish({ ...giftEntry(3), message: 'token=abc', raw: { secret: 1 } });
    assert.equal(cleaned.message, 'token=[redigido]');
    assert.equal('raw' in cleaned, false);
    await flush();
    assert.deepEqual(mirrorLog.entries(), [cleaned]);
    assert.equal(seen.length, 1);
    assert.equal(seen[0].appended, true);
  });

  test('a mirror created mid-live receives the whole trail with the extra members', async () => {
    const bus = createBus();
    const stageLog = createLiveLog();
    const publisher = createLogPublisher({
      log: stageLog,
      emit: bus.emit,
      listen: bus.listen,
      snapshotExtra: () => ({ reconcile: { points: 42 } }),
    });
    for (let i = 1; i <= LOG_LIMIT + 200; i += 1) publisher.publish(giftEntry(i));
    await flush();
    const seen = [];
    const mirrorLog = createLiveLog();
    createLogMirror({ log: mirrorLog, emit: bus.emit, listen: bus.listen, onSnapshot: (p) => seen.push(p) });
    await flush();
    await flush();
    assert.equal(mirrorLog.size(), LOG_LIMIT);
    assert.deepEqual(
      mirrorLog.entries().map((e) => e.eventId),
      stageLog.entries().map((e) => e.eventId),
    );
    assert.equal(mirrorLog.entries()[0].seq, 1, 'the mirror numbers entries itself');
    assert.equal(seen.length, 1);
    assert.deepEqual(seen[0].reconcile, { points: 42 });
    assert.equal(seen[0].entries.length, LOG_LIMIT);
  });

  test('a refresh replaces what the mirror had, including entries appended before', async () => {
    const bus = createBus();
    const mirrorLog = createLiveLog();
    const mirror = createLogMirror({ log: mirrorLog, emit: bus.emit, listen: bus.listen });
    await flush();
    mirrorLog.push(giftEntry(99));
    const publisher = createLogPublisher({ log: createLiveLog(), emit: bus.emit, listen: bus.listen });
    await flush();
    publisher.publish(giftEntry(1));
    mirror.refresh();
    await flush();
    await flush();
    assert.deepEqual(
      mirrorLog.entries().map((e) => e.eventId),
      ['e1'],
    );
  });

  const snapshotCases = [
    { name: 'a bare list replaces the log and reports an empty record', payload: [giftEntry(1), giftEntry(2)], size: 2, calls: [{}] },
    { name: 'a record without entries empties the log', payload: { reconcile: null }, size: 0, calls: [{ reconcile: null }] },
    { name: 'a snapshot without payload empties the log and reports an empty record', payload: undefined, size: 0, calls: [{}] },
  ];
  for (const { name, payload, size, calls } of snapshotCases) {
    test(name, async () => {
      const handlers = {};
      const seen = [];
      const log = createLiveLog();
      log.push(giftEntry(7));
      createLogMirror({
        log,
        emit: () => {},
        listen: (n, cb) => {
          handlers[n] = cb;
        },
        onSnapshot: (p) => seen.push(p),
      });
      handlers['log:snapshot'](payload === undefined ? {} : { payload });
      assert.equal(log.size(), size);
      assert.deepEqual(seen, calls);
    });
  }

  test('an entry event without payload appends an empty session entry', () => {
    const handlers = {};
    const log = createLiveLog({ clock: () => 9 });
    createLogMirror({
      log,
      emit: () => {},
      listen: (n, cb) => {
        handlers[n] = cb;
      },
    });
    handlers['log:entry']({});
    assert.deepEqual(log.entries(), [
      { seq: 1, at: 9, kind: 'session', level: 'info', test: false, sessionId: '', roundStartedAt: null, message: '' },
    ]);
  });

  test('the mirror asks for the trail once at creation and on every refresh', () => {
    const sent = [];
    const mirror = createLogMirror({ log: createLiveLog(), emit: (n, p) => sent.push([n, p]), listen: () => {} });
    mirror.refresh();
    assert.deepEqual(sent, [
      ['log:request', null],
      ['log:request', null],
    ]);
  });

  test('a mirror that asked before the stage listened is filled by the stage start-up snapshot', async () => {
    const bus = createBus();
    const mirrorLog = createLiveLog();
    const seen = [];
    createLogMirror({ log: mirrorLog, emit: bus.emit, listen: bus.listen, onSnapshot: (p) => seen.push(p) });
    await flush();
    const stageLog = createLiveLog();
    stageLog.push(giftEntry(1));
    createLogPublisher({
      log: stageLog,
      emit: bus.emit,
      listen: bus.listen,
      snapshotExtra: () => ({ reconcile: { points: 1 } }),
    });
    await flush();
    assert.deepEqual(mirrorLog.entries(), stageLog.entries());
    assert.deepEqual(
      seen.map((p) => p.reconcile),
      [{ points: 1 }],
    );
  });

  test('a stopped publisher no longer answers requests', async () => {
    const bus = createBus();
    const publisher = createLogPublisher({ log: createLiveLog(), emit: bus.emit, listen: bus.listen });
    publisher.stop();
    await flush();
    assert.equal(bus.listenerCount('log:request'), 0);
    bus.sent.length = 0;
    bus.emit('log:request', null);
    await flush();
    assert.deepEqual(bus.sent, ['log:request']);
  });

  test('a mirror stopped before its subscriptions exist removes them once they arrive', async () => {
    const bus = createBus();
    const mirror = createLogMirror({ log: createLiveLog(), emit: bus.emit, listen: bus.listen });
    mirror.stop();
    await flush();
    assert.equal(bus.listenerCount('log:entry'), 0);
    assert.equal(bus.listenerCount('log:snapshot'), 0);
    assert.equal(bus.listenerCount('log:extra'), 0);
  });

  test('while entries flow the mirror hears the stage figures at most once a second, the latest ones', async () => {
    const bus = createBus();
    const timers = [];
    let total = 0;
    const publisher = createLogPublisher({
      log: createLiveLog(),
      emit: bus.emit,
      listen: bus.listen,
      snapshotExtra: () => ({ reconcile: { total } }),
      schedule: (run, ms) => (timers.push([run, ms]), () => timers.splice(0, timers.length)),
    });
    const extras = [];
    createLogMirror({ log: createLiveLog(), emit: bus.emit, listen: bus.listen, onExtra: (p) => extras.push(p) });
    await flush();
    for (total = 1; total <= 3; total += 1) publisher.publish(giftEntry(total));
    assert.deepEqual(
      timers.map(([, ms]) => ms),
      [1000],
      'one pending announcement for the three entries',
    );
    timers.shift()[0]();
    await flush();
    assert.deepEqual(extras, [{ reconcile: { total: 4 } }]);
    publisher.publish(giftEntry(5));
    publisher.stop();
    assert.deepEqual(timers, [], 'a stopped publisher announces nothing more');
  });

  test('without a bridge, or with a failing one, the publisher still keeps its log', async (t) => {
    const bridges = [
      ['no bridge', {}],
      [
        'a bridge that throws',
        {
          emit: () => {
            throw new Error('sem ponte');
          },
          listen: () => {
            throw new Error('sem ponte');
          },
        },
      ],
      ['a bridge that rejects', { emit: () => Promise.reject(new Error('x')), listen: () => Promise.reject(new Error('x')) }],
    ];
    for (const [name, bridge] of bridges) {
      await t.test(name, () => {
        const log = createLiveLog();
        const publisher = createLogPublisher({ log, ...bridge });
        publisher.publish(giftEntry(1));
        assert.equal(log.size(), 1);
      });
    }
    await flush();
  });
});
