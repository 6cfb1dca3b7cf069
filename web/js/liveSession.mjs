// The panel's one live session: checks the handle, starts the agent on first use, sends
// commands, hands every agent line to its handlers and keeps the status current.
// No operation throws to its caller; every failure ends as an error status.
import { normalizeAccount } from './liveAccount.mjs';
import { encodeCommand, parseAgentEvent } from './liveProtocol.mjs';
import { AGENT_RESTART_MESSAGE, applyAgentExit, applyLiveEvent, describeAgentExit, initialLiveStatus } from './liveStatus.mjs';
import { scheduleTimeout } from './timer.mjs';
/** @import { AgentDataEvent, AgentExit, IssueRecord, LiveStatus, LiveTransport } from './records.mjs' */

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
// Pauses before each new start of an agent that ended by itself; the last one repeats until
// the live is connected again.
export const AGENT_RESTART_MS = Object.freeze([1000, 2000, 5000, 10000, 30000]);
// The host's answer to a command when no agent runs (it ended and was reaped).
const NOT_RUNNING = 'não está rodando';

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
 * @property {(exit: AgentExit) => void} [onAgentExit]
 * @property {(delayMs: number, callback: () => void) => (() => void)} [schedule] answers a cancel function
 */

/**
 * @param {LiveSessionPorts} [ports]
 * @returns {LiveSession}
 */
export function createLiveSession(
  {
    transport,
    onChange = nothing,
    onGift = nothing,
    onLog = nothing,
    onCatalog = nothing,
    onAgentExit = nothing,
    schedule = scheduleTimeout,
  } = /** @type {LiveSessionPorts} */ ({}),
) {
  if (!transport) throw new Error('transport esperado para a sessão da live; recebido vazio');
  let current = initialLiveStatus();
  let started = false;
  // Commands issued while the agent is starting share one start, so lines are never subscribed twice.
  /** @type {Promise<void> | null} */
  let starting = null;
  /** @type {(() => unknown) | void | null} */
  let unsubscribe = null;
  /** @type {(() => unknown) | void | null} */
  let unsubscribeExit = null;
  let subscribed = false;
  // The automatic start of an agent that ended by itself: how many tries so far, and the pending one.
  let restartTries = 0;
  /** @type {(() => void) | null} */
  let cancelRestart = null;
  const gifts = handlerList(onGift);
  const logs = handlerList(onLog);
  const catalogs = handlerList(onCatalog);
  /** @type {ReturnType<typeof handlerList<LiveStatus>>} */
  const statusHandlers = handlerList();

  function setStatus(next) {
    if (next.state === 'connected') restartTries = 0;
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

  // Lines and exits are subscribed once: a new agent's lines reach the same handler.
  async function startOnce() {
    await transport.start();
    if (!subscribed) {
      unsubscribe = await transport.onEvent(handleLine);
      if (typeof transport.onExit === 'function') unsubscribeExit = await transport.onExit(handleExit);
      subscribed = true;
    }
    started = true;
  }

  function stopRestart() {
    cancelRestart?.();
    cancelRestart = null;
  }

  // The agent process ended by itself: the next command starts a new one, and a live the
  // operator wanted is connected again after a pause that grows with each try.
  /** @param {AgentExit} exit */
  function handleExit(exit) {
    started = false;
    onAgentExit(exit);
    const next = applyAgentExit(current);
    if (next === current) return;
    logs.call({ type: 'log', message: `o agente da live parou (${describeAgentExit(exit)}); reiniciando` });
    setStatus(next);
    scheduleRestart(next.account);
  }

  function scheduleRestart(account) {
    stopRestart();
    const delay = AGENT_RESTART_MS[Math.min(restartTries, AGENT_RESTART_MS.length - 1)];
    restartTries += 1;
    const cancel = schedule(delay, () => {
      if (cancelRestart !== cancel) return;
      cancelRestart = null;
      restart(account);
    });
    cancelRestart = cancel;
  }

  async function restart(account) {
    try {
      await send({ type: 'connect', account });
    } catch (failure) {
      const message = `${AGENT_RESTART_MESSAGE} falhou: ${describeTransportError(failure)}`;
      setStatus({ ...current, state: 'reconnecting', account, message, action: '' });
      scheduleRestart(account);
    }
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
    const line = encodeCommand(command);
    try {
      await transport.send(line);
    } catch (failure) {
      // The agent ended before its exit reached us: start a new one and send again, once.
      if (!describeTransportError(failure).includes(NOT_RUNNING)) throw failure;
      started = false;
      await ensureStarted();
      await transport.send(line);
    }
  }

  /** @type {LiveSession['connect']} */
  async function connect(raw) {
    stopRestart();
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
    stopRestart();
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
    stopRestart();
    const drops = [unsubscribe, unsubscribeExit];
    unsubscribe = null;
    unsubscribeExit = null;
    subscribed = false;
    started = false;
    for (const drop of drops) {
      try {
        if (typeof drop === 'function') await drop();
      } catch {
        /* the window is closing either way */
      }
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
