// The gift catalogue as last collected from the live platform. It only grows, so a saved rule that
// names a retired gift stays readable.
import { normalizeGiftName } from './giftRules.mjs';
import { describeValue, valueText } from './valueText.mjs';
/** @import { CatalogGift, GiftRule, IssueRecord } from './records.mjs' */

export const MAX_CATALOG_GIFTS = 500;
export const MAX_GIFT_NAME_LENGTH = 80;
export const CATALOG_STALE_MS = 604800000;

const MAX_IMAGE_URL_LENGTH = 300;
const GIFT_ID = /^[0-9]{1,20}$/;
const DECIMAL_DIGITS = /^[0-9]+$/;
const WEB_ADDRESS = /^https?:\/\//;
const ISSUE_FIELD = 'catalog.gifts';

const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

// Only plain values have a meaningful text form; a list or record would print as "[object Object]".
function plainText(value) {
  const type = typeof value;
  if (type === 'string') return value;
  if (type === 'number' || type === 'bigint' || type === 'boolean') return String(value);
  return null;
}

function readGiftId(raw) {
  for (const key of ['giftId', 'gift_id', 'id']) {
    const text = plainText(raw[key]);
    if (text === null || text === '') continue;
    const trimmed = text.trim();
    if (GIFT_ID.test(trimmed)) return trimmed;
  }
  return null;
}

function readName(raw) {
  for (const key of ['name', 'giftName', 'gift_name']) {
    const text = plainText(raw[key]);
    if (text === null) continue;
    const trimmed = text.trim();
    if (trimmed !== '') return trimmed.slice(0, MAX_GIFT_NAME_LENGTH);
  }
  return null;
}

const firstOf = (list) => (Array.isArray(list) ? list[0] : undefined);

function readImageUrl(raw) {
  const image = isRecord(raw.image) ? raw.image : {};
  for (const candidate of [raw.imageUrl, raw.image_url, firstOf(image.url_list), firstOf(image.urls)]) {
    if (typeof candidate !== 'string') continue;
    const trimmed = candidate.trim();
    if (WEB_ADDRESS.test(trimmed)) return trimmed.slice(0, MAX_IMAGE_URL_LENGTH);
  }
  return null;
}

// A price is kept only when the source gives one; nothing is ever invented.
function readDiamonds(raw) {
  for (const candidate of [raw.diamonds, raw.diamond_count, raw.diamondCount]) {
    if (Number.isInteger(candidate) && candidate >= 0) return candidate + 0;
    if (typeof candidate === 'string' && DECIMAL_DIGITS.test(candidate)) return Number(candidate);
  }
  return null;
}

/**
 * @param {unknown} raw
 * @returns {CatalogGift | null}
 */
export function normalizeCatalogGift(raw) {
  if (!isRecord(raw)) return null;
  const giftId = readGiftId(raw);
  const name = readName(raw);
  if (giftId === null || name === null) return null;
  return { giftId, name, imageUrl: readImageUrl(raw), diamonds: readDiamonds(raw) };
}

// Entries whose id was seen before replace the earlier one where it stands; new ids go to the end.
function mergeById(lists) {
  const merged = [];
  const positions = new Map();
  for (const list of lists) {
    for (const entry of list) {
      if (positions.has(entry.giftId)) {
        merged[positions.get(entry.giftId)] = entry;
      } else {
        positions.set(entry.giftId, merged.length);
        merged.push(entry);
      }
    }
  }
  return merged;
}

/**
 * @param {any} raw gifts as the platform or the stored document lists them
 * @param {{ collectedAt?: number | null, current?: unknown[] }} [options]
 * @returns {{ gifts: CatalogGift[], collectedAt: number | null, issues: IssueRecord[] }}
 */
export function normalizeCatalog(raw, { collectedAt = null, current = [] } = {}) {
  const issues = [];
  const issue = (message) => issues.push({ field: ISSUE_FIELD, message });
  let list = raw === undefined ? [] : raw;
  if (!Array.isArray(list)) {
    issue(`catálogo esperado como lista; recebido ${describeValue(raw)}`);
    list = [];
  }
  if (list.length > MAX_CATALOG_GIFTS) {
    issue(`catálogo guarda no máximo ${MAX_CATALOG_GIFTS} presentes; ${list.length} foram enviados`);
    list = list.slice(0, MAX_CATALOG_GIFTS);
  }
  const offered = [];
  for (const element of list) {
    const entry = normalizeCatalogGift(element);
    if (entry) offered.push(entry);
    else issue(`presente do catálogo sem id ou nome; recebido ${describeValue(element)}`);
  }
  // Stored entries are trusted but copied, so the result never shares records with the caller.
  const stored = (Array.isArray(current) ? current : []).map(normalizeCatalogGift).filter(Boolean);
  const gifts = mergeById([stored, offered]).slice(0, MAX_CATALOG_GIFTS);
  return { gifts, collectedAt: collectedAt ?? null, issues };
}

const collator = new Intl.Collator();

function searchRank(entry, idForm, nameForm) {
  const id = String(entry.giftId);
  if (id === idForm) return 1;
  if (id.startsWith(idForm)) return 2;
  const name = normalizeGiftName(entry.name);
  if (name === nameForm) return 3;
  if (name.startsWith(nameForm)) return 4;
  if (name.includes(nameForm)) return 5;
  return 0;
}

/**
 * @param {CatalogGift[]} gifts
 * @param {unknown} query a name, an id or "#" and an id
 * @param {{ limit?: number }} [options]
 * @returns {CatalogGift[]}
 */
export function searchGifts(gifts, query, { limit = 20 } = {}) {
  const list = Array.isArray(gifts) ? gifts : [];
  const term = valueText(query).trim();
  // An empty box still shows the catalogue, never an empty list.
  if (term === '') return list.slice(0, limit);
  const idForm = term.startsWith('#') ? term.slice(1) : term;
  const nameForm = normalizeGiftName(term);
  return list
    .map((entry) => ({ entry, rank: searchRank(entry, idForm, nameForm) }))
    .filter(({ rank }) => rank > 0)
    .sort((a, b) => a.rank - b.rank || collator.compare(String(a.entry.name), String(b.entry.name)))
    .slice(0, limit)
    .map(({ entry }) => entry);
}

const hasText = (value) => valueText(value) !== '';

/**
 * @param {CatalogGift[]} gifts
 * @param {Pick<GiftRule, 'giftId' | 'names'> | null | undefined} rule
 * @returns {'sem-regra' | 'no-catalogo' | 'fora-do-catalogo' | 'sem-identificacao'}
 */
export function catalogStatus(gifts, rule) {
  if (!rule) return 'sem-regra';
  const list = Array.isArray(gifts) ? gifts : [];
  if (hasText(rule.giftId)) {
    const id = String(rule.giftId);
    if (list.some((entry) => String(entry.giftId) === id)) return 'no-catalogo';
    return 'fora-do-catalogo';
  }
  const names = Array.isArray(rule.names) ? rule.names : [];
  return names.some(hasText) ? 'fora-do-catalogo' : 'sem-identificacao';
}

/**
 * @param {{ collectedAt?: number | null } | null | undefined} catalog
 * @param {number} [now]
 * @returns {{ collectedAt: number | null, ageMs: number | null, stale: boolean }}
 */
export function catalogFreshness(catalog, now = Date.now()) {
  const collectedAt = catalog?.collectedAt;
  if (typeof collectedAt !== 'number' || !Number.isFinite(collectedAt) || collectedAt === 0) {
    return { collectedAt: null, ageMs: null, stale: true };
  }
  const ageMs = Math.max(0, now - collectedAt);
  return { collectedAt, ageMs, stale: ageMs > CATALOG_STALE_MS };
}
