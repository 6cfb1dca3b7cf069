import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createLiveLog, selectEntries, sessionsOf, exportLog, reconcileScore, LOG_LIMIT } from '../../web/js/liveLog.mjs';

const fixedClock = (ms) => () => ms;

describe('live log entries', () => {
  test('when the log is full the oldest entry goes and seq keeps counting', () => {
    const log = createLiveLog({ clock: fixedClock(5) });
    for (let i = 1; i <= LOG_LIMIT + 1; i += 1) log.push({ message: `m${i}` });
    const entries = log.entries();
    assert.equal(log.size(), LOG_LIMIT);
    assert.equal(entries[0].message, 'm2');
    assert.equal(entries.at(-1).seq, 1001);
  });

  test('clear empties the list but never resets seq, and entries() is a copy', () => {
    const log = createLiveLog({ limit: 3 });
    log.push({});
    log.push({});
    log.entries().length = 0;
    assert.equal(log.size(), 2);
    log.clear();
    assert.equal(log.size(), 0);
    assert.equal(log.push({}).seq, 3);
  });

  const cases = [
    {
      name: 'a bare push becomes a session entry stamped by the clock',
      given: {},
      want: { seq: 1, at: 700, kind: 'session', level: 'info', test: false, sessionId: '', roundStartedAt: null, message: '' },
    },
    {
      name: 'unknown kind and level fall back to session and info',
      given: { kind: 'debug', level: 'fatal', at: 12, test: true, roundStartedAt: 99 },
      want: { seq: 1, at: 12, kind: 'session', level: 'info', test: true, sessionId: '', roundStartedAt: 99, message: '' },
    },
    {
      name: 'points 0 stays while empty viewer and null giftId are left out',
      given: { kind: 'gift', level: 'warn', points: 0, viewer: '', giftId: null, status: 'ignored' },
      want: {
        seq: 1,
        at: 700,
        kind: 'gift',
        level: 'warn',
        test: false,
        sessionId: '',
        roundStartedAt: null,
        message: '',
        status: 'ignored',
        points: 0,
      },
    },
    {
      name: 'a cookie in the message is redacted and white space collapsed',
      given: { message: 'cookie=abc  \n next' },
      want: {
        seq: 1,
        at: 700,
        kind: 'session',
        level: 'info',
        test: false,
        sessionId: '',
        roundStartedAt: null,
        message: 'cookie=[redigido] next',
      },
    },
    {
      name: 'optional members follow the fixed order, other members are dropped, texts are bounded',
      given: {
        roomId: 740,
        voxa: 'left',
        viewer: 'v'.repeat(80),
        extra: 'x',
        payload: { raw: 1 },
        sessionId: 's'.repeat(50),
        at: Number.NaN,
        test: 'true',
        roundStartedAt: 'soon',
      },
      want: {
        seq: 1,
        at: 700,
        kind: 'session',
        level: 'info',
        test: false,
        sessionId: 's'.repeat(40),
        roundStartedAt: null,
        message: '',
        viewer: 'v'.repeat(60),
        voxa: 'left',
        roomId: 740,
      },
    },
  ];
  for (const { name, given, want } of cases) {
    test(name, () => {
      const stored = createLiveLog({ clock: fixedClock(700) }).push(given);
      assert.deepEqual(stored, want);
      assert.deepEqual(Object.keys(stored), Object.keys(want));
    });
  }
});

describe('filters and sessions', () => {
  const entries = [
    { seq: 1, test: false, level: 'info', sessionId: 'a' },
    { seq: 2, test: true, level: 'warn', sessionId: '' },
    { seq: 3, test: false, level: 'error', sessionId: 'b' },
    { seq: 4, test: false, level: 'warn', sessionId: 'a' },
  ];
  const cases = [
    { filters: undefined, want: [1, 2, 3, 4] },
    { filters: { mode: 'test' }, want: [2] },
    { filters: { mode: 'live' }, want: [1, 3, 4] },
    { filters: { level: 'warn' }, want: [2, 4] },
    { filters: { sessionId: 'a', mode: 'live', level: 'all' }, want: [1, 4] },
    { filters: { mode: 'other' }, want: [1, 2, 3, 4] },
  ];
  for (const { filters, want } of cases) {
    test(`selectEntries with ${JSON.stringify(filters)} keeps ${want}`, () => {
      assert.deepEqual(
        selectEntries(entries, filters).map((e) => e.seq),
        want,
      );
    });
  }

  test('sessionsOf lists distinct sessions, most recent first', () => {
    assert.deepEqual(sessionsOf(entries), ['a', 'b']);
    assert.deepEqual(sessionsOf([{ sessionId: 'a' }, { sessionId: 'b' }, { sessionId: 'c' }]), ['c', 'b', 'a']);
  });
});

describe('export text', () => {
  const local = (...parts) => new Date(...parts).getTime();

  test('an empty export is the three header lines', () => {
    const text = exportLog([], { now: Date.UTC(2024, 4, 1, 23, 15, 3) });
    assert.equal(
      text,
      [
        '# Voxa Plena — registro da live',
        '# exportado em 2024-05-01T23:15:03.000Z',
        '# 0 entradas · filtro modo=all nível=all sessão=all',
        '',
      ].join('\n'),
    );
  });

  test('entries are written with local time, padded fields and optional members in order', () => {
    const log = createLiveLog();
    log.push({
      at: local(2024, 4, 1, 20, 15, 3),
      kind: 'gift',
      level: 'info',
      sessionId: 's-1',
      message: 'presente aceito: +3 pts na voxa right',
      voxa: 'right',
      eventId: 'm-7',
      giftId: '5655',
      viewer: 'fulano',
      units: 3,
      points: 3,
      status: 'accepted',
    });
    log.push({
      at: local(2024, 4, 1, 20, 16, 0),
      kind: 'gift',
      level: 'warn',
      test: true,
      message: 'presente não pontuou: unknown-gift',
      status: 'ignored',
      reason: 'unknown-gift',
      points: 0,
      units: 1,
      viewer: '@teste1',
      eventId: 'key-1',
    });
    log.push({ at: local(2024, 4, 1, 20, 10, 0), kind: 'connection', message: 'Ao vivo · @conta.teste' });
    log.push({ at: local(2024, 0, 2, 3, 4, 5), kind: 'error', level: 'error', reason: 'json-invalido', points: 0.25 });
    const text = exportLog(log.entries(), { now: 0, mode: 'live', level: 'info', sessionId: 's-1' });
    assert.deepEqual(text.split('\n'), [
      '# Voxa Plena — registro da live',
      '# exportado em 1970-01-01T00:00:00.000Z',
      '# 4 entradas · filtro modo=live nível=info sessão=s-1',
      '2024-05-01 20:15:03 INFO  LIVE  gift       sessão=s-1 accepted presente aceito: +3 pts na voxa right (points=3, units=3, viewer=fulano, giftId=5655, eventId=m-7, voxa=right)',
      '2024-05-01 20:16:00 WARN  TESTE gift       ignored presente não pontuou: unknown-gift (reason=unknown-gift, points=0, units=1, viewer=@teste1, eventId=key-1)',
      '2024-05-01 20:10:00 INFO  LIVE  connection Ao vivo · @conta.teste',
      '2024-01-02 03:04:05 ERROR LIVE  error       (reason=json-invalido, points=0.25)',
      '',
    ]);
  });
});

describe('reconciliation', () => {
  const gift = (over) => ({ kind: 'gift', test: false, roundStartedAt: 100, status: 'accepted', points: 1, units: 1, ...over });
  const entries = [
    gift({ points: 3, units: 3 }),
    gift({ status: 'grouped', points: 5, units: 2 }),
    gift({ status: 'duplicate', points: 0 }),
    gift({ status: 'ignored', points: 0 }),
    gift({ roundStartedAt: 50, points: 7, units: 7 }),
    gift({ test: true, points: 11, units: 11 }),
    { kind: 'round', test: false, roundStartedAt: 100, points: 13 },
  ];
  const cases = [
    {
      name: 'counts accepted and grouped live gifts of the given round',
      options: { total: 8, roundStartedAt: 100 },
      want: { points: 8, units: 5, total: 8, matches: true, gifts: 2 },
    },
    {
      name: 'reports a mismatch when the scoreboard differs',
      options: { total: 9, roundStartedAt: 100 },
      want: { points: 8, units: 5, total: 9, matches: false, gifts: 2 },
    },
    {
      name: 'without a round start every round counts',
      options: { total: 15, roundStartedAt: 0 },
      want: { points: 15, units: 12, total: 15, matches: true, gifts: 3 },
    },
    {
      name: 'test mode counts only simulated gifts',
      options: { mode: 'test', total: 11 },
      want: { points: 11, units: 11, total: 11, matches: true, gifts: 1 },
    },
    {
      name: 'defaults compare against a total of 0',
      options: undefined,
      want: { points: 15, units: 12, total: 0, matches: false, gifts: 3 },
    },
  ];
  for (const { name, options, want } of cases) {
    test(name, () => assert.deepEqual(reconcileScore(entries, options), want));
  }
});
