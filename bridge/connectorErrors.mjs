// Sorts the connector's failures into what the agent does next: wait for the live,
// retry, or give up with a code and an action the operator can follow.
// Errors are told apart by class name along the prototype chain, so the agent does not
// need to load the connector to read them (the simulated sources never load it).
import { sanitizeDiagnostic } from '../web/js/liveProtocol.mjs';

const NETWORK_CODES = new Set([
  'ENOTFOUND',
  'EAI_AGAIN',
  'ECONNREFUSED',
  'ECONNRESET',
  'ETIMEDOUT',
  'EHOSTUNREACH',
  'ENETUNREACH',
  'ENETDOWN',
  'EPIPE',
  'ECONNABORTED',
  'ESOCKETTIMEDOUT',
  'ERR_SOCKET_CONNECTION_TIMEOUT',
]);
const NETWORK_NAMES = new Set(['ConnectTimeoutError', 'RequestError', 'TimeoutError', 'ReadError']);
const MAX_CAUSE_CHARS = 300;

// `label` names the failure in the operator's words; `meanwhile` says what to do while the agent
// retries by itself; `action` what to do once it gave up. The connector's own text goes to the log only.
export const FAILURES = Object.freeze({
  account: {
    code: 'conta-invalida',
    label: '@ não encontrado',
    meanwhile: 'confira o @ da live',
    action: 'Confira o @ da live e tente de novo',
    retry: false,
  },
  'unknown-account': {
    code: 'conta-nao-encontrada',
    label: 'o TikTok não achou esse @',
    meanwhile: 'confira o @ da live no painel',
    action: 'Confira o @ da live e tente de novo',
    retry: true,
  },
  // The agent's own Portuguese text says which setting is wrong, so the operator reads it too.
  source: {
    code: 'fonte-invalida',
    label: 'fonte simulada inválida',
    meanwhile: 'corrija VOXA_AGENT_SOURCE',
    action: 'Corrija VOXA_AGENT_SOURCE e reinicie o app',
    retry: false,
    ownWords: true,
  },
  'signing-refused': {
    code: 'assinatura-recusada',
    label: 'o serviço de assinatura recusou a chave',
    meanwhile: 'confira a chave SIGN_API_KEY',
    action: 'Confira a chave SIGN_API_KEY do serviço de assinatura e tente de novo',
    retry: false,
  },
  'signing-missing': {
    code: 'assinatura-sem-chave',
    label: 'o serviço de assinatura pede uma chave',
    meanwhile: 'defina a chave SIGN_API_KEY',
    action: 'Defina a chave SIGN_API_KEY do serviço de assinatura e reinicie o app',
    retry: false,
  },
  'rate-limit': {
    code: 'assinatura-limite',
    label: 'limite do serviço de assinatura',
    meanwhile: 'aguarde',
    action: 'Aguarde alguns minutos e conecte de novo',
    retry: true,
  },
  signing: {
    code: 'falha-assinatura',
    label: 'falha no serviço de assinatura',
    meanwhile: 'o app tenta de novo sozinho',
    action: 'Tente conectar de novo em alguns minutos',
    retry: true,
  },
  network: {
    code: 'sem-rede',
    label: 'sem internet',
    meanwhile: 'confira a conexão deste computador',
    action: 'Confira a internet e tente conectar de novo',
    retry: true,
  },
  timeout: {
    code: 'sem-resposta',
    label: 'o TikTok não respondeu a tempo',
    meanwhile: 'confira a internet',
    action: 'Confira a internet e tente conectar de novo',
    retry: true,
  },
  other: {
    code: 'falha-conexao',
    label: 'falha na conexão',
    meanwhile: 'o app tenta de novo sozinho',
    action: 'Tente conectar de novo; se persistir, reinicie o app',
    retry: true,
  },
});

// TikTok answers this code for an account it does not know.
const UNKNOWN_ACCOUNT = /\b19881007\b|user_not_found/i;

function classNames(error) {
  const names = new Set();
  if (error && typeof error === 'object') {
    if (typeof error.name === 'string') names.add(error.name);
    for (let proto = Object.getPrototypeOf(error); proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
      const name = proto.constructor?.name;
      if (name) names.add(name);
    }
  }
  return names;
}

function isNetworkError(error, depth = 0) {
  if (!error || typeof error !== 'object' || depth > 3) return false;
  if (NETWORK_CODES.has(error.code) || NETWORK_CODES.has(error.cause?.code)) return true;
  if ([...classNames(error)].some((name) => NETWORK_NAMES.has(name))) return true;
  // "All sources failed": a network problem when every source failed for want of network.
  const inner = error.config?.requestErrs;
  if (Array.isArray(inner) && inner.length > 0) return inner.every((each) => isNetworkError(each, depth + 1));
  return isNetworkError(error.cause, depth + 1);
}

function mentionsUnknownAccount(error) {
  const inner = Array.isArray(error?.config?.requestErrs) ? error.config.requestErrs : [];
  return [error, ...inner].some((each) => UNKNOWN_ACCOUNT.test(String(each?.message ?? '')));
}

function signingKind(error, signKeyMissing) {
  if (/\bstatus 40[13]\b/.test(String(error.message))) return signKeyMissing ? 'signing-missing' : 'signing-refused';
  return error.reason === 'Connect Error' || isNetworkError(error) ? 'network' : 'signing';
}

// `signKeyMissing`: no signing key was set, so a refusal asks for one rather than for a better one.
export function failureKind(error, { signKeyMissing = false } = {}) {
  const names = classNames(error);
  if (names.has('UserOfflineError')) return 'offline';
  if (names.has('InvalidUniqueIdError')) return 'account';
  if (names.has('SourceError')) return 'source';
  if (names.has('LookupTimeoutError')) return 'timeout';
  if (names.has('PremiumFeatureError')) return signKeyMissing ? 'signing-missing' : 'signing-refused';
  if (names.has('SignatureRateLimitError')) return 'rate-limit';
  if (names.has('SignAPIError')) return signingKind(error, signKeyMissing);
  if (isNetworkError(error)) return 'network';
  return mentionsUnknownAccount(error) ? 'unknown-account' : 'other';
}

// A file path or file address: a "/" that starts a word, or "file:", then folders ending in "/".
// Web addresses are left alone: their slashes follow "//" or a host name.
const FOLDERS = /(?:\bfile:\/\/\/?|(?<![\w.:/~-])\/)(?:[^\s/()'"`,;]*\/)+/gi;

// Stack traces quote where the code lives on this machine (the user's name included); only the file
// name and line stay.
export function withoutPaths(text) {
  return String(text ?? '').replace(FOLDERS, '');
}

// The failure in one short line, inner causes of "all sources failed" included.
export function describeCause(error) {
  const message = error instanceof Error || typeof error?.message === 'string' ? error.message : error;
  const inner = Array.isArray(error?.config?.requestErrs) ? error.config.requestErrs.map((each) => each?.message).filter(Boolean) : [];
  const text = inner.length > 0 ? `${message} (${inner.join('; ')})` : message;
  return sanitizeDiagnostic(withoutPaths(text), { maxLength: MAX_CAUSE_CHARS }) || 'sem detalhes';
}

// An error of the agent's own simulated sources that retrying cannot mend.
export class SourceError extends Error {
  constructor(message) {
    super(message);
    this.name = 'SourceError';
  }
}

// A lookup of the connector that did not answer in time; the agent gives up waiting and retries.
export class LookupTimeoutError extends Error {
  constructor(what, ms) {
    super(`${what} sem resposta em ${Math.round(ms / 1000)} s`);
    this.name = 'LookupTimeoutError';
  }
}
