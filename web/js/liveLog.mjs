// The live log: a bounded trail of connection changes, rounds and gifts, with its
// filters, the export text and the reconciliation against the scoreboard.
import { sanitizeDiagnostic } from './liveProtocol.mjs';
/** @import { LiveLog, LogEntry } from './records.mjs' */

export const LOG_LIMIT = 1000;
export const LOG_LEVELS = Object.freeze(['info', 'warn', 'error']);
export const LOG_KINDS = Object.freeze(['session', 'connection', 'round', 'gift', 'error', 'export']);
export const LOG_FIELDS = Object.freeze([
  'status', 'reason', 'points', 'units', 'viewer', 'giftId', 'eventId', 'voxa', 'roomId',
]);
export const LOG_ENTRY_EVENT = 'log:entry';
export const LOG_REQUEST_EVENT = 'log:request';
export const LOG_SNAPSHOT_EVENT = 'log:snapshot';

const SESSION_ID_CHARS = 40;
const FIELD_CHARS = 60;
const ALL = 'all';

const hasValue = (value) => value !== undefined && value !== null && value !== '';

// Every text that reaches the log goes through the sanitiser, so no credential is ever stored.
/**
 * @param {any} raw
 * @param {number} seq
 * @param {number} now
 * @returns {LogEntry}
 */
function cleanEntry(raw, seq, now) {
  const given = raw && typeof raw === 'object' ? raw : {};
  /** @type {LogEntry & Record<string, unknown>} */
  const entry = {
    seq,
    at: Number.isFinite(given.at) ? given.at : now,
    kind: LOG_KINDS.includes(given.kind) ? given.kind : 'session',
    level: LOG_LEVELS.includes(given.level) ? given.level : 'info',
    test: given.test === true,
    sessionId: sanitizeDiagnostic(given.sessionId, { maxLength: SESSION_ID_CHARS }),
    roundStartedAt: Number.isFinite(given.roundStartedAt) ? given.roundStartedAt : null,
    message: sanitizeDiagnostic(given.message),
  };
  for (const field of LOG_FIELDS) {
    const value = given[field];
    if (!hasValue(value)) continue;
    entry[field] = typeof value === 'number' ? value : sanitizeDiagnostic(value, { maxLength: FIELD_CHARS });
  }
  return entry;
}

/**
 * @param {{ limit?: number, clock?: () => number }} [options]
 * @returns {LiveLog}
 */
export function createLiveLog({ limit = LOG_LIMIT, clock = () => Date.now() } = {}) {
  /** @type {LogEntry[]} */
  let list = [];
  let seq = 0;
  return {
    push(raw) {
      seq += 1;
      const entry = cleanEntry(raw, seq, clock());
      list.push(entry);
      if (list.length > limit) list.splice(0, list.length - limit);
      return entry;
    },
    entries: () => list.slice(),
    size: () => list.length,
    clear() {
      list = [];
    },
  };
}

function passes(entry, { mode, level, sessionId }) {
  if (mode === 'live' && entry.test) return false;
  if (mode === 'test' && !entry.test) return false;
  if (level !== ALL && entry.level !== level) return false;
  if (sessionId !== ALL && entry.sessionId !== sessionId) return false;
  return true;
}

/**
 * @typedef {object} LogFilter
 * @property {'all' | 'live' | 'test'} [mode]
 * @property {string} [level] a log level or 'all'
 * @property {string} [sessionId] a session id or 'all'
 */

/**
 * @param {LogEntry[]} entries
 * @param {LogFilter} [filter]
 * @returns {LogEntry[]}
 */
export function selectEntries(entries, { mode = ALL, level = ALL, sessionId = ALL } = {}) {
  return entries.filter((entry) => passes(entry, { mode, level, sessionId }));
}

/**
 * @param {LogEntry[]} entries
 * @returns {string[]} session ids, newest first
 */
export function sessionsOf(entries) {
  const seen = [];
  for (let i = entries.length - 1; i >= 0; i -= 1) {
    const id = entries[i].sessionId;
    if (id && !seen.includes(id)) seen.push(id);
  }
  return seen;
}

const pad2 = (n) => String(n).padStart(2, '0');

function localTime(ms) {
  const d = new Date(ms);
  const date = `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
  return `${date} ${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

/** @param {LogEntry & Record<string, unknown>} entry */
function exportLine(entry) {
  const parts = [
    localTime(entry.at),
    String(entry.level).toUpperCase().padEnd(5, ' '),
    entry.test ? 'TESTE' : 'LIVE ',
    String(entry.kind).padEnd(10, ' '),
  ];
  if (entry.sessionId) parts.push(`sessão=${entry.sessionId}`);
  if (hasValue(entry.status)) parts.push(String(entry.status));
  parts.push(entry.message ?? '');
  const extras = LOG_FIELDS
    .filter((field) => field !== 'status' && hasValue(entry[field]))
    .map((field) => `${field}=${String(entry[field])}`);
  if (extras.length) parts.push(`(${extras.join(', ')})`);
  return parts.join(' ');
}

/**
 * @param {LogEntry[]} entries
 * @param {LogFilter & { now?: number }} [options] the filter is only named in the header
 * @returns {string}
 */
export function exportLog(entries, { now = Date.now(), mode = ALL, level = ALL, sessionId = ALL } = {}) {
  const lines = [
    '# Voxa Plena — registro da live',
    `# exportado em ${new Date(now).toISOString()}`,
    `# ${entries.length} entradas · filtro modo=${mode} nível=${level} sessão=${sessionId}`,
    ...entries.map(exportLine),
  ];
  return `${lines.join('\n')}\n`;
}

/** @type {Set<unknown>} */
const NOT_COUNTED = new Set(['ignored', 'duplicate']);

// Every accepted gift of the current round must be on the scoreboard, and nothing else.
/**
 * @param {LogEntry[]} entries
 * @param {{ mode?: 'live' | 'test', total?: number, roundStartedAt?: number | null }} [scoreboard]
 * @returns {{ points: number, units: number, total: number, matches: boolean, gifts: number }}
 */
export function reconcileScore(entries, { mode = 'live', total = 0, roundStartedAt = null } = {}) {
  const wantTest = mode === 'test';
  const sameRound = (entry) => roundStartedAt == null || roundStartedAt === 0
    || entry.roundStartedAt === roundStartedAt;
  let points = 0;
  let units = 0;
  let gifts = 0;
  for (const entry of entries) {
    if (entry.kind !== 'gift' || Boolean(entry.test) !== wantTest) continue;
    if (NOT_COUNTED.has(entry.status) || !sameRound(entry)) continue;
    points += Number(entry.points) || 0;
    units += Number(entry.units) || 0;
    gifts += 1;
  }
  return { points, units, total, matches: points === total, gifts };
}
