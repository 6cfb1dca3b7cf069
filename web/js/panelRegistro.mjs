// Log tab: a mirror of the live log the stage window keeps, filtered, reconciled with the scoreboard
// and exported through the host. It only reads what the stage publishes and never touches the round.
import { domNode, replaceChildren, elementsById } from './domNode.mjs';
import { createLiveLog, exportLog, selectEntries, sessionsOf } from './liveLog.mjs';
import { createLogMirror } from './liveLogChannel.mjs';
import { readLedger, saveExport, sessionTrail } from './liveLedger.mjs';
import { createFrameThrottle } from './frameThrottle.mjs';
import { failureText } from './valueText.mjs';

export const MAX_RENDERED = 300;
// Appended rows reach the list together, at most this often.
const PAINT_INTERVAL_MS = 500;
const ALL = 'all';
const WAITING = 'Conferência do placar aparece quando a janela do jogo publica o registro.';

const pad2 = (n) => String(n).padStart(2, '0');
const present = (value) => value !== undefined && value !== null && value !== '';

export function logTime(at) {
  const d = new Date(at);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

// registro-YYYYMMDD-HHMM.txt from the local date and time of the export.
export function exportFileName(date) {
  const day = `${date.getFullYear()}${pad2(date.getMonth() + 1)}${pad2(date.getDate())}`;
  return `registro-${day}-${pad2(date.getHours())}${pad2(date.getMinutes())}.txt`;
}

export function detailText(entry) {
  const parts = [];
  if (present(entry.message)) parts.push(String(entry.message));
  if (present(entry.viewer)) parts.push(`@${String(entry.viewer).replace(/^@+/, '')}`);
  if (present(entry.units) && Number(entry.units) !== 0) parts.push(`${entry.units} un.`);
  if (present(entry.points) && Number(entry.points) !== 0) parts.push(`+${entry.points} pts`);
  if (present(entry.voxa)) parts.push(entry.voxa === 'left' ? 'voxa esquerda' : 'voxa direita');
  if (present(entry.giftId)) parts.push(`gift ${entry.giftId}`);
  if (present(entry.sessionId)) parts.push(`sessão ${entry.sessionId}`);
  return parts.join(' · ');
}

export function reconcileText(record) {
  if (!record) return WAITING;
  const verdict = record.matches === true ? 'confere' : 'divergência';
  // Points still waiting for their animation are counted in the log but not yet on the board.
  const queued = Number.isFinite(record.queued) && record.queued > 0 ? ` + ${record.queued} na fila` : '';
  return `Conferência do placar: ${record.points} pts no registro × ${record.total} no placar${queued} · ${verdict} (${record.gifts} presentes na rodada atual)`;
}

// The rows shown: the entries that pass the filters, the last ones up to the cap, newest first.
export function shownEntries(entries, filters, cap = MAX_RENDERED) {
  return selectEntries(entries, filters).slice(-cap).reverse();
}

// The row speaks Portuguese; the export keeps the codes.
const KIND_TEXTS = Object.freeze({
  session: 'sessão',
  connection: 'conexão',
  round: 'rodada',
  gift: 'presente',
  error: 'erro',
  export: 'exportação',
});
const LEVEL_TEXTS = Object.freeze({ info: 'INFO', warn: 'AVISO', error: 'ERRO' });

export const kindText = (kind) => (Object.hasOwn(KIND_TEXTS, kind) ? KIND_TEXTS[kind] : 'outro');
export const levelText = (level) => (Object.hasOwn(LEVEL_TEXTS, level) ? LEVEL_TEXTS[level] : 'INFO');

function logRow(entry) {
  return domNode(
    'li',
    { class: `log-row ${entry.level}` },
    domNode('span', { class: 'log-time' }, logTime(entry.at)),
    domNode('span', { class: 'log-level' }, levelText(entry.level)),
    domNode('span', { class: 'log-kind' }, kindText(entry.kind)),
    domNode('span', { class: 'log-mode' }, entry.test ? 'TESTE' : 'LIVE'),
    domNode('span', { class: 'log-message' }, detailText(entry)),
  );
}

function controls() {
  return elementsById({
    mode: 'log-mode',
    level: 'log-level',
    session: 'log-session',
    refresh: 'log-refresh',
    exporter: 'log-export',
    reconcile: 'log-reconcile',
    note: 'log-unavailable',
    list: 'log-list',
  });
}

/**
 * @param {object} options
 * @param {import('./records.mjs').HostIpc | null} [options.ipc]
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 * @param {() => Date} [options.now]
 */
export function mountRegistro({ ipc = null, shell, now = () => new Date() }) {
  const ui = controls();
  const log = createLiveLog();
  /** @type {ReturnType<typeof import('./liveLog.mjs').reconcileRound> | null} */
  let reconcile = null;
  // The row shown for each entry: a summary of repeated refusals comes back as the same entry with a
  // new count, and replaces its row instead of adding one.
  const rows = new WeakMap();
  const rowOf = (entry) => {
    const row = logRow(entry);
    rows.set(entry, row);
    return row;
  };

  const filters = () => ({ mode: ui.mode.value, level: ui.level.value, sessionId: ui.session.value });

  function renderSessions(entries) {
    const previous = ui.session.value;
    const sessions = sessionsOf(entries);
    replaceChildren(
      ui.session,
      domNode('option', { value: ALL }, 'todas as sessões'),
      ...sessions.map((id) => domNode('option', { value: id }, id)),
    );
    ui.session.value = sessions.includes(previous) ? previous : ALL;
  }

  function render() {
    appended.clear();
    throttle.cancel();
    const entries = log.entries();
    renderSessions(entries);
    replaceChildren(ui.list, ...shownEntries(entries, filters()).map(rowOf));
    paintReconcile();
  }

  function paintReconcile() {
    ui.reconcile.textContent = reconcileText(reconcile);
    ui.reconcile.classList.toggle('ok', reconcile?.matches === true);
    ui.reconcile.classList.toggle('error', reconcile !== null && reconcile.matches !== true);
  }

  // A session that appears, or leaves with the oldest entries, changes the session select.
  function sessionsChanged() {
    const listed = [...ui.session.options].slice(1).map((option) => option.value);
    const sessions = sessionsOf(log.entries());
    return sessions.length !== listed.length || sessions.some((id, at) => id !== listed[at]);
  }

  // Appended entries add their rows on top and drop the oldest beyond the cap, instead of rebuilding
  // every row, and entries that arrive together are painted together, twice a second at most:
  // during a gift storm the tab would otherwise lay out the list once per gift.
  const appended = new Set();
  const throttle = createFrameThrottle(paintAppended, { intervalMs: PAINT_INTERVAL_MS });

  function paintAppended() {
    if (sessionsChanged()) {
      render();
      return;
    }
    const chosen = filters();
    const fresh = [];
    for (const entry of selectEntries([...appended], chosen)) {
      const shown = rows.get(entry);
      // A summary whose count grew replaces its row; one already gone beyond the cap stays gone.
      if (shown) shown.replaceWith(rowOf(entry));
      else fresh.push(entry);
    }
    appended.clear();
    ui.list.prepend(...fresh.slice(-MAX_RENDERED).reverse().map(rowOf));
    while (ui.list.children.length > MAX_RENDERED) ui.list.lastElementChild.remove();
  }

  function append(entry) {
    appended.add(entry);
    throttle.request();
  }

  const mirror = createLogMirror({
    log,
    emit: ipc?.emit,
    listen: ipc?.listen,
    onSnapshot: (payload) => {
      if (payload?.appended === true && payload.entry) {
        append(payload.entry);
        return;
      }
      if (payload && typeof payload === 'object' && payload.reconcile) reconcile = payload.reconcile;
      render();
    },
    // The stage's figures while the live runs: only the line changes.
    onExtra: (extra) => {
      if (!extra.reconcile) return;
      reconcile = extra.reconcile;
      paintReconcile();
    },
  });

  async function exportTrail() {
    if (!ipc) return;
    const chosen = filters();
    const at = now();
    try {
      // The whole session comes from the host's ledger; the tab's own log only adds what it lacks.
      const trail = sessionTrail(await readLedger(ipc.invoke), log.entries());
      const contents = exportLog(selectEntries(trail, chosen), { now: at.getTime(), ...chosen, trail });
      const path = await saveExport(ipc.invoke, exportFileName(at), contents);
      shell.setStatus(`registro salvo em ${path}`);
    } catch (failure) {
      shell.setStatus(`falha ao exportar o registro: ${failureText(failure)}`);
    }
  }

  if (!ipc) {
    ui.note.hidden = false;
    ui.refresh.disabled = true;
    ui.exporter.disabled = true;
  }
  for (const select of [ui.mode, ui.level, ui.session]) select.addEventListener('change', () => render());
  ui.refresh.addEventListener('click', () => {
    mirror.refresh();
    shell.setStatus('registro atualizado');
  });
  ui.exporter.addEventListener('click', () => exportTrail());
  render();
  return { render, mirror };
}
