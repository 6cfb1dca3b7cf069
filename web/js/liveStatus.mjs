// The operator-facing status of the live connection: one record, reduced from agent
// events, with the label, pill class and sentence every window shows for it.
/** @import { AgentEvent, AgentExit, LiveStatus } from './records.mjs' */

export const LIVE_LABELS = Object.freeze({
  disconnected: 'Sem live',
  validating: 'Conferindo @',
  'waiting-live': 'Aguardando live',
  connecting: 'Conectando',
  connected: 'Ao vivo',
  reconnecting: 'Reconectando',
  error: 'Erro na conexão',
});

export const LIVE_PILL_CLASS = Object.freeze({
  disconnected: 'off',
  validating: 'pending',
  'waiting-live': 'pending',
  connecting: 'pending',
  connected: 'on',
  reconnecting: 'pending',
  error: 'error',
});

// States in which the operator wants a live: an agent that ends in one of them is started again.
export const WANTED_LIVE_STATES = Object.freeze(['validating', 'waiting-live', 'connecting', 'connected', 'reconnecting']);
export const AGENT_EXIT_CODE = 'agente-parou';
export const AGENT_RESTART_MESSAGE = 'O agente da live parou; reiniciando…';

const SEPARATOR = ' · ';
// The states in which the agent keeps trying by itself.
const RETRYING_STATES = new Set(['validating', 'waiting-live', 'connecting']);

const textOr = (value, fallback) => (typeof value === 'string' && value !== '' ? value : fallback);
const integerOr0 = (value) => (Number.isInteger(value) ? value : 0);
const hasLabel = (state) => Object.prototype.hasOwnProperty.call(LIVE_LABELS, state);

/** @returns {LiveStatus} */
export function initialLiveStatus() {
  return {
    state: 'disconnected',
    account: '',
    message: '',
    action: '',
    attempt: 0,
    retryInMs: 0,
    sessionId: '',
    roomId: '',
  };
}

/**
 * @param {LiveStatus} status
 * @param {AgentEvent | null | undefined} event
 * @returns {LiveStatus}
 */
export function applyLiveEvent(status, event) {
  if (!event || typeof event !== 'object') return status;
  if (event.type === 'error') {
    return {
      ...status,
      state: 'error',
      message: textOr(event.message, ''),
      action: textOr(event.action, ''),
      code: textOr(event.code, 'erro'),
    };
  }
  if (event.type !== 'state') return status;
  return {
    ...status,
    state: event.state,
    account: textOr(event.account, status.account),
    message: textOr(event.message, ''),
    action: '',
    attempt: integerOr0(event.attempt),
    retryInMs: integerOr0(event.retryInMs),
    sessionId: textOr(event.sessionId, status.sessionId),
    roomId: textOr(event.roomId, status.roomId),
  };
}

/**
 * The agent process ended by itself. A live the operator wanted is being started again; a status
 * without one stays as it was, since nothing was counting.
 * @param {LiveStatus} status
 * @returns {LiveStatus}
 */
export function applyAgentExit(status) {
  if (!WANTED_LIVE_STATES.includes(status.state) || status.account === '') return status;
  return {
    ...status,
    state: 'reconnecting',
    message: AGENT_RESTART_MESSAGE,
    action: '',
    attempt: 0,
    retryInMs: 0,
    code: AGENT_EXIT_CODE,
  };
}

/**
 * How the agent ended, for the log: "sinal SIGKILL", "código 1".
 * @param {AgentExit | null | undefined} exit
 */
export function describeAgentExit(exit) {
  const { signalName, signal, code } = exit ?? {};
  if (typeof signalName === 'string' && signalName !== '') return `sinal ${signalName}`;
  if (Number.isInteger(signal)) return `sinal ${signal}`;
  if (Number.isInteger(code)) return `código ${code}`;
  return 'sem código';
}

/**
 * @param {LiveStatus} status
 * @returns {string}
 */
export function describeLiveStatus(status) {
  const parts = [hasLabel(status.state) ? LIVE_LABELS[status.state] : String(status.state)];
  if (status.account) parts.push(`@${status.account}`);
  if (status.state === 'connecting' && status.attempt) parts.push(`tentativa ${status.attempt}`);
  if (status.message) parts.push(status.message);
  // Waiting for the live or pausing after a failure, the agent tries again by itself.
  if (status.retryInMs > 0 && RETRYING_STATES.has(status.state)) parts.push(`nova tentativa em ${Math.round(status.retryInMs / 1000)}s`);
  const sentence = parts.join(SEPARATOR);
  // The action follows its dash alone: a dot before the dash would read as two separators.
  return status.action ? `${sentence} — ${status.action}` : sentence;
}

/**
 * The status as it reads `now`, when it arrived at `receivedAt`: the wait before the next try
 * counts down in whole seconds and disappears once it is over.
 * @param {LiveStatus} status
 * @param {number} receivedAt
 * @param {number} now
 * @returns {LiveStatus}
 */
export function retryCountdown(status, receivedAt, now) {
  if (!(status.retryInMs > 0)) return status;
  const left = Math.max(0, receivedAt + status.retryInMs - now);
  return { ...status, retryInMs: Math.ceil(left / 1000) * 1000 };
}
