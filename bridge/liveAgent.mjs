// The agent's behaviour, free of process and network: commands in, protocol lines out.
// One "connect" opens one session with a new id; the session checks the account, waits
// while it is offline, joins the room, relays gifts, and after a drop goes through the
// same steps again under the same id, so a running live round keeps counting.
import { randomUUID } from 'node:crypto';
import { normalizeAccount } from '../web/js/liveAccount.mjs';
import { parseCommandLine, sanitizeDiagnostic } from '../web/js/liveProtocol.mjs';
import { scheduleTimeout } from '../web/js/valueText.mjs';
import { normalizeLiveGift } from './tiktokGiftPayload.mjs';
import { createGiftAdapter, toCatalogGifts } from './connectorGift.mjs';
import { FAILURES, LookupTimeoutError, describeCause, failureKind, withoutPaths } from './connectorErrors.mjs';

export const DEFAULT_TIMING = Object.freeze({
  // Pauses between checks while the account is not live (the last one repeats).
  waitingMs: Object.freeze([10000, 20000, 30000]),
  // Pauses after consecutive failures; the attempt after the last one is final.
  failureMs: Object.freeze([2000, 5000, 10000, 20000, 30000]),
  // Longest wait for one lookup or join: without network the connector's own retries take minutes,
  // and the operator must hear of it within seconds.
  lookupMs: 10000,
});

// Keys shorter than this are not real keys; scrubbing them would mangle ordinary words.
const MIN_SECRET_LENGTH = 6;
const ACCOUNT_ACTION = 'Informe o @ da live e tente de novo';
const CATALOG_ACTION = 'Conecte a live e toque em Atualizar catálogo';

function scrubber(secrets) {
  const values = secrets.filter((value) => typeof value === 'string' && value.length >= MIN_SECRET_LENGTH);
  const scrubText = (text) => values.reduce((out, value) => out.split(value).join('[redigido]'), text);
  const scrub = (value) => {
    if (typeof value === 'string') return scrubText(value);
    if (Array.isArray(value)) return value.map(scrub);
    if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, scrub(v)]));
    return value;
  };
  return values.length > 0 ? scrub : (value) => value;
}

/**
 * One "connect": its id and account, the connection while it is open, and where its retries stand.
 * @typedef {object} AgentSession
 * @property {string} id
 * @property {string} account
 * @property {(raw: any) => any} adapt
 * @property {any} connection the connector's connection, once made
 * @property {string} roomId
 * @property {boolean} live
 * @property {any[]} pending gifts that arrived before the room was joined
 * @property {number} failures
 * @property {number} waits
 * @property {number} attempt
 * @property {boolean} streamEnded
 * @property {boolean} closed
 * @property {(() => void) | null} wake ends the current pause early
 */

/**
 * @param {object} ports
 * @param {(line: string) => void} ports.write one protocol line, without its newline
 * @param {(account: string) => any} ports.createConnection the connector's connection for an account
 * @param {(delayMs: number, callback: () => void) => () => void} [ports.schedule] answers a cancel function
 * @param {() => number} [ports.clock]
 * @param {() => string} [ports.newSessionId]
 * @param {{ waitingMs: readonly number[], failureMs: readonly number[], lookupMs: number }} [ports.timing]
 * @param {unknown[]} [ports.secrets] values never to appear in a line
 * @param {boolean} [ports.signKeyMissing]
 */
export function createLiveAgent({
  write,
  createConnection,
  schedule = scheduleTimeout,
  clock = Date.now,
  newSessionId = randomUUID,
  timing = DEFAULT_TIMING,
  secrets = [],
  signKeyMissing = false,
}) {
  const scrub = scrubber(secrets);
  /** @type {AgentSession | null} */
  let session = null;

  function emit(event) {
    write(JSON.stringify(scrub(event)));
  }

  // Diagnostics may quote stack traces; the operator needs the file name, not where it lives on disk.
  const clean = (message) => sanitizeDiagnostic(withoutPaths(message));
  const log = (message) => emit({ type: 'log', message: clean(message) });
  const fail = (code, message, action) => emit({ type: 'error', code, message: clean(message), action });

  // Every state of a session names it, so what the operator sees of a new attempt is logged under its id.
  function emitState(current, state, extra = {}) {
    emit({ type: 'state', state, account: current.account, sessionId: current.id, ...extra });
  }

  // Resolves true after the pause, false when the session closed meanwhile.
  function pause(current, ms) {
    return new Promise((resolve) => {
      const cancel = schedule(ms, () => {
        current.wake = null;
        resolve(!current.closed);
      });
      current.wake = () => {
        cancel();
        resolve(false);
      };
    });
  }

  // Settles with the lookup, or fails with a time-out once it took longer than `lookupMs`.
  function withDeadline(lookup, what) {
    const ms = timing.lookupMs ?? DEFAULT_TIMING.lookupMs;
    return new Promise((resolve, reject) => {
      const cancel = schedule(ms, () => reject(new LookupTimeoutError(what, ms)));
      Promise.resolve()
        .then(lookup)
        .then(
          (value) => {
            cancel();
            resolve(value);
          },
          (error) => {
            cancel();
            reject(error);
          },
        );
    });
  }

  function dispose(connection) {
    if (!connection) return;
    Promise.resolve()
      .then(() => connection.disconnect())
      .catch((error) => log(`falha ao fechar a conexão: ${describeCause(error)}`))
      .finally(() => connection.removeAllListeners?.());
  }

  function relayGift(current, raw) {
    const gift = normalizeLiveGift(current.adapt(raw), { sessionId: current.id, roomId: current.roomId || null, account: current.account });
    if (gift) emit({ type: 'gift', ...gift });
  }

  function watch(current, connection) {
    connection.on('gift', (raw) => {
      if (current.closed || current.connection !== connection) return;
      // Gifts replayed while joining wait until "connected" is out, so states come first.
      if (current.live) relayGift(current, raw);
      else current.pending.push(raw);
    });
    connection.on('streamEnd', () => {
      if (current.connection === connection) current.streamEnded = true;
    });
    connection.on('error', (info) => {
      if (current.closed || current.connection !== connection || !current.live) return;
      log(`erro na conexão com a live: ${sanitizeDiagnostic(info?.info ?? '')} ${describeCause(info?.exception ?? info)}`);
    });
    connection.on('disconnected', (info) => {
      if (current.closed || current.connection !== connection || !current.live) return;
      dropped(current, info);
    });
  }

  async function open(current) {
    dispose(current.connection);
    current.live = false;
    current.pending = [];
    const connection = await createConnection(current.account);
    if (current.closed) {
      dispose(connection);
      return connection;
    }
    current.connection = connection;
    watch(current, connection);
    return connection;
  }

  function close(current) {
    if (!current || current.closed) return;
    current.closed = true;
    current.wake?.();
    dispose(current.connection);
    current.connection = null;
  }

  function giveUp(current, kind, tries, cause) {
    const failure = FAILURES[kind];
    const after = tries > 1 ? ` depois de ${tries} tentativas` : '';
    const detail = failure.ownWords ? `: ${cause}` : '';
    fail(failure.code, `não foi possível conectar à live de @${current.account}${after}: ${failure.label}${detail}`, failure.action);
    close(current);
    if (session === current) session = null;
  }

  // After a failure: true when the session should try again. The operator reads what happened and
  // what to do; the connector's own words go to the log.
  async function recover(current, error, phase) {
    const kind = failureKind(error, { signKeyMissing });
    if (kind === 'offline') {
      current.failures = 0;
      return waitForLive(current);
    }
    const failure = FAILURES[kind];
    current.failures += 1;
    const cause = describeCause(error);
    log(`falha ao ${phase === 'connecting' ? 'entrar na live' : 'conferir o @'} de @${current.account} (${failure.code}): ${cause}`);
    if (!failure.retry || current.failures > timing.failureMs.length) {
      giveUp(current, kind, current.failures, cause);
      return false;
    }
    const backoff = timing.failureMs[current.failures - 1];
    const delay = kind === 'rate-limit' && Number.isFinite(error?.retryAfter) ? Math.max(backoff, error.retryAfter) : backoff;
    const extra = phase === 'connecting' ? { attempt: current.attempt } : {};
    // The wait goes as a number, so the windows count it down instead of showing a fixed figure.
    emitState(current, phase, { message: `${failure.label}: ${failure.meanwhile}`, retryInMs: delay, ...extra });
    return pause(current, delay);
  }

  async function waitForLive(current) {
    const { waitingMs } = timing;
    const delay = waitingMs[Math.min(current.waits, waitingMs.length - 1)];
    current.waits += 1;
    emitState(current, 'waiting-live', { retryInMs: delay });
    return pause(current, delay);
  }

  async function attempt(current) {
    let connection;
    try {
      connection = await open(current);
      if (current.closed) return false;
      const live = await withDeadline(() => connection.fetchIsLive(), 'conferência da live');
      if (current.closed) return false;
      if (!live) {
        current.failures = 0;
        return waitForLive(current);
      }
    } catch (error) {
      return !current.closed && recover(current, error, 'validating');
    }
    current.attempt += 1;
    emitState(current, 'connecting', { attempt: current.attempt });
    const joining = Promise.resolve().then(() => connection.connect());
    try {
      const state = await withDeadline(() => joining, 'entrada na live');
      if (current.closed) {
        // Closed while joining: the room was joined after the close, so leave it now.
        dispose(connection);
        return false;
      }
      current.roomId = String(state?.roomId || connection.roomId || '');
    } catch (error) {
      // The connector cannot cancel a join: one that outlived the deadline is left as soon as it lands.
      joining.then(
        () => dispose(connection),
        () => {},
      );
      return !current.closed && recover(current, error, 'connecting');
    }
    joined(current);
    return false;
  }

  function joined(current) {
    current.live = true;
    current.failures = 0;
    current.waits = 0;
    current.attempt = 0;
    current.streamEnded = false;
    emitState(current, 'connected', { sessionId: current.id, roomId: current.roomId });
    const pending = current.pending;
    current.pending = [];
    for (const raw of pending) relayGift(current, raw);
  }

  async function run(current) {
    emitState(current, 'validating');
    while (await attempt(current));
  }

  function dropped(current, info) {
    current.live = false;
    if (current.streamEnded) log(`a live de @${current.account} terminou; aguardando a próxima`);
    else log(`a conexão com a live caiu${info?.code ? ` (código ${info.code})` : ''}; reconectando`);
    run(current).catch(internalFailure);
  }

  function internalFailure(error) {
    fail('falha-interna', `falha interna do agente: ${describeCause(error)}`, 'Desconecte e conecte de novo; se persistir, reinicie o app');
  }

  function connect(command) {
    close(session);
    session = null;
    const { handle, issues } = normalizeAccount(command.account);
    if (issues.length > 0 || handle === '') {
      fail('conta-invalida', issues[0]?.message ?? '@ obrigatório para conectar; recebido vazio.', ACCOUNT_ACTION);
      return;
    }
    /** @type {AgentSession} */
    const current = {
      id: String(newSessionId()),
      account: handle,
      adapt: createGiftAdapter({ clock }),
      connection: null,
      roomId: '',
      live: false,
      pending: [],
      failures: 0,
      waits: 0,
      attempt: 0,
      streamEnded: false,
      closed: false,
      wake: null,
    };
    session = current;
    run(current).catch(internalFailure);
  }

  function disconnect() {
    const account = session?.account ?? '';
    close(session);
    session = null;
    emit({ type: 'state', state: 'disconnected', account });
  }

  async function collectCatalog() {
    const connection = session?.connection;
    if (!connection) {
      fail('catalogo-indisponivel', 'catálogo só pode ser coletado com a live conectada; nenhuma conexão aberta', CATALOG_ACTION);
      return;
    }
    try {
      if (!connection.roomId) await connection.fetchRoomId();
      const list = await connection.fetchAvailableGifts();
      emit({ type: 'catalog', gifts: toCatalogGifts(list), collectedAt: clock() });
    } catch (error) {
      fail(
        'catalogo-indisponivel',
        `não foi possível coletar o catálogo: ${describeCause(error)}`,
        'Confira a conexão com a live e tente de novo',
      );
    }
  }

  function handleLine(line) {
    const command = parseCommandLine(line);
    if (command.type === 'error') emit(command);
    else if (command.type === 'connect') connect(command);
    else if (command.type === 'disconnect') disconnect();
    else if (command.type === 'catalog') collectCatalog().catch(internalFailure);
    // "ping" needs no answer: reading it proves the agent is alive.
  }

  return {
    handleLine,
    log,
    internalFailure,
    shutdown() {
      close(session);
      session = null;
    },
  };
}
