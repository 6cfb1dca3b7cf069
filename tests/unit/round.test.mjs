import { test } from 'node:test';
import assert from 'node:assert/strict';
import { validateGiftRules } from '../../web/js/giftRules.mjs';
import {
  createRound,
  endRound,
  ingestGift,
  ingestPaidVote,
  restoreScore,
  setRoundDuration,
  snapshot,
  startRound,
  steadyPace,
  tick,
} from '../../web/js/round.mjs';

const RULES = validateGiftRules([
  { id: 'rosa', names: ['rosa'], voxa: 'left', pointsPerUnit: 1 },
  { id: 'leao', giftId: '900', names: ['leão'], voxa: 'right', pointsPerUnit: 5, comboMode: 'individual' },
  {
    id: 'raio',
    names: ['raio'],
    voxa: 'left',
    pointsPerUnit: 2,
    animation: 'rapida',
    effect: 'fogos',
    sound: 'raio.mp3',
    soundVolume: 0.5,
  },
  { id: 'um', names: ['um'], voxa: 'left', pointsPerUnit: 1, comboMode: 'individual' },
  { id: 'off', names: ['desligado'], voxa: 'left', pointsPerUnit: 1, enabled: false },
]).rules;

const START = 1_000_000;

// A round on a hand-moved clock, started at START.
function setup({ start = {}, durationMs, rules = RULES } = {}) {
  const time = { now: START };
  const round = createRound({ clock: () => time.now, rules, ...(durationMs ? { durationMs } : {}) });
  startRound(round, start);
  return { round, time };
}

const gift = (id, units, name = 'rosa', more = {}) => ({ id, units, name, test: true, ...more });
const live = (id, more = {}) => ({ id, units: 1, name: 'rosa', test: false, ...more });
const score = (round) => [round.left.points, round.right.points];

test('a new round is idle in test mode with both machines at their default identity', () => {
  const round = createRound({ clock: () => 5 });
  assert.deepEqual(snapshot(round), {
    status: 'idle',
    remainingMs: 0,
    clock: '00:00',
    winner: null,
    ahead: null,
    total: 0,
    diff: 0,
    nulo: 0,
    left: {
      id: 'left',
      label: 'Azul',
      sequence: '22',
      hue: 'blue',
      color: undefined,
      imagePath: undefined,
      points: 0,
      gifts: 0,
      lcd: '',
      banner: '',
      phase: 'idle',
      queueLength: 0,
      current: null,
      share: 0,
      ahead: false,
    },
    right: {
      id: 'right',
      label: 'Vermelho',
      sequence: '13',
      hue: 'red',
      color: undefined,
      imagePath: undefined,
      points: 0,
      gifts: 0,
      lcd: '',
      banner: '',
      phase: 'idle',
      queueLength: 0,
      current: null,
      share: 0,
      ahead: false,
    },
  });
  assert.equal(round.durationMs, 420000);
  assert.equal(ingestGift(round, gift('g', 1)).reason, 'round-closed');
});

test('starting a round applies the identity and the context, and drops waiting votes uncredited', () => {
  const { round, time } = setup();
  for (let i = 0; i < 3; i += 1) ingestGift(round, gift(`g${i}`, 2));
  ingestPaidVote(round, { id: 'p', votes: 4, voxa: 'nulo' });
  time.now += 100;
  startRound(round, {
    mode: 'live',
    sessionId: 's1',
    roomId: '740',
    startedAt: 77,
    urns: { left: { label: 'Sim', color: '#00ff00', sequence: '7', imagePath: 'a.png' } },
  });
  const snap = snapshot(round, 77);
  assert.deepEqual(
    [round.status, round.startedAt, round.mode, round.sessionId, round.roomId, snap.nulo, snap.total],
    ['running', 77, 'live', 's1', '740', 0, 0],
  );
  assert.deepEqual(
    [snap.left.label, snap.left.color, snap.left.sequence, snap.left.imagePath, snap.left.phase, snap.left.queueLength, snap.left.current],
    ['Sim', '#00ff00', '7', 'a.png', 'idle', 0, null],
  );
  startRound(round);
  assert.equal(round.startedAt, time.now, 'without startedAt the clock decides');
  assert.deepEqual([round.mode, round.sessionId, round.roomId], ['live', 's1', '740'], 'absent options keep the context');
});

test('the round length follows explicit, pending and current lengths in that order', async (t) => {
  const cases = [
    ['an explicit length wins over a pending one', 1000, 5000, 5000],
    ['a pending length applies on the next start', 1000, undefined, 1000],
    ['a bad explicit length falls back to the pending one', 1000, -3, 1000],
    ['nothing pending keeps the length', undefined, undefined, 420000],
  ];
  for (const [label, pending, explicit, expected] of cases) {
    await t.test(label, () => {
      const { round } = setup();
      if (pending) setRoundDuration(round, pending);
      assert.equal(round.durationMs, 420000, 'the running round keeps its length');
      startRound(round, { durationMs: explicit });
      assert.equal(round.durationMs, expected);
      assert.ok(!round.nextDurationMs, 'nothing stays pending');
    });
  }
  await t.test('a round that is not running takes the length at once', () => {
    const idle = createRound();
    setRoundDuration(idle, 60000);
    assert.equal(snapshot(idle).status, 'idle');
    assert.equal(idle.durationMs, 60000);
  });
  const refused = [
    [0, 'recebido 0'],
    [1.5, 'recebido 1.5'],
    ['60000', 'recebido "60000"'],
    [undefined, 'recebido undefined'],
  ];
  for (const [bad, received] of refused) {
    await t.test(`a length of ${received.slice('recebido '.length)} is refused`, () => {
      assert.throws(() => setRoundDuration(createRound(), bad), { message: `duração esperada inteiro > 0 ms; ${received}` });
    });
  }
  assert.throws(() => createRound({ durationMs: -1 }), /duração esperada inteiro > 0 ms/);
});

test('ingestGift refuses gifts that must not score and leaves the round unchanged', async (t) => {
  const liveStart = { mode: 'live', sessionId: 's1', roomId: '740' };
  const cases = [
    ['a test gift in a live round', liveStart, gift('a', 1), 'test-event-in-live-mode'],
    ['a live gift in a test round', {}, live('a'), 'live-event-in-test-mode'],
    ['a live gift of another session', liveStart, live('a', { sessionId: 's2' }), 'session-mismatch'],
    ['a live gift of another room', liveStart, live('a', { roomId: '741' }), 'room-mismatch'],
    ['a gift sent more than 15 s before the start', liveStart, live('a', { timestamp: START - 15001 }), 'late'],
    ['a test gift is late too', {}, gift('a', 1, 'rosa', { timestamp: START - 15001 }), 'late'],
    ['a gift without rule', {}, gift('a', 1, 'tulipa'), 'unknown-gift'],
    ['a gift of a disabled rule', {}, gift('a', 1, 'desligado'), 'unknown-gift'],
    ['a gift without id match or name', {}, gift('a', 1, '', { giftId: '1' }), 'unknown-gift'],
  ];
  for (const [label, start, event, reason] of cases) {
    await t.test(label, () => {
      const { round } = setup({ start });
      const before = JSON.stringify(snapshot(round));
      assert.deepEqual(ingestGift(round, event), { accepted: false, reason });
      assert.equal(JSON.stringify(snapshot(round)), before);
      assert.equal(round.seen.size, 0, 'a refused gift is not remembered');
    });
  }
});

test('ingestGift accepts live gifts whose missing context cannot contradict the round', async (t) => {
  const cases = [
    ['no session', { mode: 'live', sessionId: 's1' }, live('a')],
    ['a room when the round has none', { mode: 'live', sessionId: 's1' }, live('a', { roomId: '740' })],
    ['sent exactly 15 s before the start', { mode: 'live' }, live('a', { timestamp: START - 15000 })],
    ['no usable timestamp', { mode: 'live' }, live('a', { timestamp: Number.NEGATIVE_INFINITY })],
    ['matched by catalogue id alone', { mode: 'live' }, live('a', { name: '', giftId: 900 })],
  ];
  for (const [label, start, event] of cases) {
    await t.test(label, () => assert.equal(ingestGift(setup({ start }).round, event).accepted, true));
  }
});

test('ingestGift throws on a malformed event only while the round runs', async (t) => {
  const cases = [
    ['no id', { units: 1, name: 'rosa' }, 'presente sem id; recebido {"units":1,"name":"rosa"}'],
    ['an empty id', { id: '', units: 1 }, 'presente sem id; recebido {"id":"","units":1}'],
    ['no event', undefined, 'presente sem id; recebido undefined'],
    ['zero units', { id: 'a', units: 0 }, 'units esperado inteiro ≥ 1; recebido 0'],
    ['fractional units as text', { id: 'a', units: '2.5' }, 'units esperado inteiro ≥ 1; recebido "2.5"'],
    ['no units', { id: 'a' }, 'units esperado inteiro ≥ 1; recebido undefined'],
  ];
  for (const [label, event, message] of cases) {
    await t.test(label, () => {
      const { round } = setup();
      assert.throws(() => ingestGift(round, event), { message });
      assert.equal(ingestGift(createRound(), event).reason, 'round-closed');
    });
  }
  const { round } = setup();
  assert.equal(ingestGift(round, { id: 'a', units: '2', name: 'rosa', test: true }).points, 2, 'units given as text count');
});

test('when a gift repeats its id with more units then only the growth is credited', () => {
  const { round } = setup();
  const results = [3, 5, 5, 4].map((units) => ingestGift(round, gift('g1', units)));
  assert.deepEqual(
    results.map((r) => r.points ?? r.reason),
    [3, 2, 'duplicate', 'duplicate'],
  );
  tick(round, START + 420000);
  assert.deepEqual(score(round), [5, 0]);
  assert.equal(round.left.gifts, 5);
});

test('a combo is split into votes by the rule and copies the rule onto each vote', async (t) => {
  const cases = [
    ['batch makes one vote', 'rosa', 7, { accepted: true, voxa: 'left', points: 7, votes: 1, grouped: false }, [[7, 7, false]]],
    [
      'individual makes one vote per unit',
      'leão',
      3,
      { accepted: true, voxa: 'right', points: 15, votes: 3, grouped: false },
      [
        [1, 5, false],
        [1, 5, false],
        [1, 5, false],
      ],
    ],
    [
      'individual caps at twelve votes, the last one carrying the excess',
      'um',
      20,
      { accepted: true, voxa: 'left', points: 20, votes: 12, grouped: false },
      [...Array(11).fill([1, 1, false]), [9, 9, true]],
    ],
  ];
  for (const [label, name, units, result, votes] of cases) {
    await t.test(label, () => {
      const { round } = setup();
      assert.deepEqual(ingestGift(round, gift('g', units, name)), result);
      const voxa = round[result.voxa];
      const all = [voxa.current, ...voxa.queue];
      assert.deepEqual(
        all.map((v) => [v.units, v.points, v.grouped]),
        votes,
      );
      assert.equal(voxa.queue.length, votes.length - 1, 'the first vote goes on screen at once');
    });
  }
  const { round } = setup();
  ingestGift(round, gift('r', 2, 'Raio', { viewer: 'ana', giftId: null }));
  assert.deepEqual(round.left.current, {
    eventId: 'r',
    giftId: null,
    viewer: 'ana',
    giftName: 'Raio',
    test: true,
    animation: 'rapida',
    effect: 'fogos',
    speedFactor: 0.6,
    sound: 'raio.mp3',
    soundVolume: 0.5,
    units: 2,
    points: 4,
    grouped: false,
    merged: 0,
  });
  ingestGift(round, gift('s', 1, 'rosa', { viewer: '' }));
  assert.equal(round.left.queue[0].viewer, '@anon');
});

test('when a queue is full then new votes fold into the last waiting vote', () => {
  const { round } = setup();
  for (let i = 0; i < 13; i += 1) ingestGift(round, gift(`g${i}`, 1, 'rosa', { viewer: `v${i}` }));
  assert.equal(round.left.queue.length, 12);
  const folded = ingestGift(round, gift('late', 4, 'Raio', { viewer: 'newest' }));
  assert.deepEqual(folded, { accepted: true, voxa: 'left', points: 8, votes: 1, grouped: true });
  const last = round.left.queue[11];
  assert.deepEqual(
    [last.units, last.points, last.grouped, last.merged, last.viewer, last.giftName, last.animation, last.speedFactor],
    [5, 9, true, 1, 'newest', 'Raio', 'completa', 1],
  );
  const burst = ingestGift(round, gift('burst', 30, 'um'));
  assert.deepEqual([burst.votes, burst.grouped, round.left.queue.length, round.left.queue[11].merged], [12, true, 12, 13]);
  tick(round, START + 420000);
  assert.deepEqual(score(round), [13 + 8 + 30, 0], 'folding never loses nor doubles a point');
});

test('a combo that only partly fits appends what fits and folds the rest, excess included', async (t) => {
  const cases = [
    [
      'individual 20 on 10 waiting',
      10,
      'um',
      20,
      { votes: 12, grouped: true },
      [
        [1, 1, false, 0, 'v9'],
        [1, 1, false, 0, 'combo'],
        [19, 19, true, 10, 'combo'],
      ],
    ],
    [
      'individual 5 on 10 waiting',
      10,
      'um',
      5,
      { votes: 5, grouped: true },
      [
        [1, 1, false, 0, 'v9'],
        [1, 1, false, 0, 'combo'],
        [4, 4, true, 3, 'combo'],
      ],
    ],
    [
      'individual 14 on an empty queue',
      0,
      'um',
      14,
      { votes: 12, grouped: false },
      [
        [1, 1, false, 0, 'combo'],
        [3, 3, true, 0, 'combo'],
      ],
    ],
    [
      'batch 7 on 12 waiting',
      12,
      'rosa',
      7,
      { votes: 1, grouped: true },
      [
        [1, 1, false, 0, 'v10'],
        [8, 8, true, 1, 'combo'],
      ],
    ],
  ];
  for (const [label, waiting, name, units, result, tail] of cases) {
    await t.test(label, () => {
      const { round } = setup();
      for (let i = 0; i <= waiting; i += 1) ingestGift(round, gift(`w${i}`, 1, 'rosa', { viewer: `v${i - 1}` }));
      const got = ingestGift(round, gift('c', units, name, { viewer: 'combo' }));
      assert.deepEqual([got.votes, got.grouped], [result.votes, result.grouped]);
      const queue = round.left.queue.slice(-tail.length);
      assert.deepEqual(
        queue.map((v) => [v.units, v.points, v.grouped, v.merged, v.viewer]),
        tail,
      );
    });
  }
});

// Timeline of one machine: [ms after the kick, phase, display, banner, points].
test('a vote is typed digit by digit, confirmed, credited on its end screen, then the next one starts', async (t) => {
  const cases = [
    [
      'normal speed',
      'rosa',
      '22',
      [
        [0, 'digit', '2', '', 0],
        [279, 'digit', '2', '', 0],
        [280, 'digit', '22', '', 0],
        [560, 'confirma', '22', '', 0],
        [979, 'confirma', '22', '', 0],
        [980, 'fim', 'FIM', '+1 PONTO', 1],
        [1880, 'digit', '2', '', 1],
        [2860, 'fim', 'FIM', '+1 PONTO', 2],
        [3760, 'idle', '', '', 2],
      ],
    ],
    [
      'quick animation',
      'raio',
      '22',
      [
        [167, 'digit', '2', '', 0],
        [168, 'digit', '22', '', 0],
        [336, 'confirma', '22', '', 0],
        [588, 'fim', 'FIM', '+2 PONTOS', 2],
        [1487, 'fim', 'FIM', '+2 PONTOS', 2],
        [1488, 'digit', '2', '', 2],
      ],
    ],
    [
      'a four-digit number',
      'rosa',
      '1234',
      [
        [840, 'digit', '1234', '', 0],
        [1120, 'confirma', '1234', '', 0],
        [1540, 'fim', 'FIM', '+1 PONTO', 1],
      ],
    ],
    [
      'an empty number still takes one digit step',
      'rosa',
      '',
      [
        [0, 'digit', '', '', 0],
        [280, 'confirma', '', '', 0],
        [700, 'fim', 'FIM', '+1 PONTO', 1],
      ],
    ],
  ];
  for (const [label, name, sequence, timeline] of cases) {
    await t.test(label, () => {
      const { round } = setup();
      round.left.sequence = sequence;
      ingestGift(round, gift('a', 1, name));
      ingestGift(round, gift('b', 1, name));
      const seen = timeline.map(([at]) => {
        tick(round, START + at);
        const { left } = snapshot(round, START + at);
        return [at, left.phase, left.lcd, left.banner, left.points];
      });
      assert.deepEqual(seen, timeline);
    });
  }
});

test('a late frame catches up at most 32 steps per machine and the rest on the next tick', () => {
  const { round } = setup();
  round.pace = steadyPace;
  for (let i = 0; i < 13; i += 1) ingestGift(round, gift(`g${i}`, 1));
  const votes = [round.left.current, ...round.left.queue];
  assert.equal(votes.length, 13);
  const t = START + 60000;
  tick(round, t);
  assert.deepEqual([round.left.points, round.left.phase, round.left.lcd, round.left.queue.length], [8, 'digit', '2', 4]);
  assert.equal(round.left.current, votes[8]);
  assert.equal(round.left.phaseEndsAt, START + 8 * 1880 + 280, 'steps chain on scheduled ends, not on the frame time');
  tick(round, t);
  assert.deepEqual([round.left.points, round.left.gifts, round.left.phase, round.left.current], [13, 13, 'idle', null]);
  assert.ok(votes.every((vote) => vote.credited === true));
  tick(round, t + 1);
  assert.equal(round.left.points, 13, 'a credited vote never counts again');
});

test('at the deadline every pending vote is credited and the banner shows what settling added', async (t) => {
  const typingWithThreeWaiting = () => {
    const { round } = setup({ durationMs: 500 });
    for (let i = 0; i < 4; i += 1) ingestGift(round, gift(`l${i}`, i + 1));
    return round;
  };
  const onEndScreen = () => {
    const { round } = setup({ durationMs: 1000 });
    ingestGift(round, gift('r', 1, 'leão'));
    return round;
  };
  const cases = [
    ['typing with 3 waiting', typingWithThreeWaiting, 500, 'left', ['fim', 'FIM', '+10 PONTOS', 10, 0, null]],
    ['on its end screen with nothing waiting', onEndScreen, 1000, 'right', ['fim', 'FIM', '+0 PONTOS', 5, 0, null]],
    ['idle', () => setup({ durationMs: 1000 }).round, 1000, 'left', ['idle', '', '', 0, 0, null]],
  ];
  for (const [label, make, deadline, side, expected] of cases) {
    await t.test(label, () => {
      const round = make();
      tick(round, START + deadline);
      const machine = snapshot(round)[side];
      assert.equal(round.status, 'finished');
      assert.deepEqual([machine.phase, machine.lcd, machine.banner, machine.points, machine.queueLength, machine.current], expected);
      tick(round, START + 5000);
      assert.deepEqual(snapshot(round)[side].points, expected[3], 'a finished round stays frozen');
      assert.equal(ingestGift(round, gift('after', 1)).reason, 'round-closed');
    });
  }
  await t.test('one millisecond left keeps the round open', () => {
    const { round } = setup({ durationMs: 1000 });
    tick(round, START + 999);
    assert.equal(round.status, 'running');
    tick(round, START + 1000);
    assert.equal(round.status, 'finished');
  });
});

test('a vote that arrives past the deadline before the next frame is refused, and the round settles', async (t) => {
  const paid = { id: 'p1', votes: 3, voxa: 'right' };
  const cases = [
    ['a gift', (round) => ingestGift(round, gift('late', 1))],
    ['a paid vote', (round) => ingestPaidVote(round, paid)],
  ];
  for (const [label, ingest] of cases) {
    await t.test(label, () => {
      const { round, time } = setup({ durationMs: 1000 });
      ingestGift(round, gift('in-time', 2));
      time.now = START + 1000;
      assert.deepEqual(ingest(round), { accepted: false, reason: 'round-closed' });
      assert.equal(round.status, 'finished');
      assert.deepEqual(score(round), [2, 0], 'the queued gift is credited by the settlement');
    });
  }
});

test('ending a round by hand settles it as the deadline would, and the next round keeps the configured length', async (t) => {
  const cases = [
    ['with votes queued', [1, 2, 3], { status: 'finished', left: 6, queued: 0, banner: '+6 PONTOS', remaining: 0 }],
    ['with one point on screen', [1], { status: 'finished', left: 1, queued: 0, banner: '+1 PONTO', remaining: 0 }],
    ['with nothing scored', [], { status: 'finished', left: 0, queued: 0, banner: '', remaining: 0 }],
  ];
  for (const [label, units, expected] of cases) {
    await t.test(label, () => {
      const { round, time } = setup({ durationMs: 60000 });
      units.forEach((count, i) => ingestGift(round, gift(`e${i}`, count)));
      time.now = START + 200;
      endRound(round);
      const snap = snapshot(round);
      assert.deepEqual(
        {
          status: snap.status,
          left: snap.left.points,
          queued: snap.left.queueLength,
          banner: snap.left.banner,
          remaining: snap.remainingMs,
        },
        expected,
      );
      startRound(round);
      assert.equal(snapshot(round).remainingMs, 60000);
    });
  }
});

test('the snapshot names who is ahead, the winner once finished, and each side share', async (t) => {
  // [left, right] points, then total, difference, who is ahead, the winner, the shares and each side's lead flag.
  const cases = [
    ['no points', [0, 0], 0, 0, null, 'tie', [0, 0], [false, false]],
    ['a tie', [2, 2], 4, 0, 'tie', 'tie', [0.5, 0.5], [false, false]],
    ['left ahead', [3, 1], 4, 2, 'left', 'left', [0.75, 0.25], [true, false]],
    ['right ahead', [1, 4], 5, 3, 'right', 'right', [0.2, 0.8], [false, true]],
  ];
  for (const [label, [left, right], total, diff, ahead, winner, shares, leads] of cases) {
    await t.test(label, () => {
      const { round } = setup({ durationMs: 1000 });
      restoreScore(round, { left, right, nulo: 3 });
      const during = snapshot(round, START + 400);
      assert.deepEqual(
        [during.ahead, during.winner, during.total, during.diff, during.nulo, during.remainingMs, during.clock],
        [ahead, null, total, diff, 3, 600, '00:01'],
      );
      assert.deepEqual([during.left.share, during.right.share], shares);
      assert.deepEqual([during.left.ahead, during.right.ahead], leads);
      tick(round, START + 1000);
      assert.deepEqual([snapshot(round).winner, snapshot(round).remainingMs], [winner, 0]);
    });
  }
});

test('restoreScore sets the counted score without replaying it, and refuses bad scores', async (t) => {
  const { round } = setup();
  restoreScore(round, { left: '4', right: 2 });
  assert.deepEqual(
    [round.left.points, round.left.gifts, round.right.points, round.right.gifts, round.nuloVotes, round.left.phase],
    [4, 4, 2, 2, 0, 'idle'],
  );
  const cases = [
    ['a negative side', { left: -1, right: 0 }, 'placar esperado inteiros ≥ 0; recebido {"left":-1,"right":0}'],
    ['a missing side', { left: 1 }, 'placar esperado inteiros ≥ 0; recebido {"left":1}'],
    ['no score', null, 'placar esperado inteiros ≥ 0; recebido null'],
    ['null votes as text', { left: 1, right: 1, nulo: 'x' }, 'nulos esperados inteiro ≥ 0; recebido "x"'],
    ['fractional null votes', { left: 1, right: 1, nulo: 0.5 }, 'nulos esperados inteiro ≥ 0; recebido 0.5'],
  ];
  for (const [label, bad, message] of cases) {
    await t.test(label, () => {
      assert.throws(() => restoreScore(round, bad), { message });
      assert.deepEqual(score(round), [4, 2], 'a refused score changes nothing');
    });
  }
});

test('the dedupe memory survives restarts in one session and forgets only on a new session', () => {
  const { round } = setup({ start: { mode: 'live', sessionId: 's1' } });
  assert.equal(ingestGift(round, live('g')).accepted, true);
  const cases = [
    [{}, 'duplicate'],
    [{ mode: 'test' }, null],
    [{ mode: 'live', sessionId: 's1' }, 'duplicate'],
    [{ sessionId: 's2' }, 'accepted'],
    [{ sessionId: 's2' }, 'duplicate'],
  ];
  // Each restart in turn; the same gift is offered again after every live one.
  const outcomes = cases.map(([start]) => {
    startRound(round, start);
    if (round.mode !== 'live') return null;
    const result = ingestGift(round, live('g'));
    return result.accepted ? 'accepted' : result.reason;
  });
  assert.deepEqual(
    outcomes,
    cases.map(([, outcome]) => outcome),
  );
});

test('the dedupe memory keeps the last 5000 ids by first sighting', () => {
  const { round } = setup();
  ingestGift(round, gift('first', 1));
  ingestGift(round, gift('kept', 1));
  for (let i = 0; i < 4998; i += 1) ingestGift(round, gift(`f${i}`, 1));
  ingestGift(round, gift('first', 2));
  assert.equal(round.seen.size, 5000);
  ingestGift(round, gift('new', 1));
  assert.equal(round.seen.size, 5000);
  assert.deepEqual([round.seen.has('first'), round.seen.has('kept')], [false, true], 'growth does not refresh the place');
  assert.equal(ingestGift(round, gift('kept', 1)).reason, 'duplicate');
  assert.equal(ingestGift(round, gift('first', 2)).points, 2, 'a forgotten id counts afresh');
  assert.deepEqual([round.seen.size, round.seen.has('kept'), round.seen.has('f0')], [5000, false, true]);
});

test('paid votes animate one vote, count once per payment and send nulo straight to the tally', async (t) => {
  const { round } = setup({ start: { mode: 'live', sessionId: 's' } });
  assert.deepEqual(ingestPaidVote(round, { id: 'p1', votes: 12, voxa: 'left', viewer: 'ana' }), {
    accepted: true,
    voxa: 'left',
    points: 12,
    votes: 1,
    grouped: false,
  });
  assert.deepEqual(round.left.current, {
    eventId: 'p1',
    giftId: null,
    viewer: 'ana',
    giftName: 'crédito',
    test: false,
    paid: true,
    animation: 'completa',
    effect: 'brilho',
    speedFactor: 1,
    units: 12,
    points: 12,
    grouped: true,
    merged: 0,
    paidParts: [{ streamId: null, votes: 12, covered: false }],
    covered: 0,
  });
  assert.deepEqual(ingestPaidVote(round, { id: 'p1', votes: 12, voxa: 'left' }), { accepted: false, reason: 'duplicate' });
  assert.deepEqual(ingestPaidVote(round, { id: 'p2', votes: '3', voxa: 'nulo' }), {
    accepted: true,
    voxa: 'nulo',
    points: 0,
    votes: 1,
    grouped: false,
  });
  assert.deepEqual([snapshot(round).nulo, round.right.queue.length, round.right.current], [3, 0, null]);
  tick(round, START + 420000);
  assert.deepEqual([...score(round), snapshot(round).nulo], [12, 0, 3]);
  assert.equal(ingestPaidVote(round, { id: 'p3', votes: 1, voxa: 'left' }).reason, 'round-closed');

  const cases = [
    [{ votes: 1, voxa: 'left' }, 'pagamento sem id; recebido {"votes":1,"voxa":"left"}'],
    [{ id: 'x', votes: 0, voxa: 'left' }, 'votes esperado inteiro ≥ 1; recebido 0'],
    [{ id: 'x', votes: 1, voxa: 'centro' }, 'voxa esperada left|right|nulo; recebido centro'],
  ];
  const open = setup();
  for (const [event, message] of cases) {
    await t.test(message, () => {
      assert.throws(() => ingestPaidVote(open.round, event), { message });
      assert.equal(open.round.seen.size, 0);
    });
  }
});

test('a rule change applies from the next gift while queued votes keep what they copied', () => {
  const { round } = setup();
  ingestGift(round, gift('a', 1));
  ingestGift(round, gift('b', 1));
  round.rules = validateGiftRules([{ id: 'rosa', names: ['rosa'], voxa: 'right', pointsPerUnit: 10 }]).rules;
  assert.deepEqual(ingestGift(round, gift('c', 1)), { accepted: true, voxa: 'right', points: 10, votes: 1, grouped: false });
  tick(round, START + 420000);
  assert.deepEqual(score(round), [2, 10]);
});
