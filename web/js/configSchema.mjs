// The configuration document: keys, defaults and limits, repair of any received value with a list of
// issues, reading of stored text and the exact text written back. Pure; never throws on bad input.
import { normalizeGiftRules } from './giftRules.mjs';
import { describeValue, valueText } from './valueText.mjs';
import { normalizeAccount } from './liveAccount.mjs';
import { normalizeCatalog } from './giftCatalog.mjs';
/** @import { ConfigDocument, IssueRecord } from './records.mjs' */

export const CONFIG_VERSION = 1;
export const MIN_DURATION_MS = 60000;
export const MAX_DURATION_MS = 3600000;
export const MIN_WINNER_EXPOSURE_MS = 3000;
export const MAX_WINNER_EXPOSURE_MS = 120000;
export const MAX_LABEL_LENGTH = 12;
export const MAX_SEQUENCE_DIGITS = 4;
export const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;
export const MAX_IMPORTED_SOUNDS = 20;
export const UPDATE_CHANNELS = Object.freeze(['stable', 'beta']);
export const STORAGE_KEYS = Object.freeze({ demo: 'voxa-plena:config' });
// Sizes of the stage window, as multiples of the 430 × 764 canvas.
export const STAGE_SCALES = Object.freeze([1, 1.5, 2, 2.5]);

const SEQUENCE_PATTERN = new RegExp(`^[0-9]{1,${MAX_SEQUENCE_DIGITS}}$`);
const IMAGE_NAME_PATTERN = /^[A-Za-z0-9_.-]{1,120}$/;
const SOUND_NAME_PATTERN = /^[A-Za-z0-9_.-]{1,80}$/;
const RECOVERED_QUOTE_LENGTH = 120;

const DEFAULT_URNS = {
  left: { label: 'Azul', color: '#55b7ff', sequence: '22', imagePath: '' },
  right: { label: 'Vermelho', color: '#ff6872', sequence: '13', imagePath: '' },
};

/** @returns {ConfigDocument} */
export function defaultConfig() {
  return {
    version: CONFIG_VERSION,
    account: '',
    round: { durationMs: 420000, autoStart: true, autoRestart: false, winnerExposureMs: 20000 },
    urns: { left: { ...DEFAULT_URNS.left }, right: { ...DEFAULT_URNS.right } },
    rules: structuredClone(normalizeGiftRules(undefined).rules),
    catalog: { collectedAt: null, gifts: [] },
    audio: { muted: false, volume: 0.8, sounds: [] },
    updates: { channel: 'stable' },
    stage: { cleanCapture: true, scale: 1 },
  };
}

const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isMissing = (value) => value === undefined || value === null;
const recordOrEmpty = (value) => (isRecord(value) ? value : {});

// "." and ".." pass the character rule but name folders, never an imported file.
const isBareFileName = (value, pattern) => typeof value === 'string' && pattern.test(value) && value !== '.' && value !== '..';

// Collects issues for one area of the document; every reader answers the kept value or the fallback.
function issueLog() {
  const issues = [];
  return {
    issues,
    add: (field, message) => issues.push({ field, message }),
    refuse(field, expectation, value, fallback) {
      issues.push({ field, message: `${expectation}; recebido ${describeValue(value)}` });
      return fallback;
    },
  };
}

function readInteger(log, field, value, min, max, fallback) {
  if (isMissing(value)) return fallback;
  if (Number.isInteger(value) && value >= min && value <= max) return value;
  return log.refuse(field, `esperado inteiro entre ${min} e ${max}`, value, fallback);
}

function readBoolean(log, field, value, fallback) {
  if (isMissing(value)) return fallback;
  if (typeof value === 'boolean') return value;
  return log.refuse(field, 'esperado true ou false', value, fallback);
}

function migrateVersion(log, source) {
  const version = source.version;
  if (version === undefined || version === 1) return source;
  if (version === 0) {
    log.add('version', 'configuração migrada de 0 para 1; regras antigas foram convertidas');
    return { ...source, rules: migrateRules(source.rules) };
  }
  if (typeof version !== 'number' || Number.isNaN(version)) {
    log.refuse('version', `versão esperada como número até ${CONFIG_VERSION}`, version);
    return source;
  }
  if (version > CONFIG_VERSION) {
    log.add(
      'version',
      `configuração da versão ${version} é mais nova que a suportada (${CONFIG_VERSION}); campos conhecidos foram aproveitados`,
    );
  }
  return source;
}

// Version 0 named its rules by `key`; it becomes the id where the rule had none.
function migrateRules(rules) {
  if (!Array.isArray(rules)) return rules;
  return rules.map((rule) => {
    if (!isRecord(rule)) return rule;
    const hasId = typeof rule.id === 'string' ? rule.id.trim() !== '' : !isMissing(rule.id);
    if (hasId || typeof rule.key !== 'string') return rule;
    return { ...rule, id: rule.key };
  });
}

function readRound(log, value) {
  const defaults = defaultConfig().round;
  if (!isMissing(value) && !isRecord(value)) return log.refuse('round', 'rodada esperada como objeto', value, defaults);
  const raw = value ?? {};
  return {
    durationMs: readInteger(log, 'round.durationMs', raw.durationMs, MIN_DURATION_MS, MAX_DURATION_MS, defaults.durationMs),
    autoStart: readBoolean(log, 'round.autoStart', raw.autoStart, defaults.autoStart),
    autoRestart: readBoolean(log, 'round.autoRestart', raw.autoRestart, defaults.autoRestart),
    winnerExposureMs: readInteger(
      log,
      'round.winnerExposureMs',
      raw.winnerExposureMs,
      MIN_WINNER_EXPOSURE_MS,
      MAX_WINNER_EXPOSURE_MS,
      defaults.winnerExposureMs,
    ),
  };
}

function readLabel(log, field, value, fallback) {
  if (isMissing(value)) return fallback;
  if (typeof value !== 'string') return log.refuse(field, 'rótulo esperado como texto', value, fallback);
  const trimmed = value.trim();
  if (trimmed === '') {
    log.add(field, 'rótulo esperado não vazio; recebido "".');
    return fallback;
  }
  if (trimmed.length <= MAX_LABEL_LENGTH) return trimmed;
  log.refuse(field, `rótulo com no máximo ${MAX_LABEL_LENGTH} caracteres`, value);
  // Trimmed again so that a cut ending in a space reads back unchanged.
  return trimmed.slice(0, MAX_LABEL_LENGTH).trim();
}

function readColor(log, field, value, fallback) {
  if (isMissing(value)) return fallback;
  if (typeof value === 'string' && COLOR_PATTERN.test(value)) return value.toLowerCase();
  return log.refuse(field, 'cor esperada no formato #rrggbb', value, fallback);
}

function readSequence(log, field, value, fallback) {
  if (isMissing(value)) return fallback;
  const text = valueText(value).trim();
  if (SEQUENCE_PATTERN.test(text)) return text;
  return log.refuse(field, `sequência esperada com 1 a ${MAX_SEQUENCE_DIGITS} dígitos`, value, fallback);
}

function readImagePath(log, field, value) {
  if (isMissing(value) || value === '') return '';
  if (isBareFileName(value, IMAGE_NAME_PATTERN)) return value;
  return log.refuse(field, 'arquivo importado esperado como nome simples', value, '');
}

function readUrn(log, side, value) {
  const raw = recordOrEmpty(value);
  const defaults = DEFAULT_URNS[side];
  const path = `urns.${side}`;
  return {
    label: readLabel(log, `${path}.label`, raw.label, defaults.label),
    color: readColor(log, `${path}.color`, raw.color, defaults.color),
    sequence: readSequence(log, `${path}.sequence`, raw.sequence, defaults.sequence),
    imagePath: readImagePath(log, `${path}.imagePath`, raw.imagePath),
  };
}

// Rounded halves upward; a time that rounds to 0 or less is no collection time at all.
function readCollectedAt(value) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return null;
  const rounded = Math.round(value);
  return rounded > 0 ? rounded : null;
}

function readCatalog(log, value) {
  const raw = recordOrEmpty(value);
  const collectedAt = readCollectedAt(raw.collectedAt);
  const { gifts, issues } = normalizeCatalog(raw.gifts, { collectedAt });
  log.issues.push(...issues);
  return { collectedAt, gifts };
}

function readVolume(log, value, fallback) {
  if (isMissing(value)) return fallback;
  // + 0 turns -0 into 0, which is what the stored text reads back as.
  if (typeof value === 'number' && value >= 0 && value <= 1) return value + 0;
  return log.refuse('audio.volume', 'esperado número entre 0 e 1', value, fallback);
}

function readSounds(log, value) {
  if (isMissing(value)) return [];
  if (!Array.isArray(value)) return log.refuse('audio.sounds', 'sons importados esperados como lista', value, []);
  const names = [];
  for (const element of value) {
    if (!isBareFileName(element, SOUND_NAME_PATTERN)) {
      log.refuse('audio.sounds', 'som importado esperado como nome de arquivo', element);
    } else if (!names.includes(element)) {
      names.push(element);
    }
  }
  if (names.length <= MAX_IMPORTED_SOUNDS) return names;
  log.add('audio.sounds', `no máximo ${MAX_IMPORTED_SOUNDS} sons importados; recebido ${names.length}`);
  return names.slice(0, MAX_IMPORTED_SOUNDS);
}

function readAudio(log, value) {
  const raw = recordOrEmpty(value);
  const defaults = defaultConfig().audio;
  return {
    muted: readBoolean(log, 'audio.muted', raw.muted, defaults.muted),
    volume: readVolume(log, raw.volume, defaults.volume),
    sounds: readSounds(log, raw.sounds),
  };
}

function readUpdates(log, value) {
  const channel = recordOrEmpty(value).channel;
  if (isMissing(channel)) return { channel: UPDATE_CHANNELS[0] };
  if (UPDATE_CHANNELS.includes(channel)) return { channel };
  return { channel: log.refuse('updates.channel', 'canal esperado stable ou beta', channel, UPDATE_CHANNELS[0]) };
}

function readStage(log, value) {
  const raw = recordOrEmpty(value);
  const defaults = defaultConfig().stage;
  let scale = defaults.scale;
  if (!isMissing(raw.scale) && STAGE_SCALES.includes(raw.scale)) scale = raw.scale;
  else if (!isMissing(raw.scale))
    log.refuse('stage.scale', `tamanho do palco esperado ${STAGE_SCALES.slice(0, -1).join(', ')} ou ${STAGE_SCALES.at(-1)}`, raw.scale);
  return { cleanCapture: readBoolean(log, 'stage.cleanCapture', raw.cleanCapture, defaults.cleanCapture), scale };
}

/**
 * @param {unknown} raw
 * @returns {{ config: ConfigDocument, issues: IssueRecord[] }}
 */
export function normalizeConfig(raw) {
  if (!isMissing(raw) && !isRecord(raw)) {
    return {
      config: defaultConfig(),
      issues: [{ field: 'config', message: `configuração esperada como objeto; recebido ${describeValue(raw)}` }],
    };
  }
  const log = issueLog();
  const source = migrateVersion(log, raw ?? {});
  const rules = normalizeGiftRules(source.rules);
  log.issues.push(...rules.issues);
  const account = normalizeAccount(source.account);
  log.issues.push(...account.issues);
  // Read in issue order; assembled below in the order the document is written.
  const round = readRound(log, source.round);
  const urns = recordOrEmpty(source.urns);
  const left = readUrn(log, 'left', urns.left);
  const right = readUrn(log, 'right', urns.right);
  const catalog = readCatalog(log, source.catalog);
  const audio = readAudio(log, source.audio);
  const updates = readUpdates(log, source.updates);
  const stage = readStage(log, source.stage);
  return {
    config: {
      version: CONFIG_VERSION,
      account: account.handle,
      round,
      urns: { left, right },
      rules: rules.rules,
      catalog,
      audio,
      updates,
      stage,
    },
    issues: log.issues,
  };
}

function quoteUnreadable(text) {
  if (text.length <= RECOVERED_QUOTE_LENGTH) return text;
  return `${text.slice(0, RECOVERED_QUOTE_LENGTH)}…`;
}

/**
 * @param {unknown} text the stored text, or nothing on a first start
 * @returns {{ config: ConfigDocument, issues: IssueRecord[], recovered: boolean }}
 */
export function parseConfigText(text) {
  // No stored text yet is a first start, not a problem.
  if (isMissing(text) || (typeof text === 'string' && text.trim() === '')) {
    return { config: defaultConfig(), issues: [], recovered: false };
  }
  const stored = typeof text === 'string' ? text : valueText(text);
  let parsed;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return {
      config: defaultConfig(),
      issues: [
        {
          field: 'config',
          message: `arquivo de configuração ilegível; recuperado dos padrões. Conteúdo recebido: ${quoteUnreadable(stored)}`,
        },
      ],
      recovered: true,
    };
  }
  return { ...normalizeConfig(parsed), recovered: false };
}

// The engine's JSON writer already gives exactly the stored form: two-space indentation, escapes only
// for quote, backslash, control characters and lone surrogates, and shortest round-trip numbers.
/**
 * @param {ConfigDocument} config
 * @returns {string}
 */
export function serializeConfig(config) {
  return `${JSON.stringify(config, null, 2)}\n`;
}
