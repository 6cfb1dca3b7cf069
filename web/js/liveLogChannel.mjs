// The log channel between windows: the stage publishes every entry and answers requests
// for the whole trail; the panel keeps a mirror of it.
import { LOG_ENTRY_EVENT, LOG_REQUEST_EVENT, LOG_SNAPSHOT_EVENT } from './liveLog.mjs';
import { runAfter } from './timer.mjs';

// The publisher's extra members (the stage's reconciliation) without the entries, at most once per
// interval while entries flow, so the panel's figures follow the live without asking for the trail.
export const LOG_EXTRA_EVENT = 'log:extra';
export const EXTRA_INTERVAL_MS = 1000;

/** @import { EmitEvent, ListenEvent, LiveLog, LogEntry } from './records.mjs' */

// Broadcasts never break the caller: a failed emit only loses the broadcast.
/**
 * @param {EmitEvent | undefined} emit
 * @param {string} name
 * @param {unknown} payload
 */
function safeEmit(emit, name, payload) {
  if (typeof emit !== 'function') return;
  try {
    const sent = /** @type {any} */ (emit(name, payload));
    if (sent && typeof sent.catch === 'function') sent.catch(() => {});
  } catch {
    // the entry is already in the local log
  }
}

// Subscribes and hands back a stop function that works even before the subscription exists.
/**
 * @param {ListenEvent | undefined} listen
 * @param {string} name
 * @param {(event: { payload?: any }) => void} handler
 * @returns {() => void}
 */
function subscribe(listen, name, handler) {
  if (typeof listen !== 'function') return () => {};
  let stopped = false;
  /** @type {(() => void) | null} */
  let unlisten = null;
  let pending;
  try {
    pending = Promise.resolve(listen(name, handler));
  } catch (err) {
    pending = Promise.reject(err);
  }
  pending
    .then((off) => {
      if (typeof off !== 'function') return;
      if (stopped) off();
      else unlisten = off;
    })
    .catch(() => {});
  return () => {
    stopped = true;
    if (unlisten) {
      const off = unlisten;
      unlisten = null;
      off();
    }
  };
}

/**
 * @param {{ log: LiveLog, emit?: EmitEvent, listen?: ListenEvent, snapshotExtra?: () => object,
 *   schedule?: (run: () => void, ms: number) => () => void }} ports
 * @returns {{ publish: (entry: object) => LogEntry, stop: () => void }}
 */
export function createLogPublisher({ log, emit, listen, snapshotExtra = () => ({}), schedule = runAfter }) {
  let answering = true;
  /** @type {(() => void) | null} */
  let cancelExtra = null;
  const sendSnapshot = () => safeEmit(emit, LOG_SNAPSHOT_EVENT, { entries: log.entries(), ...snapshotExtra() });
  const stopRequests = subscribe(listen, LOG_REQUEST_EVENT, () => {
    if (answering) sendSnapshot();
  });
  function sendExtraSoon() {
    if (cancelExtra || !answering || typeof emit !== 'function') return;
    cancelExtra = schedule(() => {
      cancelExtra = null;
      if (answering) safeEmit(emit, LOG_EXTRA_EVENT, snapshotExtra());
    }, EXTRA_INTERVAL_MS);
  }
  // Both windows load at once: a panel that asked before this window listened still gets the trail.
  sendSnapshot();
  return {
    publish(entry) {
      const cleaned = log.push(entry);
      safeEmit(emit, LOG_ENTRY_EVENT, cleaned);
      sendExtraSoon();
      return cleaned;
    },
    stop() {
      answering = false;
      cancelExtra?.();
      cancelExtra = null;
      stopRequests();
    },
  };
}

function snapshotEntries(payload) {
  if (Array.isArray(payload)) return payload;
  return Array.isArray(payload?.entries) ? payload.entries : [];
}

/**
 * @param {{ log: LiveLog, emit?: EmitEvent, listen?: ListenEvent, onSnapshot?: (snapshot: any) => void,
 *   onExtra?: (extra: any) => void }} ports
 * @returns {{ refresh: () => void, stop: () => void }}
 */
export function createLogMirror({ log, emit, listen, onSnapshot = () => {}, onExtra = () => {} }) {
  let active = true;
  const stopEntries = subscribe(listen, LOG_ENTRY_EVENT, (event) => {
    if (!active) return;
    const entry = log.push(event?.payload ?? {});
    onSnapshot({ appended: true, entry });
  });
  const stopSnapshots = subscribe(listen, LOG_SNAPSHOT_EVENT, (event) => {
    if (!active) return;
    const payload = event?.payload;
    log.clear();
    for (const entry of snapshotEntries(payload)) log.push(entry);
    // A bare list carries no extra members, but the log it replaced still needs repainting.
    onSnapshot(Array.isArray(payload) ? {} : (payload ?? {}));
  });
  const stopExtras = subscribe(listen, LOG_EXTRA_EVENT, (event) => {
    if (active && event?.payload && typeof event.payload === 'object') onExtra(event.payload);
  });
  const request = () => safeEmit(emit, LOG_REQUEST_EVENT, null);
  request();
  return {
    refresh: request,
    stop() {
      active = false;
      stopEntries();
      stopSnapshots();
      stopExtras();
    },
  };
}
