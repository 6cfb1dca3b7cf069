// The panel's one live session: checks the handle, starts the agent on first use, sends
// commands, hands every agent line to its handlers and keeps the status current.
// No operation throws to its caller; every failure ends as an error status.
import { normalizeAccount } from './liveAccount.mjs';
import { encodeCommand, parseAgentEvent } from './liveProtocol.mjs';
import { applyLiveEvent, initialLiveStatus } from './liveStatus.mjs';

const EMPTY_HANDLE_MESSAGE = '@ obrigatório para conectar; recebido vazio.';
const HANDLE_ACTION = 'Informe o @ da live e tente de novo';
const RUNTIME_ACTION = 'O app aberto pelo Finder não acha o Node 22. Atualize o app ou rode npm run dev no projeto.';
const TRANSPORT_ACTION = 'Confira se o app está atualizado e tente de novo';
const CATALOG_ACTION = 'Confira a conexão com a live e tente de novo';

const isBlank = (value) => typeof value !== 'string' || value.trim() === '';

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
function handlerList(...initial) {
  const handlers = [...initial];
  return {
    add(handler) {
      const entry = (...args) => handler(...args);
      handlers.push(entry);
      return () => {
        const at = handlers.indexOf(entry);
        if (at >= 0) handlers.splice(at, 1);
      };
    },
    call(value) {
      for (const handler of [...handlers]) handler(value);
    },
  };
}

const nothing = () => {};

export function createLiveSession({ transport, onChange = nothing, onGift = nothing, onLog = nothing, onCatalog = nothing } = {}) {
  if (!transport) throw new Error('transport esperado para a sessão da live; recebido vazio');
  let current = initialLiveStatus();
  let started = false;
  // Commands issued while the agent is starting share one start, so lines are never subscribed twice.
  let starting = null;
  let unsubscribe = null;
  const gifts = handlerList(onGift);
  const logs = handlerList(onLog);
  const catalogs = handlerList(onCatalog);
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
    if (!starting) starting = startOnce().finally(() => { starting = null; });
    return starting;
  }

  async function send(command) {
    await ensureStarted();
    await transport.send(encodeCommand(command));
  }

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
    } catch { /* the window is closing either way */ }
    try {
      await transport.stop();
    } catch { /* closing the application ends the agent anyway */ }
  }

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
