// The TikTok account handle: stored and sent without "@", shown with exactly one.
import { describeValue } from './valueText.mjs';
/** @import { IssueRecord } from './records.mjs' */

export const MIN_HANDLE_LENGTH = 2;
export const MAX_HANDLE_LENGTH = 24;

const HANDLE_CHARACTERS = /^[A-Za-z0-9._]+$/;

const refused = (message, raw) => ({
  handle: '',
  issues: [{ field: 'account', message: `${message}; recebido ${describeValue(raw)}` }],
});

/**
 * @param {unknown} value
 * @returns {{ handle: string, issues: IssueRecord[] }}
 */
export function normalizeAccount(value) {
  if (value === undefined || value === null) return { handle: '', issues: [] };
  if (typeof value !== 'string') return refused('@ esperado como texto', value);
  const handle = value.trim().replace(/^@+/, '');
  // No account given is not an error: the panel simply has nothing to connect to.
  if (handle === '') return { handle: '', issues: [] };
  if (handle.length < MIN_HANDLE_LENGTH || handle.length > MAX_HANDLE_LENGTH) {
    return refused(`@ esperado com ${MIN_HANDLE_LENGTH} a ${MAX_HANDLE_LENGTH} caracteres`, value);
  }
  if (!HANDLE_CHARACTERS.test(handle)) {
    return refused('@ esperado com letras, números, ponto ou sublinhado (sem espaço)', value);
  }
  return { handle, issues: [] };
}

/**
 * @param {unknown} handle
 * @returns {string}
 */
export function displayAccount(handle) {
  const bare = String(handle ?? '').replace(/^@+/, '');
  return bare === '' ? 'sem conta' : `@${bare}`;
}
