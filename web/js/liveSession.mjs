// The panel's one live session: checks the handle, starts the agent on first use, sends
// commands, hands every agent line to its handlers and keeps the status current.
// No operation throws to its caller; every failure ends as an error status.
import { normalizeAccount } from './liveAccount.mjs';
import { encodeCommand, parseAgentEvent } from './liveProtocol.mjs';
import { applyLiveEvent, initialLiveStatus } from './liveStatus.mjs';
/** @import { AgentDataEvent, IssueRecord, LiveStatus, LiveTransport } from './records.mjs' */

/**
 * @typedef {object} LiveSession
 * @property {(raw: unknown) => Promise<{ ok: true } | { ok: false, issues?: IssueRecord[], error?: string }>} connect
 * @property {() => Promise<{ ok: boolean, error?: string }>} disconnect
 * @property {() => Promise<void>} stop
 * @property {() => Promise<{ ok: true } | { ok: false, error: string }>} requestCatalog
 * @property {() => LiveStatus} status
 * @property {(handler: (status: LiveStatus) => void) => () => void} onStatus
 * @property {(handler: (event: AgentDataEvent) => void) => () => void} onGift
 * @property {(handler: (event: AgentDataEvent) => void) => () => void} onLog
 * @property {(handler: (event: AgentDataEvent) => void) => () => void} onCatalog
 */

const EMPTY_HANDLE_MESSAGE = '@ obrigatório para conectar; recebido vazio.';
const HANDLE_ACTION = 'Informe o @ da live e tente de novo';
const RUNTIME_ACTION = 'O app aberto pelo Finder não acha o Node 22. Atualize o app ou rode npm run dev no projeto.';
const TRANSPORT_ACTION = 'Confira se o app está atualizado e tente de novo';
const CATALOG_ACTION = 'Confira a conexão com a live e tente de novo';

const isBlank = (value) => typeof value !== 'string' || value.trim() === '';

/**
 * @param {any} failure what a transport call rejected with
 * @returns {string}
 */
export function describeTransportError(failure) {
  if (!isBlank(failure)) return failure.trim();
  if (failure === undefined || failure === null) return 'erro sem mensagem; recebido vazio';
  const message = failure.message;
  if (!isBlank(message) && message.trim() !== 'undefined') return message;
  if (!isBlank(failure.data)) return failure.data;
  return `erro sem mensagem; recebido ${typeof failure}`;
}

// A cause naming a missing program or the runtime points at the Node.js install.
function actionForTransportError(cause) {
  const lower = cause.toLowerCase();
  const missingRuntime = lower.includes('no such file') || lower.includes('os error 2') || /\bnode\b/.test(lower);
  return missingRuntime ? RUNTIME_ACTION : TRANSPORT_ACTION;
}

// An ordered handler list whose removers work once.
/**
 * @template T
 * @param {...((value: T) => void)} initial
 */
function handlerList(...initial) {
  const handlers = [...initial];
  return {
    /** @param {(value: T) => void} handler */
    add(handler) {
      // A wrapper of its own, so each remover takes out only its own registration.
      /** @param {T} value */
      const entry = (value) => handler(value);
      handlers.push(entry);
      return () => {
        const at = handlers.indexOf(entry);
        if (at >= 0) handlers.splice(at, 1);
      };
    },
    /** @param {T} value */
    call(value) {
      for (const handler of [...handlers]) handler(value);
    },
  };
}

const nothing = () => {};

/**
 * @typedef {object} LiveSessionPorts
 * @property {LiveTransport} transport
 * @property {(status: LiveStatus) => void} [onChange]
 * @property {(event: AgentDataEvent) => void} [onGift]
 * @property {(event: AgentDataEvent) => void} [onLog]
 * @property {(event: AgentDataEvent) => void} [onCatalog]
 */

/**
 * @param {LiveSessionPorts} [ports]
 * @returns {LiveSession}
 */
export function createLiveSession(
  { transport, onChange = nothing, onGift = nothing, onLog = nothing, onCatalog = nothing } = /** @type {LiveSessionPorts} */ ({}),
) {
  if (!transport) throw new Error('transport esperado para a sessão da live; recebido vazio');
  let current = initialLiveStatus();
  let started = false;
  // Commands issued while the agent is starting share one start, so lines are never subscribed twice.
  /** @type {Promise<void> | null} */
  let starting = null;
  /** @type {(() => unknown) | void | null} */
  let unsubscribe = null;
  const gifts = handlerList(onGift);
  const logs = handlerList(onLog);
  const catalogs = handlerList(onCatalog);
  /** @type {ReturnType<typeof handlerList<LiveStatus>>} */
  const statusHandlers = handlerList();

  function setStatus(next) {
    current = next;
    onChange(next);
    statusHandlers.call(next);
  }

  function handleLine(line) {
    const event = parseAgentEvent(line);
    if (event.type === 'gift') gifts.call(event);
    else if (event.type === 'catalog') catalogs.call(event);
    else if (event.type === 'log') logs.call(event);
    else setStatus(applyLiveEvent(current, event));
  }

  async function startOnce() {
    await transport.start();
    unsubscribe = await transport.onEvent(handleLine);
    started = true;
  }

  function ensureStarted() {
    if (started) return Promise.resolve();
    if (!starting)
      starting = startOnce().finally(() => {
        starting = null;
      });
    return starting;
  }

  async function send(command) {
    await ensureStarted();
    await transport.send(encodeCommand(command));
  }

  /** @type {LiveSession['connect']} */
  async function connect(raw) {
    const { handle, issues } = normalizeAccount(raw);
    if (issues.length > 0 || handle === '') {
      setStatus({ ...current, state: 'error', message: issues[0]?.message ?? EMPTY_HANDLE_MESSAGE, action: HANDLE_ACTION });
      return { ok: false, issues };
    }
    setStatus({ ...current, state: 'validating', account: handle, message: '', action: '' });
    try {
      await send({ type: 'connect', account: handle });
    } catch (failure) {
      const cause = describeTransportError(failure);
      const message = `não foi possível falar com o agente da live: ${cause}`;
      setStatus({ ...current, state: 'error', message, action: actionForTransportError(cause) });
      return { ok: false, error: message };
    }
    return { ok: true };
  }

  async function disconnect() {
    let ok = true;
    let error;
    try {
      await send({ type: 'disconnect' });
    } catch (failure) {
      ok = false;
      error = describeTransportError(failure);
    }
    setStatus(initialLiveStatus());
    return ok ? { ok } : { ok, error };
  }

  async function stop() {
    const drop = unsubscribe;
    unsubscribe = null;
    started = false;
    try {
      if (typeof drop === 'function') await drop();
    } catch {
      /* the window is closing either way */
    }
    try {
      await transport.stop();
    } catch {
      /* closing the application ends the agent anyway */
    }
  }

  /** @type {LiveSession['requestCatalog']} */
  async function requestCatalog() {
    try {
      await send({ type: 'catalog' });
      return { ok: true };
    } catch (failure) {
      const message = `não foi possível pedir o catálogo: ${describeTransportError(failure)}`;
      setStatus({ ...current, state: 'error', code: 'catalogo-indisponivel', message, action: CATALOG_ACTION });
      return { ok: false, error: message };
    }
  }

  return {
    connect,
    disconnect,
    stop,
    requestCatalog,
    status: () => current,
    onStatus: statusHandlers.add,
    onGift: gifts.add,
    onLog: logs.add,
    onCatalog: catalogs.add,
  };
}
