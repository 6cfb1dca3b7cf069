import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as settle } from 'node:timers/promises';
import { createLedgerWriter, exportParts, readLedger, saveExport, sessionTrail } from '../../web/js/liveLedger.mjs';

// A host whose ledger_append answers only when the test says so, and a scheduler run by hand.
function createRig({ refuse = () => null } = {}) {
  const events = [];
  const timers = [];
  const replies = [];
  const sent = [];
  const invoke = (command, args) => {
    sent.push(args.entries);
    events.push(['invoke', args.entries.map((entry) => entry.message)]);
    return new Promise((resolve, reject) => replies.push(() => (refuse() ? reject(refuse()) : resolve(args.entries.length))));
  };
  const schedule = (run, ms) => {
    events.push(['schedule', ms]);
    timers.push(run);
    return () => {};
  };
  const writer = createLedgerWriter({ invoke, schedule, clock: () => 7, onFailure: (text) => events.push(['failure', text]) });
  return {
    events,
    sent,
    writer,
    async tick() {
      timers.shift()();
      await settle();
    },
    async answer() {
      replies.shift()();
      await settle();
    },
  };
}

const live = (message, extra = {}) => ({ kind: 'gift', level: 'warn', test: false, sessionId: 's-1', message, ...extra });

describe('ledger writer', () => {
  test('entries of one interval go in one batch, cleaned, test entries among them', async () => {
    const rig = createRig();
    rig.writer.add(live('a token=abc', { raw: { secret: 1 }, status: 'ignored', points: 0 }));
    rig.writer.add({ ...live('simulado'), test: true });
    rig.writer.add(live('b', { roundStartedAt: 5 }));
    assert.deepEqual(rig.events, [['schedule', 250]], 'one timer for the whole interval');
    await rig.tick();
    const base = { at: 7, kind: 'gift', level: 'warn', test: false, sessionId: 's-1' };
    assert.deepEqual(rig.sent, [
      [
        { ...base, roundStartedAt: null, message: 'a token=[redigido]', status: 'ignored', points: 0 },
        { ...base, test: true, roundStartedAt: null, message: 'simulado' },
        { ...base, roundStartedAt: 5, message: 'b' },
      ],
    ]);
  });

  test('one batch is in flight at a time, and what came meanwhile follows it in order', async () => {
    const rig = createRig();
    rig.writer.add(live('a'));
    await rig.tick();
    rig.writer.add(live('b'));
    rig.writer.add(live('c'));
    assert.deepEqual(rig.events, [
      ['schedule', 250],
      ['invoke', ['a']],
    ]);
    await rig.answer();
    await rig.tick();
    await rig.answer();
    assert.deepEqual(rig.events.slice(2), [
      ['schedule', 250],
      ['invoke', ['b', 'c']],
    ]);
    assert.equal(rig.writer.pending(), 0);
  });

  test('a refused batch is kept and sent again, and the failure is told once until a success', async () => {
    let refusal = 'falha ao gravar /dados/ledger/x.jsonl: No space left on device (os error 28)';
    const rig = createRig({ refuse: () => refusal });
    rig.writer.add(live('a'));
    for (let i = 0; i < 2; i += 1) {
      await rig.tick();
      await rig.answer();
    }
    rig.writer.add(live('b'));
    refusal = null;
    await rig.tick();
    await rig.answer();
    assert.deepEqual(
      rig.events.filter(([kind]) => kind !== 'schedule'),
      [
        ['invoke', ['a']],
        ['failure', 'falha ao gravar /dados/ledger/x.jsonl: No space left on device (os error 28)'],
        ['invoke', ['a']],
        ['invoke', ['a', 'b']],
      ],
    );
    assert.equal(rig.writer.pending(), 0);
  });

  test('a backlog beyond the host bound goes in batches of 500', async () => {
    const rig = createRig();
    for (let i = 0; i < 1200; i += 1) rig.writer.add(live(`m${i}`));
    const sizes = [];
    while (rig.writer.pending() > 0) {
      await rig.tick();
      sizes.push(rig.events.at(-1)[1].length);
      await rig.answer();
    }
    assert.deepEqual(sizes, [500, 500, 200]);
  });
});

describe('reading and exporting the session', () => {
  test('the ledger is read page after page from where the last one ended', async () => {
    const asked = [];
    const pages = {
      0: { entries: [{ at: 1 }, { at: 2 }], next: 40, done: false },
      40: { entries: [{ at: 3 }], next: 60, done: true },
    };
    const entries = await readLedger(async (command, { from }) => (asked.push([command, from]), pages[from]));
    assert.deepEqual(entries, [{ at: 1 }, { at: 2 }, { at: 3 }]);
    assert.deepEqual(asked, [
      ['ledger_read', 0],
      ['ledger_read', 40],
    ]);
  });

  const entry = (at, test = false, message = `m${at}`) => ({ at, test, message });
  const trails = [
    ['an empty ledger keeps the whole window log', [], [entry(1), entry(2, true)], ['m1', 'm2']],
    [
      'test and live entries already written are not repeated',
      [entry(10), entry(15, true), entry(20), entry(30)],
      [entry(15, true), entry(20, false, 'summary × 3'), entry(30), entry(31, true)],
      ['m10', 'm15', 'm20', 'm30', 'm31'],
    ],
    ['entries newer than the ledger are added after it', [entry(10)], [entry(10), entry(11, true), entry(12)], ['m10', 'm11', 'm12']],
    [
      "a round's end entry written with its earlier end time does not let written entries in twice",
      [entry(10), entry(12), entry(11, false, 'fim')],
      [entry(10), entry(12), entry(11, false, 'fim'), entry(13)],
      ['m10', 'm12', 'fim', 'm13'],
    ],
  ];
  for (const [name, ledger, memory, expected] of trails) {
    test(`session trail: ${name}`, () => {
      assert.deepEqual(
        sessionTrail(ledger, memory).map((e) => e.message),
        expected,
      );
    });
  }

  test('an export is cut only at line ends into parts within the byte bound', async (t) => {
    const cases = [
      ['fits in one part', 'a\nb\n', 10, ['a\nb\n']],
      ['two-byte letters count twice', 'ação\nb\n', 6, ['ação\n', 'b\n']],
      ['each line its own part when only one fits', 'aaaa\nbbbb\ncc\n', 6, ['aaaa\n', 'bbbb\n', 'cc\n']],
    ];
    for (const [name, text, max, parts] of cases) {
      await t.test(name, () => assert.deepEqual(exportParts(text, max), parts));
    }
  });

  test('a large export is saved once and then grown by parts, answering the path', async () => {
    const calls = [];
    const line = `${'x'.repeat(999)}\n`;
    const text = line.repeat(4500); // 4.5 MB: two parts
    const path = await saveExport(
      async (command, args) => (calls.push([command, args.name, args.contents.length]), `/dados/exports/${args.name}`),
      'r.txt',
      text,
    );
    assert.equal(path, '/dados/exports/r.txt');
    assert.deepEqual(calls, [
      ['export_save', 'r.txt', 4194000],
      ['export_append', 'r.txt', 306000],
    ]);
  });
});
