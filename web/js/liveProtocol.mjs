// The JSON-line protocol between the pages and the live agent: one message per line,
// commands in compact JSON, events parsed without ever throwing, and the scrubber that
// keeps credentials out of every diagnostic text. Shared by the pages and the agent.
import { describeValue } from './valueText.mjs';
import { normalizeAccount } from './liveAccount.mjs';
/** @import { AgentCommand, AgentErrorEvent, AgentEvent, AgentStateEvent } from './records.mjs' */

export const LIVE_STATES = Object.freeze(['disconnected', 'validating', 'waiting-live', 'connecting', 'connected', 'error']);
export const COMMAND_TYPES = Object.freeze(['connect', 'disconnect', 'ping', 'catalog']);
export const EVENT_TYPES = Object.freeze(['state', 'gift', 'catalog', 'error', 'log']);
export const MAX_LINE_CHARS = 8000;

const QUOTED_LINE_CHARS = 160;
const PROTOCOL_ACTION = 'Reinicie o app e tente conectar de novo';

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value) => typeof value === 'string';

// The line as quoted in a protocol error: whole up to 160 characters, else cut with an ellipsis.
function cutLine(line) {
  return line.length <= QUOTED_LINE_CHARS ? line : `${line.slice(0, QUOTED_LINE_CHARS)}…`;
}

/**
 * @param {string} code
 * @param {string} message
 * @returns {AgentErrorEvent}
 */
function protocolError(code, message) {
  return { type: 'error', code, message, action: PROTOCOL_ACTION };
}

// Steps shared by both directions: a non-blank text holding valid JSON, or the error event.
function readJsonLine(line) {
  if (!isText(line) || line.trim() === '') {
    return { error: protocolError('linha-vazia', `linha esperada não vazia; recebido ${describeValue(line)}`) };
  }
  try {
    return { value: JSON.parse(line) };
  } catch {
    return { error: protocolError('json-invalido', `linha esperada como JSON; recebido ${cutLine(line)}`) };
  }
}

/**
 * @param {AgentCommand} command
 * @returns {string} one line of compact JSON, without the line feed
 */
export function encodeCommand(command) {
  if (!isRecord(command) || !COMMAND_TYPES.includes(command.type)) {
    throw new Error(`comando esperado com type em ${COMMAND_TYPES.join(', ')}; recebido ${describeValue(command)}`);
  }
  if (command.type !== 'connect') return JSON.stringify({ type: command.type });
  const { handle, issues } = normalizeAccount(command.account);
  if (issues.length > 0) throw new Error(issues[0].message);
  if (handle === '') throw new Error('@ obrigatório para conectar; recebido vazio. Informe o @ da live no painel');
  return JSON.stringify({ type: 'connect', account: handle });
}

// A state event is rebuilt member by member; numbers sent as texts count as missing.
/**
 * @param {Record<string, any>} event
 * @returns {AgentStateEvent}
 */
function rebuildState(event) {
  return {
    type: 'state',
    state: event.state,
    account: isText(event.account) ? event.account : '',
    message: isText(event.message) ? sanitizeDiagnostic(event.message) : '',
    attempt: Number.isInteger(event.attempt) ? event.attempt : 0,
    retryInMs: Number.isInteger(event.retryInMs) ? event.retryInMs : 0,
    sessionId: isText(event.sessionId) ? event.sessionId : '',
    roomId: isText(event.roomId) ? event.roomId : '',
  };
}

/**
 * @param {unknown} line
 * @returns {AgentEvent}
 */
export function parseAgentEvent(line) {
  const { value, error } = readJsonLine(line);
  if (error) return error;
  if (!isRecord(value) || !EVENT_TYPES.includes(value.type)) {
    return protocolError('evento-desconhecido', `evento esperado com type em ${EVENT_TYPES.join(', ')}; recebido ${cutLine(line)}`);
  }
  if (value.type !== 'state') return value;
  if (!LIVE_STATES.includes(value.state)) {
    return protocolError('estado-desconhecido', `estado esperado em ${LIVE_STATES.join(', ')}; recebido ${describeValue(value.state)}`);
  }
  return rebuildState(value);
}

/**
 * @param {unknown} line
 * @returns {AgentCommand | AgentErrorEvent}
 */
export function parseCommandLine(line) {
  const { value, error } = readJsonLine(line);
  if (error) return error;
  if (!isRecord(value) || !COMMAND_TYPES.includes(value.type)) {
    return protocolError('comando-desconhecido', `comando esperado com type em ${COMMAND_TYPES.join(', ')}; recebido ${cutLine(line)}`);
  }
  return value;
}

// Applied in this order; each match keeps its key and loses its value.
const SECRET_PATTERNS = [
  /(?:sessionid|session_id|session_token|cookie|signature|sign|token)\s*[:=]\s*"?[^\s",;]+/gi,
  /js_api_token=[^\s;]+/gi,
  /"?(?:sessionId|cookie)"?\s*:\s*"[^"]*"/gi,
];

function redact(match) {
  const cut = match.search(/[:=]/);
  return `${match.slice(0, cut).trim()}=[redigido]`;
}

function asText(value) {
  if (value === undefined || value === null) return '';
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/**
 * @param {unknown} value
 * @param {{ maxLength?: number }} [options]
 * @returns {string}
 */
export function sanitizeDiagnostic(value, options) {
  const maxLength = options?.maxLength;
  const limit = typeof maxLength === 'number' && Number.isInteger(maxLength) && maxLength >= 0 ? maxLength : MAX_LINE_CHARS;
  let text = asText(value);
  for (const pattern of SECRET_PATTERNS) text = text.replace(pattern, redact);
  return text.replace(/\s+/g, ' ').trim().slice(0, limit);
}
