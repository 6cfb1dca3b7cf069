// Reading the answers of the vote server: its status, its JSON body, and on failure the
// Portuguese text the server gave in `error`, or the bare status code when it gave none.
import { valueText } from './valueText.mjs';

/**
 * The answer's status and JSON body; a body that is missing or not JSON reads as null.
 * @param {Response} response
 * @returns {Promise<{ ok: boolean, status: number, body: any }>}
 */
export async function readAnswer(response) {
  let body = null;
  try {
    body = await response.json();
  } catch {
    /* no JSON body */
  }
  return { ok: response.ok, status: response.status, body };
}

/**
 * The answer's JSON body. A failure status throws the server's `error` text (or "HTTP <status>");
 * a success whose body is not JSON throws the parse failure.
 * @param {Response} response
 * @returns {Promise<any>}
 */
export async function answerJson(response) {
  let body = null;
  try {
    body = await response.json();
  } catch (failure) {
    if (response.ok) throw failure;
  }
  if (!response.ok) throw new Error(answerError(response.status, body));
  return body;
}

/**
 * @param {number} status
 * @param {any} body
 * @returns {string}
 */
export function answerError(status, body) {
  return valueText(body?.error) || `HTTP ${status}`;
}
