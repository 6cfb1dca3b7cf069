// The session's ledger kept by the host: the stage hands it every entry, test and live, in small
// batches, and the panel reads it back to export the whole session, beyond the bounded log the windows keep.
import { normalizeLogEntry } from './liveLog.mjs';
import { runAfter } from './timer.mjs';
import { failureText } from './valueText.mjs';
/** @import { LogEntry } from './records.mjs' */

export const LEDGER_INTERVAL_MS = 250;
export const LEDGER_BATCH = 500; // the host refuses larger batches
export const EXPORT_PART_BYTES = 4194304; // the host's largest export text
// Entries waiting while the host refuses to write; beyond this the oldest go first.
const PENDING_KEPT = 50000;

// A live entry as the ledger holds it: the log's cleaned form, without the window's own numbering.
function ledgerEntry(raw, now) {
  const { seq: _seq, ...entry } = normalizeLogEntry(raw, 0, now);
  return entry;
}

/**
 * One batch in flight at a time, at most one send per interval; a refused batch stays queued and is
 * tried again, and `onFailure` hears of the first refusal after a success.
 * @param {{ invoke: (command: string, args: object) => Promise<unknown>, clock?: () => number,
 *   schedule?: (run: () => void, ms: number) => () => void, intervalMs?: number, onFailure?: (text: string) => void }} ports
 */
export function createLedgerWriter({
  invoke,
  clock = () => Date.now(),
  schedule = runAfter,
  intervalMs = LEDGER_INTERVAL_MS,
  onFailure = () => {},
}) {
  /** @type {object[]} */
  let pending = [];
  let armed = false;
  let sending = false;
  let failing = false;

  function arm() {
    if (armed || sending || pending.length === 0) return;
    armed = true;
    schedule(send, intervalMs);
  }

  async function send() {
    armed = false;
    if (sending || pending.length === 0) return;
    const batch = pending.slice(0, LEDGER_BATCH);
    sending = true;
    try {
      await invoke('ledger_append', { entries: batch });
      pending = pending.slice(batch.length);
      failing = false;
    } catch (failure) {
      if (!failing) onFailure(failureText(failure));
      failing = true;
    } finally {
      sending = false;
      arm();
    }
  }

  return {
    add(raw) {
      pending.push(ledgerEntry(raw, clock()));
      if (pending.length > PENDING_KEPT) pending.splice(0, pending.length - PENDING_KEPT);
      arm();
    },
    flush: send,
    pending: () => pending.length,
  };
}

/**
 * Every entry of the session's ledger, page after page.
 * @param {(command: string, args: object) => Promise<any>} invoke
 * @returns {Promise<LogEntry[]>}
 */
export async function readLedger(invoke) {
  const entries = [];
  let from = 0;
  for (;;) {
    const page = await invoke('ledger_read', { from });
    for (const entry of page?.entries ?? []) entries.push(entry);
    if (page?.done !== false || page.next === from) return entries;
    from = page.next;
  }
}

/**
 * The whole session: the ledger's entries, then those of the window's log too recent to have reached
 * it yet. A round's end entry carries the time the round ended, so the ledger is not in time order.
 * @param {LogEntry[]} ledger
 * @param {LogEntry[]} memory
 * @returns {LogEntry[]}
 */
export function sessionTrail(ledger, memory) {
  let written = -Infinity;
  for (const entry of ledger) if (entry.at > written) written = entry.at;
  return [...ledger, ...memory.filter((entry) => entry.at > written)];
}

/**
 * The text cut at line ends into parts of at most `maxBytes` bytes of UTF-8 each.
 * @param {string} text
 * @param {number} [maxBytes]
 * @returns {string[]}
 */
export function exportParts(text, maxBytes = EXPORT_PART_BYTES) {
  const encoder = new TextEncoder();
  const parts = [];
  let part = '';
  let size = 0;
  for (const line of text.split(/(?<=\n)/)) {
    const bytes = encoder.encode(line).length;
    if (size > 0 && size + bytes > maxBytes) {
      parts.push(part);
      part = '';
      size = 0;
    }
    part += line;
    size += bytes;
  }
  if (part !== '') parts.push(part);
  return parts;
}

/**
 * Saves the text under `name` in as many parts as it needs, answering the host's path of the file.
 * @param {(command: string, args: object) => Promise<any>} invoke
 * @param {string} name
 * @param {string} text
 * @returns {Promise<string>}
 */
export async function saveExport(invoke, name, text) {
  const [first, ...rest] = exportParts(text);
  let path = await invoke('export_save', { name, contents: first });
  for (const contents of rest) path = await invoke('export_append', { name, contents });
  return path;
}
