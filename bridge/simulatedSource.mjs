// Recorded and generated lives with the connector's interface, for tests, demonstrations
// and rehearsals without network. Their gift messages take the same road as real ones:
// the connector adapter, then the gift mapping.
//   replay:<file>  a file of JSON lines, one raw gift message each, replayed with its timing
//   storm:<rate>   a generated storm of about <rate> gift messages per second
import { EventEmitter } from 'node:events';
import { readFile } from 'node:fs/promises';
import { SourceError } from './connectorErrors.mjs';
import { describeValue, scheduleTimeout } from '../web/js/valueText.mjs';

export const MAX_STORM_RATE = 2000;
// A longer silence in a recording is shortened to this, so a rehearsal never stalls.
export const MAX_REPLAY_GAP_MS = 30000;
// Pause before a message of a recording that carries no time.
export const UNTIMED_REPLAY_GAP_MS = 250;
const STORM_TICK_MS = 20;

// A small gift table: names as a Brazilian account sees them, prices in diamonds.
export const STORM_GIFTS = Object.freeze(
  [
    { id: '5655', name: 'Rosa', diamonds: 1, streakable: true, weight: 30 },
    { id: '8352', name: 'Rosa Branca', diamonds: 1, streakable: true, weight: 26 },
    { id: '5827', name: 'Sorvete', diamonds: 1, streakable: true, weight: 10 },
    { id: '5487', name: 'Coração com os dedos', diamonds: 5, streakable: true, weight: 10 },
    { id: '6064', name: 'GG', diamonds: 1, streakable: true, weight: 8 },
    { id: '5658', name: 'Perfume', diamonds: 20, streakable: false, weight: 8 },
    { id: '5585', name: 'Confete', diamonds: 100, streakable: false, weight: 6 },
    { id: '6369', name: 'Leão', diamonds: 29999, streakable: false, weight: 1 },
  ].map((gift) => Object.freeze(gift)),
);

const FIRST_NAMES = ['ana', 'joao', 'maria', 'pedro', 'lucas', 'julia', 'bia', 'rafa', 'gabi', 'leo', 'duda', 'caio'];
const LAST_PARTS = ['souza', 'silva', '.oficial', '_fan', '.live', 'costa', '2024', '_br', 'santos', '.tv'];

const SOURCE_HELP = 'VOXA_AGENT_SOURCE esperado replay:<arquivo> ou storm:<presentes por segundo>';

// The source named by the environment: the real connector when unset.
export function parseSourceSetting(value) {
  if (value === undefined || value.trim() === '') return { kind: 'real' };
  const text = value.trim();
  if (text.startsWith('replay:') && text.length > 'replay:'.length) return { kind: 'replay', file: text.slice('replay:'.length) };
  if (text.startsWith('storm:')) {
    const rate = Number(text.slice('storm:'.length));
    if (Number.isFinite(rate) && rate > 0 && rate <= MAX_STORM_RATE) return { kind: 'storm', rate };
    return { kind: 'invalid', message: `${SOURCE_HELP}, até ${MAX_STORM_RATE} por segundo; recebido ${describeValue(value)}` };
  }
  return { kind: 'invalid', message: `${SOURCE_HELP}; recebido ${describeValue(value)}` };
}

// What both simulated lives share with the connector: always live, one room, a catalogue.
/** @typedef {{ schedule?: typeof scheduleTimeout, clock?: () => number }} SimulationPorts */

class SimulatedConnection extends EventEmitter {
  /**
   * @param {string} uniqueId
   * @param {SimulationPorts & { roomId: string }} options
   */
  constructor(uniqueId, { roomId, schedule = scheduleTimeout, clock = Date.now }) {
    super();
    this.uniqueId = uniqueId;
    this.schedule = schedule;
    this.clock = clock;
    this.simulatedRoomId = roomId;
    this.roomId = '';
    this.isConnected = false;
    /** @type {(() => void) | null} */
    this.cancel = null;
  }

  // Each simulated live sends its own messages once connected.
  begin() {
    throw new Error(`${this.constructor.name} não define as mensagens da live simulada`);
  }

  async fetchIsLive() {
    return true;
  }

  async fetchRoomId() {
    this.roomId = this.simulatedRoomId;
    return this.roomId;
  }

  async fetchAvailableGifts() {
    return STORM_GIFTS.map((gift) => ({
      id: Number(gift.id),
      name: gift.name,
      diamond_count: gift.diamonds,
      type: gift.streakable ? 1 : 2,
    }));
  }

  async connect() {
    this.roomId = this.simulatedRoomId;
    this.isConnected = true;
    this.emit('connected', { isConnected: true, roomId: this.roomId });
    this.begin();
    return { isConnected: true, isConnecting: false, roomId: this.roomId };
  }

  async disconnect() {
    if (!this.isConnected) return;
    this.isConnected = false;
    this.cancel?.();
    this.cancel = null;
    this.emit('disconnected', { code: 1000, reason: 'fechada pelo agente' });
  }

  later(ms, step) {
    this.cancel = this.schedule(ms, () => {
      if (this.isConnected) step();
    });
  }
}

// A recorded message made current: sent now, in this room.
function refresh(raw, { now, roomId }) {
  const copy = structuredClone(raw);
  let timed = false;
  if (copy.common && typeof copy.common === 'object') {
    copy.common.createTime = String(now);
    copy.common.roomId = roomId;
    timed = true;
  }
  for (const key of ['createTime', 'timestamp']) {
    if (key in copy) {
      copy[key] = now;
      timed = true;
    }
  }
  if (!timed) copy.createTime = now;
  for (const key of ['roomId', 'room_id']) if (key in copy) copy[key] = roomId;
  return copy;
}

function recordedTime(raw) {
  const value = Number(raw?.common?.createTime ?? raw?.createTime ?? raw?.timestamp);
  return Number.isFinite(value) && value > 0 ? value : null;
}

// The recording as messages with the pause before each; unreadable lines are reported and skipped.
/**
 * @param {string} text
 * @param {{ onSkip?: (message: string) => void }} [options]
 * @returns {{ raw: Record<string, any>, gapMs: number }[]}
 */
export function readRecording(text, { onSkip = () => {} } = {}) {
  const messages = [];
  /** @type {number | null} */
  let previous = null;
  text.split(/\r?\n/).forEach((line, index) => {
    if (line.trim() === '') return;
    let raw;
    try {
      raw = JSON.parse(line);
    } catch {
      onSkip(`linha ${index + 1} do replay ignorada: JSON inválido`);
      return;
    }
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) {
      onSkip(`linha ${index + 1} do replay ignorada: esperado um objeto`);
      return;
    }
    const time = recordedTime(raw);
    const gap = time === null || previous === null ? (messages.length === 0 ? 0 : UNTIMED_REPLAY_GAP_MS) : time - previous;
    messages.push({ raw, gapMs: Math.min(Math.max(gap, 0), MAX_REPLAY_GAP_MS) });
    if (time !== null) previous = time;
  });
  return messages;
}

export class ReplayConnection extends SimulatedConnection {
  /**
   * @param {string} uniqueId
   * @param {SimulationPorts & { file: string, onSkip?: (message: string) => void }} options
   */
  constructor(uniqueId, { file, onSkip, ...options }) {
    super(uniqueId, { roomId: 'replay', ...options });
    this.file = file;
    this.onSkip = onSkip;
    /** @type {ReturnType<typeof readRecording> | null} */
    this.messages = null;
  }

  async fetchIsLive() {
    await this.load();
    return true;
  }

  async load() {
    if (this.messages) return this.messages;
    let text;
    try {
      text = await readFile(this.file, 'utf8');
    } catch (error) {
      throw new SourceError(`arquivo de replay ilegível: ${this.file}: ${error.code ?? error.message}`);
    }
    this.messages = readRecording(text, { onSkip: this.onSkip });
    return this.messages;
  }

  begin() {
    const play = (messages, index) => {
      if (index >= messages.length) return;
      this.later(messages[index].gapMs, () => {
        this.emit('gift', refresh(messages[index].raw, { now: this.clock(), roomId: this.roomId }));
        play(messages, index + 1);
      });
    };
    this.load().then(
      (messages) => play(messages, 0),
      (error) => this.emit('error', { info: 'replay', exception: error }),
    );
  }
}

// A plausible crowd: most gifts are streaks of cheap gifts whose progress messages each
// carry their own message id, a few are single expensive ones.
export function createStormGenerator({ random = Math.random, clock = Date.now, roomId = 'storm' } = {}) {
  const totalWeight = STORM_GIFTS.reduce((sum, gift) => sum + gift.weight, 0);
  const viewers = FIRST_NAMES.flatMap((first, i) =>
    LAST_PARTS.map((last, j) => ({
      id: String(7000000000000000000n + BigInt(i * 100 + j)),
      displayId: `${first}${last}`,
      nickname: `${first[0].toUpperCase()}${first.slice(1)}`,
    })),
  );
  const streaks = [];
  let sequence = 0;

  const pick = (list) => list[Math.floor(random() * list.length)];
  function pickGift() {
    let left = random() * totalWeight;
    for (const gift of STORM_GIFTS) {
      left -= gift.weight;
      if (left < 0) return gift;
    }
    return STORM_GIFTS[0];
  }

  function message(gift, user, { count, end, groupId }) {
    sequence += 1;
    const now = clock();
    return {
      common: { method: 'WebcastGiftMessage', msgId: String(7400000000000000000n + BigInt(sequence)), roomId, createTime: String(now) },
      giftId: gift.id,
      repeatCount: count,
      repeatEnd: end ? 1 : 0,
      groupId,
      user: { ...user },
      gift: { id: gift.id, name: gift.name, type: gift.streakable ? 1 : 2, diamondCount: gift.diamonds },
    };
  }

  return function next() {
    // Carry on an open streak most of the time, so streaks grow over several messages.
    if (streaks.length > 0 && random() < 0.6) {
      const at = Math.floor(random() * streaks.length);
      const streak = streaks[at];
      const end = random() < 0.2 || streak.count >= 99;
      if (!end) streak.count += 1;
      else streaks.splice(at, 1);
      return message(streak.gift, streak.user, { count: streak.count, end, groupId: streak.groupId });
    }
    const gift = pickGift();
    const user = pick(viewers);
    if (!gift.streakable) return message(gift, user, { count: 1, end: false, groupId: '0' });
    const streak = { gift, user, count: 1, groupId: String(clock() * 1000 + sequence) };
    if (streaks.length < 40) streaks.push(streak);
    return message(gift, user, { count: 1, end: streaks.length >= 40, groupId: streak.groupId });
  };
}

export class StormConnection extends SimulatedConnection {
  /**
   * @param {string} uniqueId
   * @param {SimulationPorts & { rate: number, random?: () => number }} options
   */
  constructor(uniqueId, { rate, random = Math.random, ...options }) {
    super(uniqueId, { roomId: 'storm', ...options });
    this.rate = rate;
    this.random = random;
  }

  begin() {
    const next = createStormGenerator({ random: this.random, clock: this.clock, roomId: this.roomId });
    const tick = Math.max(STORM_TICK_MS, 1000 / this.rate);
    // Paced by the clock, not by the timer, so late timers do not slow the storm down.
    let owed = 0;
    let last = this.clock();
    const step = () => {
      const now = this.clock();
      owed += (this.rate * (now - last)) / 1000;
      last = now;
      for (; owed >= 1; owed -= 1) this.emit('gift', next());
      this.later(tick, step);
    };
    this.later(tick, step);
  }
}
