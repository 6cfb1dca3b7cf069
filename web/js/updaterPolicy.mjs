// When an update may be applied, and what a launcher may hand the panel.
// A live in progress always wins over an update: installing would end the round.
import { normalizeAccount } from './liveAccount.mjs';
import { valueText } from './valueText.mjs';

export const CHANNELS = Object.freeze(['stable', 'beta']);
export const DEFAULT_CHANNEL = 'stable';

const POSTPONING_STATES = new Set(['connected', 'connecting', 'waiting-live']);

/**
 * @param {{ liveState?: string, roundStatus?: string, channel?: string }} [state]
 * @returns {{ allow: boolean, reason: string }}
 */
export function updateDecision({ liveState = 'disconnected', roundStatus = 'idle', channel = DEFAULT_CHANNEL } = {}) {
  if (!CHANNELS.includes(channel)) {
    return { allow: false, reason: `canal esperado ${CHANNELS.join(', ')}; recebido ${channel}` };
  }
  if (roundStatus === 'running') {
    return { allow: false, reason: 'rodada em andamento: atualização adiada até o fim da rodada' };
  }
  if (POSTPONING_STATES.has(liveState)) {
    return { allow: false, reason: 'live conectada: atualização adiada até desconectar' };
  }
  return { allow: true, reason: `atualização liberada no canal ${channel}` };
}

// Opening with an account only pre-fills the connection form; it never connects by itself.
/**
 * @param {{ account?: unknown }} [request]
 * @returns {{ account: string, autoConnect: boolean, issues: import('./records.mjs').IssueRecord[] }}
 */
export function launcherRequest({ account } = {}) {
  const trimmed = valueText(account).trim();
  if (trimmed === '') return { account: '', autoConnect: false, issues: [] };
  // A lone "@" is no account to the configuration, but a launcher that passed one meant a handle.
  const { handle, issues } = normalizeAccount(trimmed);
  if (handle === '' || issues.length > 0) {
    return {
      account: '',
      autoConnect: false,
      issues: [
        {
          field: 'account',
          message:
            '@ recebido pela abertura esperado com 2 a 24 caracteres alfanuméricos, ponto ou sublinhado; recebido ' +
            JSON.stringify(trimmed),
        },
      ],
    };
  }
  return { account: handle, autoConnect: false, issues: [] };
}
