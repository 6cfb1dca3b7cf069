// Sorts the connector's failures into what the agent does next: wait for the live,
// retry, or give up with a code and an action the operator can follow.
// Errors are told apart by class name along the prototype chain, so the agent does not
// need to load the connector to read them (the simulated sources never load it).
import { sanitizeDiagnostic } from '../web/js/liveProtocol.mjs';

const NETWORK_CODES = new Set([
  'ENOTFOUND', 'EAI_AGAIN', 'ECONNREFUSED', 'ECONNRESET', 'ETIMEDOUT', 'EHOSTUNREACH',
  'ENETUNREACH', 'ENETDOWN', 'EPIPE', 'ECONNABORTED', 'ESOCKETTIMEDOUT', 'ERR_SOCKET_CONNECTION_TIMEOUT',
]);
const NETWORK_NAMES = new Set(['ConnectTimeoutError', 'RequestError', 'TimeoutError', 'ReadError']);
const MAX_CAUSE_CHARS = 300;

export const FAILURES = Object.freeze({
  account: { code: 'conta-invalida', label: '@ não encontrado', action: 'Confira o @ da live e tente de novo', retry: false },
  source: { code: 'fonte-invalida', label: 'fonte simulada inválida', action: 'Corrija VOXA_AGENT_SOURCE e reinicie o app', retry: false },
  'signing-refused': { code: 'assinatura-recusada', label: 'serviço de assinatura recusou o acesso', action: 'Confira a chave SIGN_API_KEY do serviço de assinatura e tente de novo', retry: false },
  'rate-limit': { code: 'assinatura-limite', label: 'limite do serviço de assinatura', action: 'Aguarde alguns minutos e conecte de novo', retry: true },
  signing: { code: 'falha-assinatura', label: 'falha no serviço de assinatura', action: 'Tente conectar de novo em alguns minutos', retry: true },
  network: { code: 'sem-rede', label: 'sem rede', action: 'Confira a internet e tente conectar de novo', retry: true },
  other: { code: 'falha-conexao', label: 'falha na conexão', action: 'Tente conectar de novo; se persistir, reinicie o app', retry: true },
});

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

export function failureKind(error) {
  const names = classNames(error);
  if (names.has('UserOfflineError')) return 'offline';
  if (names.has('InvalidUniqueIdError')) return 'account';
  if (names.has('SourceError')) return 'source';
  if (names.has('PremiumFeatureError')) return 'signing-refused';
  if (names.has('SignatureRateLimitError')) return 'rate-limit';
  if (names.has('SignAPIError')) {
    if (/\bstatus 40[13]\b/.test(String(error.message))) return 'signing-refused';
    return error.reason === 'Connect Error' || isNetworkError(error) ? 'network' : 'signing';
  }
  return isNetworkError(error) ? 'network' : 'other';
}

// The failure in one short line, inner causes of "all sources failed" included.
export function describeCause(error) {
  const message = error instanceof Error || typeof error?.message === 'string' ? error.message : error;
  const inner = Array.isArray(error?.config?.requestErrs)
    ? error.config.requestErrs.map((each) => each?.message).filter(Boolean)
    : [];
  const text = inner.length > 0 ? `${message} (${inner.join('; ')})` : message;
  return sanitizeDiagnostic(text, { maxLength: MAX_CAUSE_CHARS }) || 'sem detalhes';
}

// An error of the agent's own simulated sources that retrying cannot mend.
export class SourceError extends Error {
  constructor(message) {
    super(message);
    this.name = 'SourceError';
  }
}
