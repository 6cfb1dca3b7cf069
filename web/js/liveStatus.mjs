// The operator-facing status of the live connection: one record, reduced from agent
// events, with the label, pill class and sentence every window shows for it.
/** @import { AgentEvent, LiveStatus } from './records.mjs' */

export const LIVE_LABELS = Object.freeze({
  disconnected: 'Sem live',
  validating: 'Conferindo @',
  'waiting-live': 'Aguardando live',
  connecting: 'Conectando',
  connected: 'Ao vivo',
  error: 'Erro na conexão',
});

export const LIVE_PILL_CLASS = Object.freeze({
  disconnected: 'off',
  validating: 'pending',
  'waiting-live': 'pending',
  connecting: 'pending',
  connected: 'on',
  error: 'error',
});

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
