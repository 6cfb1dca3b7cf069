import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRound, endRound, ingestGift, tick } from '../../web/js/round.mjs';
import { createRoundCycle } from '../../web/js/roundCycle.mjs';
import { createRoundTrail } from '../../web/js/stageLogEntries.mjs';
import { createLiveLog, exportLog, selectEntries } from '../../web/js/liveLog.mjs';

// 19:02:11 local time, so the export's clock texts read the same in every time zone.
const START = new Date(2024, 4, 1, 19, 2, 11).getTime();
const MINUTE = 60000;

// The stage's wiring: a real round and cycle on a hand-moved clock, every cycle notification asks
// the trail for boundary entries, and they go through a real log as the publisher would push them.
function createStage() {
  const time = { now: START };
  const round = createRound({ clock: () => time.now });
  const trail = createRoundTrail(round);
  const log = createLiveLog({ clock: () => time.now });
  const cycle = createRoundCycle({
    round,
    clock: () => time.now,
    schedule: () => () => {},
    onChange: () => {
      for (const entry of trail.observe()) log.push(entry);
    },
  });
  let serial = 0;
  return {
    round,
    cycle,
    log,
    time,
    // Frames of 100 ms: the round credits its votes and the cycle observes the finish.
    run(ms) {
      for (let t = 0; t < ms; t += 100) {
        time.now += 100;
        tick(round);
        cycle.tick();
      }
    },
    gift(name, units = 1) {
      serial += 1;
      const event = { id: `key-${serial}`, name, units, viewer: `@teste${serial}`, test: true };
      log.push({ kind: 'gift', test: true, roundStartedAt: round.startedAt, message: `presente ${serial}`, status: 'accepted' });
      return ingestGift(round, event);
    },
  };
}

const rounds = (log) => log.entries().filter((e) => e.kind === 'round');
const brief = (entry) => [entry.status, entry.round, entry.test, entry.message];

describe('round boundaries in the log', () => {
  const cases = [
    {
      name: 'a round replaced while it runs ends with the score it had, and the new one starts',
      play(stage) {
        stage.cycle.startNow();
        stage.gift('rosa', 3);
        stage.run(30000);
        stage.cycle.startNow();
      },
      expected: [
        ['started', 1, true, 'rodada começou (07:00)'],
        ['ended', 1, true, 'rodada encerrada: 0 × 3 · substituída por nova rodada'],
        ['started', 2, true, 'rodada começou (07:00)'],
      ],
      end: { at: START + 30000, reason: 'replaced', left: 0, right: 3, voxa: undefined, winner: undefined },
    },
    {
      name: 'a round whose time ran out ends once, at its deadline, and a later start adds only the start',
      play(stage) {
        stage.cycle.startNow();
        stage.gift('rosa branca', 2);
        stage.gift('rosa', 1);
        stage.run(7 * MINUTE + 500);
        stage.run(500);
        stage.cycle.startNow();
      },
      expected: [
        ['started', 1, true, 'rodada começou (07:00)'],
        ['ended', 1, true, 'rodada encerrada: 2 × 1 · 22 venceu · tempo esgotado'],
        ['started', 2, true, 'rodada começou (07:00)'],
      ],
      end: { at: START + 7 * MINUTE, reason: 'time', left: 2, right: 1, voxa: 'left', winner: '22' },
    },
    {
      name: 'a round ended by hand says so, and a tie names no winner',
      play(stage) {
        stage.cycle.startNow();
        stage.gift('rosa branca', 1);
        stage.gift('rosa', 1);
        stage.run(20000);
        endRound(stage.round);
        stage.run(100);
      },
      expected: [
        ['started', 1, true, 'rodada começou (07:00)'],
        ['ended', 1, true, 'rodada encerrada: 1 × 1 · empate · encerrada pelo operador'],
      ],
      end: { at: START + 20000, reason: 'operator', left: 1, right: 1, voxa: undefined, winner: undefined },
    },
    {
      name: 'a test round closed by a connected live has no votes, and the live round starts in its session',
      play(stage) {
        stage.cycle.startNow();
        stage.run(1000);
        stage.cycle.setLiveStatus({ state: 'validating' });
        stage.cycle.setLiveStatus({ state: 'connected', sessionId: 's-9', roomId: '741' });
      },
      expected: [
        ['started', 1, true, 'rodada começou (07:00)'],
        ['ended', 1, true, 'rodada encerrada: 0 × 0 · sem votos · encerrada para a rodada de live'],
        ['started', 2, false, 'rodada começou (07:00)'],
      ],
      end: { at: START + 1000, reason: 'yielded', left: 0, right: 0, voxa: undefined, winner: undefined },
    },
  ];
  for (const { name, play, expected, end } of cases) {
    test(name, () => {
      const stage = createStage();
      play(stage);
      const found = rounds(stage.log);
      assert.deepEqual(found.map(brief), expected);
      const ended = found.find((e) => e.status === 'ended');
      assert.deepEqual(
        { at: ended.at, reason: ended.reason, left: ended.left, right: ended.right, voxa: ended.voxa, winner: ended.winner },
        end,
      );
      // Both boundaries of a round name the same round, so the export can pair them.
      assert.equal(ended.roundStartedAt, found[0].roundStartedAt);
    });
  }

  test('the live round that replaces a live round keeps the session on both boundaries', () => {
    const stage = createStage();
    stage.cycle.setLiveStatus({ state: 'validating' });
    stage.cycle.setLiveStatus({ state: 'connected', sessionId: 's-1', roomId: '740' });
    stage.run(5000);
    stage.cycle.startNow();
    assert.deepEqual(
      rounds(stage.log).map((e) => [e.status, e.round, e.test, e.sessionId, e.reason ?? '']),
      [
        ['started', 1, false, 's-1', ''],
        ['ended', 1, false, 's-1', 'replaced'],
        ['started', 2, false, 's-1', ''],
      ],
    );
  });
});

describe('export grouped by round', () => {
  // The entries the stage logs for one round of live, numbered 3, decided 638 × 733 by time.
  const roundThree = () => {
    const base = { kind: 'round', level: 'info', test: false, sessionId: 's-1', roundStartedAt: START };
    return [
      { ...base, at: START, message: 'rodada começou (07:00)', status: 'started', round: 3 },
      {
        kind: 'gift',
        level: 'info',
        test: false,
        sessionId: 's-1',
        roundStartedAt: START,
        at: START + 1000,
        message: 'g1',
        status: 'accepted',
      },
      {
        kind: 'gift',
        level: 'warn',
        test: false,
        sessionId: 's-1',
        roundStartedAt: START,
        at: START + 2000,
        message: 'g2',
        status: 'ignored',
      },
      {
        ...base,
        at: START + 7 * MINUTE,
        message: 'rodada encerrada: 638 × 733 · 13 venceu · tempo esgotado',
        status: 'ended',
        reason: 'time',
        voxa: 'right',
        round: 3,
        left: 638,
        right: 733,
        winner: '13',
      },
    ];
  };
  const pushed = (entries) => {
    const log = createLiveLog();
    for (const entry of entries) log.push(entry);
    return log.entries();
  };
  // Only the grouping lines: round headers, the outside header and the blank lines before them.
  const frame = (text) =>
    text
      .split('\n')
      .slice(3, -1)
      .filter((line) => !/^\d{4}-/.test(line));

  test('a round header reads number, mode, times, score and result', () => {
    assert.deepEqual(frame(exportLog(pushed(roundThree()), { now: 0 })), [
      '',
      'Rodada 3 · live · 19:02:11–19:09:11 · 638 × 733 · 13 venceu',
    ]);
  });

  test('filtered entries stay under the header of their round, even when the round entries are filtered out', () => {
    const trail = pushed(roundThree());
    const text = exportLog(selectEntries(trail, { level: 'warn' }), { now: 0, level: 'warn', trail });
    const lines = text.split('\n');
    assert.equal(lines[2], '# 1 entradas · filtro modo=all nível=warn sessão=all');
    assert.deepEqual(
      lines.slice(3, -1).map((line) => line.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d /, '')),
      ['', 'Rodada 3 · live · 19:02:11–19:09:11 · 638 × 733 · 13 venceu', 'WARN  LIVE  gift       sessão=s-1 ignored g2'],
    );
  });

  test('a round replaced mid-way and its successor make two groups, entries between rounds a third', () => {
    const stage = createStage();
    stage.log.push({ kind: 'connection', message: 'antes' });
    stage.cycle.startNow();
    stage.gift('rosa', 3);
    stage.run(30000);
    stage.cycle.startNow();
    stage.gift('rosa branca', 1);
    stage.run(7 * MINUTE);
    stage.log.push({ kind: 'connection', message: 'depois' });
    assert.deepEqual(frame(exportLog(stage.log.entries(), { now: 0 })), [
      '',
      'Fora de rodada',
      '',
      'Rodada 1 · teste · 19:02:11–19:02:41 · 0 × 3 · substituída por nova rodada',
      '',
      'Rodada 2 · teste · 19:02:41–19:09:41 · 1 × 0 · 22 venceu',
      '',
      'Fora de rodada',
    ]);
    const text = exportLog(stage.log.entries(), { now: 0 });
    const round1 = text.slice(text.indexOf('Rodada 1'), text.indexOf('Rodada 2'));
    assert.match(round1, /presente 1\n/);
    assert.doesNotMatch(round1, /presente 2\n/);
  });

  const running = [
    ['a running round has no end yet', [], 'Rodada 1 · teste · 19:02:11–… · em andamento'],
    [
      'a round ended by hand says how',
      [{ status: 'ended', reason: 'operator', left: 0, right: 0 }],
      'Rodada 1 · teste · 19:02:11–19:02:21 · 0 × 0 · sem votos · encerrada pelo operador',
    ],
    [
      'an end without a winner number names the side',
      [{ status: 'ended', reason: 'time', left: 4, right: 9 }],
      'Rodada 1 · teste · 19:02:11–19:02:21 · 4 × 9 · direita venceu',
    ],
  ];
  for (const [name, ends, header] of running) {
    test(`header: ${name}`, () => {
      const base = { kind: 'round', level: 'info', test: true, roundStartedAt: START };
      const entries = [
        { ...base, at: START, status: 'started', round: 1, message: 'início' },
        ...ends.map((end) => ({ ...base, at: START + 10000, round: 1, message: 'fim', ...end })),
      ];
      assert.deepEqual(frame(exportLog(pushed(entries), { now: 0 })), ['', header]);
    });
  }

  test('an export without rounds keeps the plain list', () => {
    const text = exportLog(pushed([{ at: START, kind: 'connection', message: 'Ao vivo' }]), { now: 0 });
    assert.equal(text.split('\n').length, 5);
  });
});
