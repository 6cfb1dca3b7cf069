// Gift rules: which gift scores for which machine, and how it is shown.
// Nothing here throws; bad input is repaired field by field and reported.
import { describeValue, valueText } from './valueText.mjs';
/** @import { GiftRule, IssueRecord, Side } from './records.mjs' */

export const VOXA_SIDES = Object.freeze(['left', 'right']);
export const COMBO_MODES = Object.freeze(['batch', 'individual']);
export const ANIMATION_MODES = Object.freeze(['completa', 'rapida', 'destaque', 'sem-mao']);
export const CONFIRM_EFFECTS = Object.freeze(['brilho', 'confete', 'fogos']);
export const SOUND_DEFAULT = 'default';
export const SOUND_SILENT = 'silent';
export const MIN_POINTS_PER_UNIT = 1;
export const MAX_POINTS_PER_UNIT = 1000000;
export const MAX_GIFT_RULES = 200;

/** @type {(id: string, names: string[], voxa: Side) => Readonly<GiftRule>} */
const factoryRule = (id, names, voxa) =>
  Object.freeze({
    id,
    giftId: null,
    names: Object.freeze(names),
    voxa,
    pointsPerUnit: 1,
    enabled: true,
    comboMode: 'batch',
    animation: 'completa',
    effect: 'brilho',
    sound: SOUND_DEFAULT,
    soundVolume: 1,
  });

export const DEFAULT_GIFT_RULES = Object.freeze([
  factoryRule('rose-white', ['rosa branca', 'rose white'], 'left'),
  factoryRule('rose', ['rosa', 'rose'], 'right'),
]);

function foldName(text) {
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/\p{White_Space}+/gu, ' ')
    .replace(/^ | $/g, '')
    .toLowerCase();
}

// Live traffic repeats a few hundred gift names; remembering recent results
// spares the Unicode passes on every gift. Bounded in entries and name length.
const NAME_MEMO_LIMIT = 1024;
const NAME_MEMO_MAX_LENGTH = 128;
const nameMemo = new Map();

/**
 * @param {unknown} value
 * @returns {string}
 */
export function normalizeGiftName(value) {
  const text = valueText(value);
  if (text.length > NAME_MEMO_MAX_LENGTH) return foldName(text);
  let name = nameMemo.get(text);
  if (name === undefined) {
    name = foldName(text);
    if (nameMemo.size >= NAME_MEMO_LIMIT) nameMemo.clear();
    nameMemo.set(text, name);
  }
  return name;
}

// A catalogue id counts when present and not empty text; numbers and text compare as text.
function catalogueId(value) {
  if (value === undefined || value === null || value === '') return null;
  return valueText(value);
}

/**
 * @typedef {{ giftId?: any, name?: any, units?: any }} GiftLookup
 */

/**
 * @param {GiftLookup | null | undefined} gift
 * @param {readonly GiftRule[]} [rules]
 * @returns {{ rule: GiftRule | null, reason: 'gift-id' | 'name' | 'disabled-rule' | 'missing-name' | 'unknown-gift' }}
 */
export function matchGiftRule(gift, rules = DEFAULT_GIFT_RULES) {
  const list = Array.isArray(rules) ? rules : [];
  const decide = (rule, byWhat) => ({ rule, reason: rule.enabled === false ? 'disabled-rule' : byWhat });

  const giftId = catalogueId(gift?.giftId);
  if (giftId !== null) {
    const byId = list.find((rule) => rule && catalogueId(rule.giftId) === giftId);
    if (byId) return decide(byId, 'gift-id');
  }
  const name = normalizeGiftName(gift?.name);
  if (name === '') return { rule: null, reason: 'missing-name' };
  const byName = list.find((rule) => rule && Array.isArray(rule.names) && rule.names.includes(name));
  if (byName) return decide(byName, 'name');
  return { rule: null, reason: 'unknown-gift' };
}

/**
 * @param {GiftLookup | null | undefined} gift
 * @param {readonly GiftRule[]} [rules]
 * @returns {GiftRule | null}
 */
export function resolveGiftRule(gift, rules = DEFAULT_GIFT_RULES) {
  const { rule, reason } = matchGiftRule(gift, rules);
  return reason === 'gift-id' || reason === 'name' ? rule : null;
}

/**
 * @param {GiftLookup | null | undefined} event
 * @param {readonly GiftRule[]} [rules]
 */
export function previewGift(event, rules = DEFAULT_GIFT_RULES) {
  const { rule, reason } = matchGiftRule(event, rules);
  if (rule === null) return { matched: false, reason };
  if (reason === 'disabled-rule') return { matched: false, reason, rule };
  const given = event?.units;
  const units = Number.isInteger(given) && given > 0 ? given : 1;
  return { matched: true, rule, voxa: rule.voxa, units, points: rule.pointsPerUnit * units };
}

/**
 * @param {unknown} value
 * @returns {value is Record<string, any>}
 */
const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isBlank = (value) => value === undefined || value === null || value === '';
const DIGITS = /^[0-9]{1,20}$/;
const SOUND_FILE = /^[A-Za-z0-9_.-]{1,80}$/;

function fallbackRuleId(raw, index) {
  if (raw.giftId) return `rule-gift-${valueText(raw.giftId).trim()}`;
  const firstName = Array.isArray(raw.names) ? raw.names[0] : raw.names;
  const slug = normalizeGiftName(firstName)
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 24);
  return slug ? `rule-${slug}` : `rule-${index}`;
}

// Names are text (or numbers); anything else counts as an empty name.
function cleanNames(value) {
  const list = Array.isArray(value) ? value : [value];
  const names = [];
  for (const item of list) {
    if (typeof item !== 'string' && typeof item !== 'number') continue;
    const name = normalizeGiftName(item);
    if (name && !names.includes(name)) names.push(name);
  }
  return names;
}

const optionMessage = (options) => `opções disponíveis ${options.join(', ')}`;

// Identity fields are reported without the rule's position; every other field names it.
const unindexedPath = (index, field) => `rules[].${field}`;
const indexedPath = (index, field) => `rules[${index}].${field}`;

// One reader per field, in record order, with the path its issue takes: each answers { value } or
// { value, message } when it repaired.
/** @typedef {(v: any, raw: Record<string, any>, index: number) => { value: unknown, message?: string }} FieldReader */
/** @typedef {(index: number, field: string) => string} IssuePath */
/** @type {Array<[keyof GiftRule, IssuePath, FieldReader]>} */
const FIELD_READERS = [
  [
    'id',
    unindexedPath,
    (v, raw, index) => {
      if (isBlank(v)) return { value: fallbackRuleId(raw, index) };
      if (typeof v === 'string' && v.trim()) return { value: v.trim() };
      return { value: fallbackRuleId(raw, index), message: 'id esperado como texto não vazio' };
    },
  ],
  [
    'giftId',
    unindexedPath,
    (v) => {
      if (isBlank(v)) return { value: null };
      const text = typeof v === 'string' || typeof v === 'number' ? String(v).trim() : '';
      if (DIGITS.test(text)) return { value: text };
      return { value: null, message: 'giftId esperado como dígitos' };
    },
  ],
  [
    'names',
    unindexedPath,
    (v) => {
      const names = cleanNames(v);
      if (names.length > 0) return { value: names };
      return { value: [], message: 'nomes esperados como lista não vazia' };
    },
  ],
  ['voxa', indexedPath, (v) => (VOXA_SIDES.includes(v) ? { value: v } : { value: 'right', message: "voxa esperada 'left' ou 'right'" })],
  [
    'pointsPerUnit',
    indexedPath,
    (v) =>
      Number.isInteger(v) && v >= MIN_POINTS_PER_UNIT && v <= MAX_POINTS_PER_UNIT
        ? { value: v }
        : { value: 1, message: `pontos por unidade esperados inteiros entre ${MIN_POINTS_PER_UNIT} e ${MAX_POINTS_PER_UNIT}` },
  ],
  [
    'enabled',
    indexedPath,
    (v) => {
      if (v === undefined) return { value: true };
      if (typeof v === 'boolean') return { value: v };
      return { value: true, message: 'regra ligada/desligada esperada como booleano' };
    },
  ],
  ['comboMode', indexedPath, optionReader(COMBO_MODES)],
  ['animation', indexedPath, optionReader(ANIMATION_MODES)],
  ['effect', indexedPath, optionReader(CONFIRM_EFFECTS)],
  [
    'sound',
    indexedPath,
    (v) => {
      if (v === undefined || v === null) return { value: SOUND_DEFAULT };
      if (typeof v === 'string' && (v === SOUND_DEFAULT || v === SOUND_SILENT || SOUND_FILE.test(v))) return { value: v };
      return { value: SOUND_DEFAULT, message: "som esperado 'default', 'silent' ou nome de arquivo importado" };
    },
  ],
  [
    'soundVolume',
    indexedPath,
    (v) => {
      if (v === undefined || v === null) return { value: 1 };
      if (typeof v === 'number' && v >= 0 && v <= 1) return { value: v };
      return { value: 1, message: 'volume esperado entre 0 e 1' };
    },
  ],
];

function optionReader(options) {
  return (v) => {
    if (v === undefined || v === null) return { value: options[0] };
    if (options.includes(v)) return { value: v };
    return { value: options[0], message: optionMessage(options) };
  };
}

/**
 * @param {unknown} value
 * @param {number} [index]
 * @returns {{ rule: GiftRule, issues: IssueRecord[] }}
 */
export function validateGiftRule(value, index = 0) {
  const raw = isRecord(value) ? value : {};
  /** @type {Record<string, unknown>} */
  const rule = {};
  const issues = [];
  for (const [field, issuePath, read] of FIELD_READERS) {
    const { value: cleaned, message } = read(raw[field], raw, index);
    rule[field] = cleaned;
    if (message !== undefined) {
      issues.push({ field: issuePath(index, field), message: `${message}; recebido ${describeValue(raw[field])}` });
    }
  }
  return { rule: /** @type {GiftRule} */ (rule), issues };
}

function duplicateIssues(rules) {
  const issues = [];
  const idOwners = new Map();
  const nameOwners = new Map();
  rules.forEach((rule, index) => {
    if (rule.giftId !== null) {
      if (idOwners.has(rule.giftId)) {
        issues.push({
          field: indexedPath(index, 'giftId'),
          message: `giftId repetido ${rule.giftId}; já usado em rules[${idOwners.get(rule.giftId)}]`,
        });
      } else {
        idOwners.set(rule.giftId, index);
      }
    }
    for (const name of rule.names) {
      if (nameOwners.has(name)) {
        issues.push({
          field: indexedPath(index, 'names'),
          message: `nome repetido ${JSON.stringify(name)}; já usado em rules[${nameOwners.get(name)}]`,
        });
      } else {
        nameOwners.set(name, index);
      }
    }
  });
  return issues;
}

/**
 * @param {unknown} value
 * @returns {{ rules: GiftRule[], issues: IssueRecord[] }}
 */
export function validateGiftRules(value) {
  const issues = [];
  /** @type {any} */
  let list = value;
  if (!Array.isArray(list)) {
    issues.push({ field: 'rules', message: `regras esperadas como lista; recebido ${describeValue(value)}` });
    list = [];
  }
  if (list.length > MAX_GIFT_RULES) {
    issues.push({ field: 'rules', message: `no máximo ${MAX_GIFT_RULES} regras; recebido ${list.length}` });
    list = list.slice(0, MAX_GIFT_RULES);
  }
  const rules = list.map((raw, index) => {
    const checked = validateGiftRule(raw, index);
    issues.push(...checked.issues);
    return checked.rule;
  });
  issues.push(...duplicateIssues(rules));
  return { rules, issues };
}

/**
 * @param {unknown} value
 * @returns {{ rules: GiftRule[], issues: IssueRecord[] }}
 */
export function normalizeGiftRules(value) {
  if (value === undefined || value === null) {
    return { rules: validateGiftRules(DEFAULT_GIFT_RULES).rules, issues: [] };
  }
  return validateGiftRules(value);
}
