// Connection tab: the TikTok handle of the live, connect, cancel and disconnect, and the status line.
// It owns the panel's only live session; the panel is the only window that commands the agent.
import { elementsById } from './domNode.mjs';
import { normalizeAccount } from './liveAccount.mjs';
import { sanitizeDiagnostic } from './liveProtocol.mjs';
import { createLiveSession } from './liveSession.mjs';
import { describeLiveStatus, retryCountdown } from './liveStatus.mjs';
import { withChanges } from './panelShell.mjs';
import { createHostLiveTransport } from './storage/hostLiveTransport.mjs';
import { createTimerSlot } from './timer.mjs';

export const BUSY_STATES = Object.freeze(['validating', 'waiting-live', 'connecting', 'reconnecting']);
// With a live on (or on its way), a second "Conectar" would look like a new live: the button
// reconnects the same account instead, and the running live round keeps counting.
const RECONNECT_STATES = Object.freeze(['connected', ...BUSY_STATES]);
export const CONNECT_LABEL = 'Conectar';
export const RECONNECT_LABEL = 'Reconectar';
const DEMO_STATUS = 'Sem live · a demonstração web nunca conecta uma conta real';

const reconnects = (status) => RECONNECT_STATES.includes(status.state) && status.account !== '';

// What the buttons and the line show for a status. Agent error texts are cleaned before they reach the tab.
export function connectionView(status) {
  const shown = { ...status, message: sanitizeDiagnostic(status.message), action: sanitizeDiagnostic(status.action) };
  return {
    text: describeLiveStatus(shown),
    connectLabel: reconnects(status) ? RECONNECT_LABEL : CONNECT_LABEL,
    cancelEnabled: BUSY_STATES.includes(status.state),
    disconnectEnabled: status.state !== 'disconnected',
    error: status.state === 'error',
    ok: status.state === 'connected',
  };
}

// The agent's notes read "<what happened>: <the connector's own words>", sometimes with a code in
// parentheses. The storage pill keeps the Portuguese part; the whole note is in the stage's log.
export function agentNoticeText(message) {
  const clean = sanitizeDiagnostic(message);
  const cut = clean.indexOf(': ');
  const summary = (cut >= 0 ? clean.slice(0, cut) : clean).replace(/\s*\([a-z]+(?:-[a-z]+)+\)/g, '').trim();
  if (summary === '') return 'ponte: aviso do agente da live · detalhes no Registro';
  return cut >= 0 ? `ponte: ${summary} · detalhes no Registro` : `ponte: ${summary}`;
}

function controls() {
  return elementsById({
    account: 'live-account',
    connect: 'live-connect',
    cancel: 'live-cancel',
    disconnect: 'live-disconnect',
    status: 'live-status',
    note: 'live-unavailable',
  });
}

/**
 * @param {object} options
 * @param {import('./configStore.mjs').ConfigStore} options.store
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 * @param {import('./records.mjs').HostIpc | null} [options.ipc]
 */
export function mountConexao({ store, shell, ipc = null }) {
  const ui = controls();

  function fill(config) {
    if (document.activeElement === ui.account) return;
    ui.account.value = config.account ? `@${config.account}` : '';
  }

  shell.registerRefresh(fill);
  fill(store.get());

  if (!ipc) {
    ui.note.hidden = false;
    for (const button of [ui.connect, ui.cancel, ui.disconnect]) button.disabled = true;
    ui.status.textContent = DEMO_STATUS;
    return { fill, live: null };
  }

  // The wait before the agent's next try counts down from when the status arrived.
  /** @type {import('./records.mjs').LiveStatus | null} */
  let shown = null;
  let receivedAt = 0;
  const tick = createTimerSlot();

  function paint(status) {
    shown = status;
    receivedAt = Date.now();
    paintView();
  }

  function paintView() {
    tick.cancel();
    if (!shown) return;
    const status = retryCountdown(shown, receivedAt, Date.now());
    if (status.retryInMs > 0) {
      const left = receivedAt + shown.retryInMs - Date.now();
      tick.arm(left % 1000 || 1000, paintView);
    }
    const view = connectionView(status);
    ui.status.textContent = view.text;
    ui.status.classList.toggle('error', view.error);
    ui.status.classList.toggle('ok', view.ok);
    ui.connect.textContent = view.connectLabel;
    ui.cancel.disabled = !view.cancelEnabled;
    ui.disconnect.disabled = !view.disconnectEnabled;
  }

  const live = createLiveSession({
    transport: createHostLiveTransport(ipc),
    onChange: paint,
    onLog: (event) => shell.setStatus(agentNoticeText(event?.message)),
  });

  ui.connect.addEventListener('click', async () => {
    const status = live.status();
    if (reconnects(status)) {
      await live.connect(status.account);
      return;
    }
    const raw = ui.account.value;
    const { handle } = normalizeAccount(raw);
    const result = await live.connect(raw);
    // The account is kept only once the agent took it; a refused save is not this tab's concern.
    if (result.ok && handle !== '') await store.save(withChanges(store.get(), { account: handle }));
  });
  ui.cancel.addEventListener('click', () => live.disconnect());
  ui.disconnect.addEventListener('click', () => live.disconnect());

  // Launched with a handle: fill it in and ask; the tab never connects by itself.
  ipc.invoke('startup_request').then(
    (handle) => {
      if (typeof handle !== 'string' || handle.trim() === '') return;
      ui.account.value = `@${handle}`;
      ui.status.textContent = `aberto com @${handle} · confira e clique em Conectar`;
    },
    () => {},
  );

  return { fill, live };
}
