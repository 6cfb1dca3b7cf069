// One window's configuration: the document in memory over a storage port, saved whole on request and
// replaced when another window saves.
import { defaultConfig, normalizeConfig, parseConfigText, serializeConfig } from './configSchema.mjs';
import { failureText } from './valueText.mjs';
/** @import { ConfigDocument, ConfigStoragePort, IssueRecord } from './records.mjs' */

/**
 * @typedef {object} ConfigStore
 * @property {() => Promise<{ config: ConfigDocument, issues: IssueRecord[], recovered: boolean }>} load
 * @property {(next: unknown) => Promise<SaveResult>} save
 * @property {() => Promise<SaveResult>} restoreDefaults
 * @property {() => Promise<{ ok: true, config: ConfigDocument } | { ok: false, error: string }>} reset
 * @property {(listener: (config: ConfigDocument) => void) => () => void} subscribe
 * @property {() => ConfigDocument} get
 * @property {() => number} lastSavedAt
 */

/**
 * @typedef {{ ok: true, config: ConfigDocument, issues: IssueRecord[] }
 *   | { ok: false, config: ConfigDocument, issues: IssueRecord[], error: string }} SaveResult
 */

function portDescription(storage) {
  if (storage === undefined || storage === null) return String(storage);
  return `objeto com chaves [${Object.keys(storage).join(', ')}]`;
}

// A throwing listener must not stop the others nor turn a finished save into a failure; it still
// surfaces as an uncaught error.
function callSafely(listener, config) {
  try {
    listener(config);
  } catch (error) {
    queueMicrotask(() => {
      throw error;
    });
  }
}

/**
 * @param {{ storage?: ConfigStoragePort, clock?: () => number }} [options]
 * @returns {ConfigStore}
 */
export function createConfigStore(options = {}) {
  const { storage: given, clock = Date.now } = options ?? {};
  if (!given || typeof given.read !== 'function' || typeof given.write !== 'function') {
    throw new Error(`storage esperado com read() e write(); recebido ${portDescription(given)}`);
  }
  const storage = given;

  let current = defaultConfig();
  /** @type {string | null} */
  let lastText = null;
  let savedAt = 0;
  /** @type {(() => void) | null} */
  let stopWatching = null;
  const listeners = new Set();
  // Texts this window is writing right now: the host may echo one before the write call returns.
  /** @type {string[]} */
  const writing = [];

  const notify = () => {
    for (const listener of [...listeners]) callSafely(listener, current);
  };

  const where = () => (typeof storage.describe === 'function' ? storage.describe() : 'a configuração');

  function onStoredText(text) {
    if (text === lastText || writing.includes(text)) return;
    current = parseConfigText(text).config;
    lastText = text ?? null;
    notify();
  }

  function startWatching() {
    if (stopWatching || typeof storage.watch !== 'function') return;
    stopWatching = storage.watch(onStoredText) ?? (() => {});
  }

  /** @type {ConfigStore['load']} */
  async function load() {
    let text;
    try {
      text = await storage.read();
    } catch (failure) {
      return {
        config: current,
        issues: [{ field: 'storage', message: `falha ao ler a configuração: ${failureText(failure)}` }],
        recovered: true,
      };
    }
    const result = parseConfigText(text);
    current = result.config;
    lastText = text ?? null;
    startWatching();
    notify();
    return result;
  }

  /** @type {ConfigStore['save']} */
  async function save(next) {
    const { config, issues } = normalizeConfig(next);
    const text = serializeConfig(config);
    writing.push(text);
    try {
      await storage.write(text);
    } catch (failure) {
      return { ok: false, config: current, issues, error: `falha ao gravar ${where()}: ${failureText(failure)}` };
    } finally {
      writing.splice(writing.indexOf(text), 1);
    }
    current = config;
    lastText = text;
    savedAt = clock();
    notify();
    return { ok: true, config, issues };
  }

  /** @type {ConfigStore['reset']} */
  async function reset() {
    if (typeof storage.clear !== 'function') {
      return { ok: false, error: `storage sem clear(); recebido ${portDescription(storage)}` };
    }
    try {
      await storage.clear();
    } catch (failure) {
      return { ok: false, error: `falha ao limpar a configuração: ${failureText(failure)}` };
    }
    current = defaultConfig();
    lastText = null;
    notify();
    return { ok: true, config: current };
  }

  /** @type {ConfigStore['subscribe']} */
  function subscribe(listener) {
    if (typeof listener !== 'function') throw new TypeError('subscribe espera uma função');
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }

  return {
    load,
    save,
    restoreDefaults: () => save(defaultConfig()),
    reset,
    subscribe,
    get: () => current,
    lastSavedAt: () => savedAt,
  };
}
