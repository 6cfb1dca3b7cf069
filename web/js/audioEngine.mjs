// A small player over the audio API: generated tones and decoded files. The context class, the
// fetcher and the waiting scheduler are injected so the engine runs without a speaker.
import { scheduleTimeout } from './timer.mjs';

/** @type {OscillatorType} */
export const DEFAULT_TONE_TYPE = 'square';

const SILENT_GAIN = 0.0001;

function audioError(message, code) {
  return Object.assign(new Error(message), { code });
}

function defaultContextClass() {
  return globalThis.AudioContext ?? globalThis.webkitAudioContext;
}

function defaultFetch() {
  return typeof globalThis.fetch === 'function' ? globalThis.fetch.bind(globalThis) : undefined;
}

function isConstructor(value) {
  return typeof value === 'function' && typeof value.prototype === 'object';
}

/**
 * @typedef {object} AudioEngine
 * @property {() => string} state
 * @property {() => Promise<string>} resume
 * @property {(tone?: { frequency?: number, duration?: number, volume?: number, type?: OscillatorType, delay?: number }) => Promise<void>} tone
 * @property {(url: string) => Promise<AudioBuffer>} load
 * @property {(sound: { url: string, volume?: number }) => Promise<void>} playBuffer
 * @property {() => void} forget
 */

/**
 * @param {object} [ports]
 * @param {any} [ports.AudioContextClass]
 * @param {((url: string) => Promise<Response>) | undefined} [ports.fetchImpl]
 * @param {(delayMs: number, callback: () => void) => unknown} [ports.schedule]
 * @returns {AudioEngine}
 */
export function createAudioEngine({
  AudioContextClass = defaultContextClass(),
  fetchImpl = defaultFetch(),
  schedule = scheduleTimeout,
} = {}) {
  /** @type {AudioContext | null} */
  let context = null;
  /** @type {Map<string, Promise<AudioBuffer>>} */
  const cache = new Map();

  /** @returns {AudioContext} */
  function ensureContext() {
    if (context) return context;
    if (!isConstructor(AudioContextClass)) {
      throw audioError(`áudio indisponível: esperado AudioContext; recebido ${typeof AudioContextClass}`, 'audio-indisponivel');
    }
    const created = new AudioContextClass();
    context = created;
    return created;
  }

  function wait(seconds) {
    const ms = Math.max(0, Math.round(seconds * 1000));
    return /** @type {Promise<void>} */ (new Promise((resolve) => schedule(ms, resolve)));
  }

  async function tone({ frequency = 880, duration = 0.05, volume = 0.05, type = DEFAULT_TONE_TYPE, delay = 0 } = {}) {
    const ctx = ensureContext();
    const start = ctx.currentTime + delay;
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.type = type;
    oscillator.frequency.setValueAtTime(frequency, start);
    gain.gain.setValueAtTime(volume, start);
    gain.gain.exponentialRampToValueAtTime(SILENT_GAIN, start + duration);
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    oscillator.start(start);
    oscillator.stop(start + duration);
    await wait(duration + delay);
  }

  async function fetchAndDecode(url) {
    const ctx = ensureContext();
    if (typeof fetchImpl !== 'function') throw audioError('carregar som exige fetch disponível', 'audio-indisponivel');
    const response = await fetchImpl(url);
    if (!response || !response.ok) {
      throw audioError(`falha ao baixar o som ${url}: resposta ${response ? response.status : 'ausente'}`, 'audio-invalido');
    }
    return ctx.decodeAudioData(await response.arrayBuffer());
  }

  // The pending load is cached too, so confirmations arriving together fetch a file once;
  // a failed load is forgotten and tried again next time.
  /** @type {AudioEngine['load']} */
  function load(url) {
    if (!cache.has(url)) {
      const pending = fetchAndDecode(url);
      cache.set(url, pending);
      pending.catch(() => {
        if (cache.get(url) === pending) cache.delete(url);
      });
    }
    return /** @type {Promise<AudioBuffer>} */ (cache.get(url));
  }

  /** @type {AudioEngine['playBuffer']} */
  async function playBuffer({ url, volume = 1 }) {
    const buffer = await load(url);
    const ctx = ensureContext();
    const source = ctx.createBufferSource();
    const gain = ctx.createGain();
    source.buffer = buffer;
    gain.gain.value = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 1;
    source.connect(gain);
    gain.connect(ctx.destination);
    source.start();
    await wait(buffer.duration ?? 0);
  }

  function state() {
    try {
      return ensureContext().state ?? 'running';
    } catch {
      return 'unavailable';
    }
  }

  async function resume() {
    const ctx = ensureContext();
    if (ctx.state === 'suspended') await ctx.resume();
    return ctx.state ?? 'running';
  }

  return {
    state,
    resume,
    tone,
    load,
    playBuffer,
    forget: () => cache.clear(),
  };
}
