import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { createRound, snapshot, tick } from '../../web/js/round.mjs';
import { applyCreditsEvent, streamIdOf } from '../../web/js/creditsFeed.mjs';

const T0 = 1_700_000_000_000;

function setUp() {
  const time = { now: T0 };
  const round = createRound({ clock: () => time.now });
  return { round, time };
}

const roundEvent = ({
  id = 'r1',
  startedAt = T0,
  durationMs = 420000,
  score = { left: 0, right: 0, nulo: 0 },
  remainingMs = 420000,
  ...rest
} = {}) => ({
  type: 'round',
  round: { id, startedAt, durationMs, leftLabel: '22', rightLabel: '13', ...rest },
  remainingMs,
  score,
});
const vote = (paymentId, voxa, votes, viewer = 'Fulano de Tal') => ({ type: 'vote', paymentId, voxa, votes, viewer });

// What the stage paints, cut to the fields the feed decides.
function seen(round) {
  const snap = snapshot(round);
  const side = (s) => ({ label: s.label, points: s.points, gifts: s.gifts, phase: s.phase, queue: s.queueLength });
  return { status: snap.status, clock: snap.clock, nulo: snap.nulo, left: side(snap.left), right: side(snap.right) };
}

test('a new round event joins the server round from its own start, with its score and no hand', () => {
  const { round, time } = setUp();
  time.now = T0 + 60000;
  const answer = applyCreditsEvent(
    round,
    roundEvent({ id: 'r9', score: { left: 12, right: 7, nulo: 3 }, leftLabel: 'Azul', rightLabel: 'Rubro' }),
  );
  assert.deepEqual(answer, { restored: true, sessionId: 'r9' });
  assert.deepEqual(seen(round), {
    status: 'running',
    clock: '06:00',
    nulo: 3,
    left: { label: 'Azul', points: 12, gifts: 12, phase: 'idle', queue: 0 },
    right: { label: 'Rubro', points: 7, gifts: 7, phase: 'idle', queue: 0 },
  });
  assert.deepEqual([round.mode, round.sessionId, round.left.imagePath, round.right.imagePath], ['live', 'r9', '', '']);
});

test('a round event for the running round only re-times it; queued votes keep animating', () => {
  const { round, time } = setUp();
  applyCreditsEvent(round, roundEvent());
  applyCreditsEvent(round, vote('p1', 'left', 10));
  applyCreditsEvent(round, vote('p2', 'left', 5));
  time.now = T0 + 400;
  const answer = applyCreditsEvent(round, roundEvent({ durationMs: 600000, startedAt: T0 + 400 }));
  assert.deepEqual(answer, { restored: true, sessionId: 'r1' });
  assert.deepEqual(seen(round).left, { label: '22', points: 0, gifts: 0, phase: 'digit', queue: 1 });
  assert.equal(seen(round).clock, '10:00');
  assert.deepEqual([round.durationMs, round.startedAt], [600000, T0 + 400]);
  // The payment seen before the re-time is still remembered.
  assert.deepEqual(applyCreditsEvent(round, vote('p1', 'left', 10)), { accepted: false, reason: 'duplicate' });
});

test('a re-time keeps the engine values the event leaves out or gets wrong', async (t) => {
  const cases = [
    ['no startedAt', { startedAt: undefined, durationMs: 300000 }, [T0, 300000]],
    ['fractional startedAt', { startedAt: T0 + 0.5, durationMs: 300000 }, [T0, 300000]],
    ['zero duration', { startedAt: T0 + 5000, durationMs: 0 }, [T0 + 5000, 420000]],
    ['text duration', { startedAt: T0 + 5000, durationMs: '300000' }, [T0 + 5000, 420000]],
  ];
  for (const [name, change, expected] of cases) {
    await t.test(name, () => {
      const { round } = setUp();
      applyCreditsEvent(round, roundEvent());
      applyCreditsEvent(round, roundEvent(change));
      assert.deepEqual([round.startedAt, round.durationMs], expected);
    });
  }
});

test('a round event with another id starts afresh and forgets the payments seen', () => {
  const { round } = setUp();
  applyCreditsEvent(round, roundEvent({ id: 'r1' }));
  applyCreditsEvent(round, vote('p1', 'right', 8));
  assert.deepEqual(applyCreditsEvent(round, roundEvent({ id: 'r2', score: { left: 1, right: 2 } })), { restored: true, sessionId: 'r2' });
  assert.deepEqual(seen(round).right, { label: '13', points: 2, gifts: 2, phase: 'idle', queue: 0 });
  assert.equal(seen(round).nulo, 0);
  assert.equal(applyCreditsEvent(round, vote('p1', 'right', 8)).accepted, true);
});

test('no open round finishes a running round at once, crediting the votes still queued', async (t) => {
  const closings = [
    ['round null', { type: 'round', round: null, remainingMs: 0, score: { left: 0, right: 0, nulo: 0 } }],
    ['round absent', { type: 'round' }],
    ['remainingMs 0', roundEvent({ remainingMs: 0 })],
  ];
  for (const [name, closing] of closings) {
    await t.test(name, () => {
      const { round, time } = setUp();
      applyCreditsEvent(round, roundEvent({ score: { left: 3, right: 0, nulo: 0 } }));
      applyCreditsEvent(round, vote('p1', 'right', 50));
      time.now = T0 + 100;
      assert.deepEqual(applyCreditsEvent(round, closing), { restored: false, reason: 'no-round' });
      const snap = snapshot(round);
      // The server counted the queued vote before it closed the round.
      assert.deepEqual([snap.status, snap.winner, snap.left.points, snap.right.points], ['finished', 'right', 3, 50]);
      tick(round, T0 + 10000);
      assert.equal(snapshot(round).right.points, 50);
    });
  }
  await t.test('an idle round stays idle', () => {
    const { round } = setUp();
    assert.deepEqual(applyCreditsEvent(round, { type: 'round', round: null }), { restored: false, reason: 'no-round' });
    assert.equal(round.status, 'idle');
  });
});

test('paid votes go through the engine: before any round, counted, duplicated, nulo', () => {
  const { round, time } = setUp();
  const answers = [applyCreditsEvent(round, vote('p0', 'left', 5))];
  applyCreditsEvent(round, roundEvent());
  answers.push(applyCreditsEvent(round, vote('p1', 'left', 12, '@Fulano')));
  answers.push(applyCreditsEvent(round, vote('p1', 'left', 12, '@Fulano')));
  answers.push(applyCreditsEvent(round, vote('p2', 'nulo', 10)));
  assert.deepEqual(answers, [
    { accepted: false, reason: 'round-closed' },
    { accepted: true, voxa: 'left', points: 12, votes: 1, grouped: false },
    { accepted: false, reason: 'duplicate' },
    { accepted: true, voxa: 'nulo', points: 0, votes: 1, grouped: false },
  ]);
  // The nulo counts at once; the side's vote shows the censored voter and credits after its hand.
  assert.deepEqual([seen(round).nulo, seen(round).right.phase], [10, 'idle']);
  assert.deepEqual([round.left.current.viewer, round.left.current.points, round.left.points], ['ful**', 12, 0]);
  time.now = T0 + 1000;
  tick(round);
  assert.equal(round.left.points, 12);
});

test('bad messages throw before touching the round, or are refused as unknown', async (t) => {
  const throwing = [
    [
      'negative score',
      roundEvent({ id: 'r2', score: { left: -1, right: 0 } }),
      'placar esperado inteiros ≥ 0; recebido {"left":-1,"right":0}',
    ],
    ['fractional nulo', roundEvent({ id: 'r2', score: { left: 1, right: 0, nulo: 0.5 } }), 'nulos esperados inteiro ≥ 0; recebido 0.5'],
    ['unknown side', vote('p9', 'meio', 5), 'voxa esperada left|right|nulo; recebido meio'],
    ['zero votes', vote('p9', 'left', 0), 'votes esperado inteiro ≥ 1; recebido 0'],
    ['no payment id', { type: 'vote', voxa: 'left', votes: 5 }, /^pagamento sem id/],
  ];
  for (const [name, event, message] of throwing) {
    await t.test(name, () => {
      const { round } = setUp();
      applyCreditsEvent(round, roundEvent({ score: { left: 4, right: 2, nulo: 1 } }));
      const before = seen(round);
      assert.throws(() => applyCreditsEvent(round, event), { message });
      assert.deepEqual([seen(round), round.sessionId], [before, 'r1']);
    });
  }
  for (const event of [{ type: 'ping' }, {}, null, 'round']) {
    await t.test(`unknown ${JSON.stringify(event)}`, () => {
      const { round } = setUp();
      assert.deepEqual(applyCreditsEvent(round, event), { accepted: false, reason: 'unknown-event' });
    });
  }
});

// Messages as the stream delivers them: [event, stream id], with the clock moved before some.
function play(round, time, messages) {
  for (const message of messages) {
    if (typeof message === 'number') time.now += message;
    else applyCreditsEvent(round, ...message);
  }
}
const finalScore = (round) => {
  tick(round, T0 + 420000);
  const snap = snapshot(round);
  return { left: snap.left.points, right: snap.right.points, nulo: snap.nulo };
};

test('a round event restores the score that holds the votes sent before it; queued ones never add again', async (t) => {
  const cases = [
    [
      're-time while three votes on 22 are queued',
      [
        [roundEvent(), 10],
        [vote('p1', 'right', 40), 11],
        6000,
        [vote('p2', 'left', 10), 12],
        [vote('p3', 'left', 10), 13],
        [vote('p4', 'left', 10), 14],
        400,
        [roundEvent({ durationMs: 480000, score: { left: 30, right: 40, nulo: 0 } }), 15],
      ],
      { left: 30, right: 40, nulo: 0 },
    ],
    [
      'a reconnect: the round event holds what the page saw, the missed vote follows it',
      [
        [roundEvent(), 10],
        [vote('p1', 'left', 10), 11],
        [vote('p2', 'left', 10), 12],
        300,
        [roundEvent({ score: { left: 20, right: 0, nulo: 0 } }), 12],
        [vote('p3', 'left', 10), 13],
        [vote('p4', 'nulo', 5), 14],
      ],
      { left: 30, right: 0, nulo: 5 },
    ],
    [
      'a vote that arrives after the score holding it shows but adds nothing',
      [
        [roundEvent({ score: { left: 7, right: 0, nulo: 2 } }), 20],
        [vote('p1', 'left', 7), 19],
        [vote('p2', 'nulo', 2), 18],
        [vote('p3', 'right', 4), 21],
      ],
      { left: 7, right: 4, nulo: 2 },
    ],
    [
      'without ids a round event holds every vote received before it',
      [[roundEvent()], [vote('p1', 'right', 8)], 100, [roundEvent({ score: { left: 0, right: 8, nulo: 0 } })], [vote('p2', 'right', 1)]],
      { left: 0, right: 9, nulo: 0 },
    ],
    [
      'a close with votes queued ends on every vote the server counted',
      [
        [roundEvent(), 1],
        [vote('p1', 'left', 5), 2],
        [vote('p2', 'right', 6), 3],
        200,
        [{ type: 'round', round: null, remainingMs: 0 }, 4],
      ],
      { left: 5, right: 6, nulo: 0 },
    ],
  ];
  for (const [name, messages, server] of cases) {
    await t.test(name, () => {
      const { round, time } = setUp();
      play(round, time, messages);
      assert.deepEqual(finalScore(round), server);
    });
  }
});

test('a restore splits a folded vote by the stream ids of the payments inside it', () => {
  const { round, time } = setUp();
  applyCreditsEvent(round, roundEvent(), 1);
  // One on screen, twelve waiting, and the last two folded into the twelfth.
  for (let id = 2; id <= 16; id += 1) applyCreditsEvent(round, vote(`p${id}`, 'left', 1), id);
  assert.deepEqual([round.left.queue.length, round.left.queue.at(-1).points], [12, 3]);
  time.now += 500;
  applyCreditsEvent(round, roundEvent({ score: { left: 14, right: 0, nulo: 0 } }), 15);
  assert.equal(round.left.queue.at(-1).covered, 2);
  assert.deepEqual(finalScore(round), { left: 15, right: 0, nulo: 0 });
});

test('the stream id of a message is read only from a plain decimal lastEventId', () => {
  const cases = [
    ['42', 42],
    ['0', 0],
    ['', null],
    ['-3', null],
    ['1e3', null],
    [' 7', null],
    ['9999999999999999', null],
    [undefined, null],
  ];
  assert.deepEqual(
    cases.map(([text]) => streamIdOf(text)),
    cases.map(([, id]) => id),
  );
});

// The stream as the server sends it: every event carries an increasing id; a client back after a
// drop gets the round event holding the votes up to its last id, then the votes it missed.
const payment = fc.record({
  kind: fc.constant('vote'),
  voxa: fc.constantFrom('left', 'right', 'nulo'),
  votes: fc.integer({ min: 1, max: 60 }),
  wait: fc.integer({ min: 0, max: 2500 }),
});
const retime = fc.record({ kind: fc.constant('retime'), wait: fc.integer({ min: 0, max: 2500 }) });
const drop = fc.record({
  kind: fc.constant('drop'),
  lost: fc.integer({ min: 0, max: 5 }),
  // The client drops again right after the opening's round event.
  again: fc.boolean(),
  wait: fc.integer({ min: 0, max: 2500 }),
});
const plans = fc.array(fc.oneof({ weight: 4, arbitrary: payment }, { weight: 1, arbitrary: retime }, { weight: 1, arbitrary: drop }), {
  maxLength: 80,
});

function serverStream() {
  const votes = [];
  let newest = 10;
  const scoreThrough = (id) => {
    const score = { left: 0, right: 0, nulo: 0 };
    for (const v of votes) if (v.id <= id) score[v.voxa] += v.votes;
    return score;
  };
  return {
    votes,
    scoreThrough,
    total: () => scoreThrough(Infinity),
    pay(voxa, votes_) {
      newest += 1;
      votes.push({ id: newest, voxa, votes: votes_ });
      return [vote(`p${newest}`, voxa, votes_), newest];
    },
    retime() {
      newest += 1;
      return [roundEvent({ score: scoreThrough(newest) }), newest];
    },
    opening(lastSeen) {
      const missed = votes.filter((v) => v.id > lastSeen);
      const covers = missed.length > 0 ? missed[0].id - 1 : newest;
      return [[roundEvent({ score: scoreThrough(covers) }), covers], ...missed.map((v) => [vote(`p${v.id}`, v.voxa, v.votes), v.id])];
    },
  };
}

test('whatever the order of votes, re-times and drops, the stage ends on exactly the server score', () => {
  fc.assert(
    fc.property(plans, (plan) => {
      const { round, time } = setUp();
      const server = serverStream();
      let lastSeen = 0;
      const receive = ([event, id]) => {
        applyCreditsEvent(round, event, id);
        lastSeen = id;
      };
      receive(server.opening(0)[0]);
      for (const step of plan) {
        time.now += step.wait;
        if (step.kind === 'vote') receive(server.pay(step.voxa, step.votes));
        if (step.kind === 'retime') receive(server.retime());
        if (step.kind !== 'drop') continue;
        for (let i = 0; i < step.lost; i += 1) server.pay(i % 2 ? 'left' : 'right', i + 1);
        let opening = server.opening(lastSeen);
        if (step.again) {
          receive(opening[0]);
          opening = server.opening(lastSeen);
        }
        opening.forEach(receive);
      }
      assert.deepEqual(finalScore(round), server.total());
    }),
    { numRuns: 300 },
  );
});
