// Round engine throughput: gift ingestion under realistic traffic, and one
// frame's engine work (tick + snapshot + its JSON signature) with full queues.
import { validateGiftRules } from '../web/js/giftRules.mjs';
import { createRound, ingestGift, snapshot, startRound, tick } from '../web/js/round.mjs';

const INGEST_TARGET_PER_S = 500_000;
const FRAME_TARGET_US = 50;
const FRAME_MS = 1000 / 60;

// A deterministic generator keeps runs comparable.
function makeRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Twenty rules: half found by catalogue id, half by name; both combo modes; all animations.
const ANIMATIONS = ['completa', 'rapida', 'destaque', 'sem-mao'];
const RULES = validateGiftRules(
  Array.from({ length: 20 }, (_, i) => ({
    id: `r${i}`,
    giftId: i % 2 === 0 ? String(5000 + i) : null,
    names: [`presente ${i}`, `gift ${i}`],
    voxa: i % 3 === 0 ? 'left' : 'right',
    pointsPerUnit: 1 + (i % 5) * 10,
    comboMode: i % 2 === 0 ? 'batch' : 'individual',
    animation: ANIMATIONS[i % 4],
  })),
).rules;

// Live-like traffic: 30% replays of a recent id with the same or fewer units,
// streaks that grow, single gifts, and a few gifts no rule knows.
function makeTraffic(count, random) {
  const events = [];
  const recent = [];
  let next = 0;
  for (let i = 0; i < count; i += 1) {
    const roll = random();
    if (roll < 0.3 && recent.length > 0) {
      const old = recent[Math.floor(random() * recent.length)];
      events.push({ ...old, units: Math.max(1, old.units - Math.floor(random() * 2)) });
      continue;
    }
    if (roll < 0.45 && recent.length > 0) {
      const streak = recent[Math.floor(random() * recent.length)];
      streak.units += 1 + Math.floor(random() * 5);
      events.push({ ...streak });
      continue;
    }
    const r = Math.floor(random() * 22);
    const byId = r < 20 && r % 2 === 0;
    const event = {
      id: `m${next++}`,
      units: 1 + Math.floor(random() * 30),
      name: r < 20 ? (random() < 0.5 ? `Presente ${r}` : `GIFT  ${r}`) : `desconhecido ${r}`,
      giftId: byId ? 5000 + r : null,
      viewer: `@viewer${Math.floor(random() * 500)}`,
      test: false,
      sessionId: 's1',
      roomId: '740',
      timestamp: null,
    };
    events.push(event);
    recent.push(event);
    if (recent.length > 64) recent.shift();
  }
  return events.map((event) => ({ ...event }));
}

function liveRound(time) {
  const round = createRound({ durationMs: 24 * 3600 * 1000, clock: () => time.now, rules: RULES });
  startRound(round, { mode: 'live', sessionId: 's1', roomId: '740', startedAt: 0 });
  return round;
}

const median = (values) => [...values].sort((x, y) => x - y)[values.length >> 1];

const cpuSeconds = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1e6;
};

// The machine is shared and noisy: blocks of gifts are timed both on the wall clock and
// in this process's CPU time (which other processes cannot inflate), and the median block
// rate is kept, which a preempted block cannot drag down.
function benchIngestion() {
  const events = makeTraffic(400_000, makeRandom(7));
  const BLOCK = 10_000;
  const wallRates = [];
  const cpuRates = [];
  let accepted = 0;
  let queues = [];
  for (let run = 0; run < 6; run += 1) {
    const time = { now: 0 };
    const round = liveRound(time);
    accepted = 0;
    for (let from = 0; from < events.length; from += BLOCK) {
      const cpuStart = cpuSeconds();
      const wallStart = process.hrtime.bigint();
      for (let i = from; i < from + BLOCK; i += 1) if (ingestGift(round, events[i]).accepted) accepted += 1;
      const wall = Number(process.hrtime.bigint() - wallStart) / 1e9;
      const cpu = cpuSeconds() - cpuStart;
      if (run > 0) {
        wallRates.push(BLOCK / wall);
        if (cpu > 0) cpuRates.push(BLOCK / cpu);
      }
    }
    queues = [round.left.queue.length, round.right.queue.length];
    globalThis.gc?.();
  }
  return { wallRate: median(wallRates), cpuRate: median(cpuRates), acceptedShare: accepted / events.length, queues };
}

function benchFrames() {
  const time = { now: 0 };
  const round = liveRound(time);
  const random = makeRandom(11);
  let next = 0;
  const topUp = () => {
    for (const side of [round.left, round.right]) {
      while (side.queue.length < 12) {
        const r = Math.floor(random() * 20);
        const rule = RULES[r];
        if (rule.voxa !== side.id) continue;
        ingestGift(round, { id: `f${next++}`, units: 1, name: rule.names[0], giftId: null, viewer: '@v', test: false });
      }
    }
  };
  const frames = 20_000;
  const costs = new Float64Array(frames);
  let signatures = 0;
  for (let i = -2000; i < frames; i += 1) {
    topUp();
    time.now += FRAME_MS;
    const started = process.hrtime.bigint();
    tick(round, time.now);
    signatures += JSON.stringify(snapshot(round, time.now)).length;
    const cost = Number(process.hrtime.bigint() - started) / 1000;
    if (i >= 0) costs[i] = cost;
  }
  if (signatures === 0) throw new Error('snapshot sem assinatura');
  const sorted = [...costs].sort((a, b) => a - b);
  const mean = costs.reduce((sum, cost) => sum + cost, 0) / frames;
  return { mean, median: sorted[frames >> 1], p99: sorted[Math.floor(frames * 0.99)] };
}

const verdict = (ok) => (ok ? 'dentro da meta' : 'FORA da meta');
const ingestion = benchIngestion();
const perSecond = (rate) => Math.round(rate).toLocaleString('pt-BR');
console.log(
  `ingestão de presentes (mediana por bloco de 10 mil): ${perSecond(ingestion.cpuRate)} presentes/s em tempo de CPU, ` +
    `${perSecond(ingestion.wallRate)} presentes/s em tempo real ` +
    `(CPU/meta de ${perSecond(INGEST_TARGET_PER_S)}/s = ${(ingestion.cpuRate / INGEST_TARGET_PER_S).toFixed(2)}, ` +
    `${verdict(ingestion.cpuRate >= INGEST_TARGET_PER_S)}); aceitos ${(ingestion.acceptedShare * 100).toFixed(1)}%, ` +
    `filas ao final ${ingestion.queues.join('/')}`,
);
const frame = benchFrames();
console.log(
  `trabalho do motor por quadro (tick + snapshot + JSON), filas cheias: mediana ${frame.median.toFixed(2)} µs, ` +
    `p99 ${frame.p99.toFixed(2)} µs, média ${frame.mean.toFixed(2)} µs ` +
    `(mediana/meta de ${FRAME_TARGET_US} µs = ${(frame.median / FRAME_TARGET_US).toFixed(2)}, ${verdict(frame.median <= FRAME_TARGET_US)}; ` +
    `${((frame.median / 1000 / FRAME_MS) * 100).toFixed(3)}% de um quadro a 60 Hz)`,
);
