// The live log: a bounded trail of connection changes, rounds and gifts, with its
// filters, the export text and the reconciliation against the scoreboard.
import { sanitizeDiagnostic } from './liveProtocol.mjs';
/** @import { LiveLog, LogEntry } from './records.mjs' */

export const LOG_LIMIT = 1000;
export const LOG_LEVELS = Object.freeze(['info', 'warn', 'error']);
export const LOG_KINDS = Object.freeze(['session', 'connection', 'round', 'gift', 'error', 'export']);
// Round entries add the round's number, both scores and the winner's vote number to the common members.
export const LOG_FIELDS = Object.freeze([
  'status',
  'reason',
  'points',
  'units',
  'viewer',
  'giftId',
  'eventId',
  'voxa',
  'roomId',
  'round',
  'left',
  'right',
  'winner',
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
export function normalizeLogEntry(raw, seq, now) {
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

// Refusals of one reason within this window become one entry whose message ends in "× <count>".
export const REPEAT_WINDOW_MS = 1000;
// Rounds whose running totals, and reasons whose open summaries, are kept beside the capped list.
const ROUND_TOTALS_KEPT = 64;
const OPEN_SUMMARIES_KEPT = 64;
/** @type {Set<unknown>} */
const REFUSED = new Set(['ignored', 'duplicate']);
const REPEAT_SUFFIX = / × \d+$/;

const isRefusal = (entry) => entry.kind === 'gift' && REFUSED.has(entry.status);
const refusalKey = (entry) => JSON.stringify([entry.test, entry.sessionId, entry.roundStartedAt, entry.status, entry.reason ?? '']);
const roundKey = (test, roundStartedAt) => `${test ? 'test' : 'live'}:${roundStartedAt}`;
const repeatOf = (raw) => (Number.isInteger(raw?.repeat) && raw.repeat > 1 ? raw.repeat : 1);

// Folds a refusal into the open summary of its reason, or answers null when it starts a new one.
// A summary that comes back with its own time (the panel's mirror) carries its whole count.
function foldRefusal(open, entry, raw) {
  if (!open || entry.at < open.entry.at || entry.at - open.entry.at >= REPEAT_WINDOW_MS) return null;
  const given = repeatOf(raw);
  const count = given > 1 && entry.at === open.entry.at ? Math.max(open.entry.repeat ?? 1, given) : (open.entry.repeat ?? 1) + given;
  open.entry.repeat = count;
  open.entry.message = `${open.base} × ${count}`;
  return open.entry;
}

// Per round, the sums that reconciliation needs, kept however many entries the list drops.
function createRoundTotals() {
  const totals = new Map();
  return {
    add(entry) {
      if (entry.kind !== 'gift' || isRefusal(entry)) return;
      const key = roundKey(entry.test, entry.roundStartedAt);
      const sums = totals.get(key) ?? { points: 0, units: 0, gifts: 0 };
      sums.points += Number(entry.points) || 0;
      sums.units += Number(entry.units) || 0;
      sums.gifts += 1;
      totals.delete(key);
      totals.set(key, sums);
      if (totals.size > ROUND_TOTALS_KEPT) totals.delete(totals.keys().next().value);
    },
    of: (test, roundStartedAt) => ({ ...(totals.get(roundKey(test, roundStartedAt)) ?? { points: 0, units: 0, gifts: 0 }) }),
    clear: () => totals.clear(),
  };
}

/**
 * @param {{ limit?: number, clock?: () => number }} [options]
 * @returns {LiveLog}
 */
export function createLiveLog({ limit = LOG_LIMIT, clock = () => Date.now() } = {}) {
  /** @type {LogEntry[]} */
  let list = [];
  let seq = 0;
  const openRefusals = new Map();
  const totals = createRoundTotals();
  const inList = (entry) => list.length > 0 && entry.seq >= list[0].seq;

  function pushRefusal(entry, raw) {
    const key = refusalKey(entry);
    const open = openRefusals.get(key);
    const folded = foldRefusal(open && inList(open.entry) ? open : null, entry, raw);
    if (folded) return folded;
    const count = repeatOf(raw);
    const base = entry.message.replace(REPEAT_SUFFIX, '');
    if (count > 1) entry.repeat = count;
    openRefusals.delete(key);
    openRefusals.set(key, { entry, base });
    if (openRefusals.size > OPEN_SUMMARIES_KEPT) openRefusals.delete(openRefusals.keys().next().value);
    return null;
  }

  return {
    push(raw) {
      const entry = normalizeLogEntry(raw, seq + 1, clock());
      if (isRefusal(entry)) {
        const folded = pushRefusal(entry, raw);
        if (folded) return folded;
      }
      seq += 1;
      totals.add(entry);
      list.push(entry);
      if (list.length > limit) list.splice(0, list.length - limit);
      return entry;
    },
    entries: () => list.slice(),
    size: () => list.length,
    // Sums of the counted gift entries of one round, from the first entry on.
    roundTotals: ({ test = false, roundStartedAt = null } = {}) => totals.of(test, roundStartedAt),
    clear() {
      list = [];
      openRefusals.clear();
      totals.clear();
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
  const extras = LOG_FIELDS.filter((field) => field !== 'status' && hasValue(entry[field])).map(
    (field) => `${field}=${String(entry[field])}`,
  );
  if (extras.length) parts.push(`(${extras.join(', ')})`);
  return parts.join(' ');
}

// How a round ended, as its end entry and the export's round header tell it.
const ENDING_NOTES = Object.freeze({
  time: 'tempo esgotado',
  operator: 'encerrada pelo operador',
  yielded: 'encerrada para a rodada de live',
  account: 'encerrada: outra conta conectada',
  closed: 'encerrada',
});

/**
 * The result of an ended round: who won, a tie, no votes, or that a new round took its place.
 * @param {{ left?: unknown, right?: unknown, winner?: unknown, reason?: unknown }} ended
 * @returns {string}
 */
export function roundResultText({ left, right, winner, reason }) {
  if (reason === 'replaced') return 'substituída por nova rodada';
  const l = Number(left) || 0;
  const r = Number(right) || 0;
  if (l + r === 0) return 'sem votos';
  if (l === r) return 'empate';
  return `${hasValue(winner) ? winner : l > r ? 'esquerda' : 'direita'} venceu`;
}

/**
 * "<left> × <right> · <result>", then how it ended unless the result already says it.
 * @param {{ left?: unknown, right?: unknown, winner?: unknown, reason?: unknown }} ended
 * @param {{ withTime?: boolean }} [options] whether a round that ran its full time says so
 */
export function roundEndText(ended, { withTime = true } = {}) {
  const parts = [`${Number(ended.left) || 0} × ${Number(ended.right) || 0}`, roundResultText(ended)];
  const note = ENDING_NOTES[String(ended.reason)];
  if (note && (withTime || ended.reason !== 'time')) parts.push(note);
  return parts.join(' · ');
}

const isRoundStart = (entry) => entry.kind === 'round' && entry.status === 'started';
const isRoundEnd = (entry) => entry.kind === 'round' && entry.status === 'ended';

/**
 * @typedef {{ start: LogEntry | null, end: LogEntry | null }} RoundGroup
 */

// Every entry of the trail between a round's start entry and its end entry belongs to that round.
/**
 * @param {LogEntry[]} trail
 * @returns {Map<LogEntry, RoundGroup>}
 */
function roundGroups(trail) {
  const groupOf = new Map();
  /** @type {RoundGroup | null} */
  let open = null;
  for (const entry of trail) {
    if (isRoundStart(entry)) {
      open = { start: entry, end: null };
    } else if (isRoundEnd(entry)) {
      const same = open?.start?.roundStartedAt === entry.roundStartedAt && open?.start?.test === entry.test;
      /** @type {RoundGroup} */
      const group = open && same ? open : { start: null, end: null };
      group.end = entry;
      groupOf.set(entry, group);
      open = null;
      continue;
    }
    if (open) groupOf.set(entry, open);
  }
  return groupOf;
}

const clockTime = (ms) => localTime(ms).slice(11);

/**
 * "Rodada 3 · live · 19:02:11–19:09:11 · 638 × 733 · 13 venceu"
 * @param {RoundGroup} group
 * @param {number} ordinal the group's place in the export, for a round that carries no number
 */
function roundHeader({ start, end }, ordinal) {
  const first = /** @type {LogEntry & Record<string, unknown>} */ (start ?? end);
  const number = hasValue(first.round) ? first.round : ordinal;
  const startedAt = Number.isFinite(first.roundStartedAt) && first.roundStartedAt ? first.roundStartedAt : first.at;
  const head = `Rodada ${number} · ${first.test ? 'teste' : 'live'} · ${clockTime(startedAt)}–`;
  if (!end) return `${head}… · em andamento`;
  return `${head}${clockTime(end.at)} · ${roundEndText(end, { withTime: false })}`;
}

/**
 * The export text. When the trail holds rounds, the entries are grouped under one header line per
 * round; `trail` is the whole unfiltered trail, whose round entries place filtered entries in their round.
 * @param {LogEntry[]} entries
 * @param {LogFilter & { now?: number, trail?: LogEntry[] }} [options] the filter is only named in the header
 * @returns {string}
 */
export function exportLog(entries, { now = Date.now(), mode = ALL, level = ALL, sessionId = ALL, trail = entries } = {}) {
  const lines = [
    '# Voxa Plena — registro da live',
    `# exportado em ${new Date(now).toISOString()}`,
    `# ${entries.length} entradas · filtro modo=${mode} nível=${level} sessão=${sessionId}`,
  ];
  const groupOf = roundGroups(trail);
  const grouped = groupOf.size > 0;
  const ordinals = new Map();
  /** @type {RoundGroup | null | undefined} */
  let current;
  for (const entry of entries) {
    const group = groupOf.get(entry) ?? null;
    if (grouped && group !== current) {
      current = group;
      if (group && !ordinals.has(group)) ordinals.set(group, ordinals.size + 1);
      lines.push('', group ? roundHeader(group, ordinals.get(group)) : 'Fora de rodada');
    }
    lines.push(exportLine(entry));
  }
  return `${lines.join('\n')}\n`;
}

// Every accepted gift of the current round is either on the scoreboard or still queued to be
// credited, and nothing else is. `queued` is reported only by callers that give it.
function reconciliation({ points, units, gifts }, total, queued) {
  if (!Number.isFinite(queued)) return { points, units, total, matches: points === total, gifts };
  return { points, units, total, queued, matches: points === total + queued, gifts };
}

/**
 * @param {LogEntry[]} entries
 * @param {{ mode?: 'live' | 'test', total?: number, queued?: number, roundStartedAt?: number | null }} [scoreboard]
 * @returns {{ points: number, units: number, total: number, queued?: number, matches: boolean, gifts: number }}
 */
export function reconcileScore(entries, { mode = 'live', total = 0, queued, roundStartedAt = null } = {}) {
  const wantTest = mode === 'test';
  const sameRound = (entry) => roundStartedAt == null || roundStartedAt === 0 || entry.roundStartedAt === roundStartedAt;
  const sums = { points: 0, units: 0, gifts: 0 };
  for (const entry of entries) {
    if (entry.kind !== 'gift' || Boolean(entry.test) !== wantTest) continue;
    if (REFUSED.has(entry.status) || !sameRound(entry)) continue;
    sums.points += Number(entry.points) || 0;
    sums.units += Number(entry.units) || 0;
    sums.gifts += 1;
  }
  return reconciliation(sums, total, queued);
}

// The same check over the log's running totals, right however many entries the list dropped.
/**
 * @param {LiveLog} log
 * @param {{ mode?: 'live' | 'test', total?: number, queued?: number, roundStartedAt?: number | null }} [scoreboard]
 */
export function reconcileRound(log, { mode = 'live', total = 0, queued, roundStartedAt = null } = {}) {
  if (roundStartedAt == null || roundStartedAt === 0) return reconcileScore(log.entries(), { mode, total, queued });
  return reconciliation(log.roundTotals({ test: mode === 'test', roundStartedAt }), total, queued);
}
