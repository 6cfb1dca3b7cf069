import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { REFUSAL_TEXTS, refusalText } from '../../web/js/refusalText.mjs';

// Every refusal code the engine, the rules and the gift adapter can answer, read from their source,
// so a new code without Portuguese words fails here.
async function refusalCodes() {
  const sources = ['giftIntake.mjs', 'paidVoteIntake.mjs', 'giftRules.mjs', 'liveGiftAdapter.mjs'];
  const codes = new Set();
  for (const name of sources) {
    const text = await readFile(new URL(`../../web/js/${name}`, import.meta.url), 'utf8');
    for (const match of text.matchAll(/(?:refused\(|return )'([a-z]+(?:-[a-z]+)*)'/g)) codes.add(match[1]);
    for (const match of text.matchAll(/reason: '([a-z]+(?:-[a-z]+)*)'/g)) codes.add(match[1]);
  }
  // A match's outcomes and the winner's tie, not refusals.
  codes.delete('gift-id');
  codes.delete('name');
  codes.delete('tie');
  return [...codes];
}

test('every refusal code the game can answer has Portuguese words', async () => {
  const codes = await refusalCodes();
  assert.ok(codes.includes('session-mismatch') && codes.includes('round-closed') && codes.includes('invalid-units'));
  const missing = codes.filter((code) => !Object.hasOwn(REFUSAL_TEXTS, code));
  assert.deepEqual(missing, []);
});

test('codes read as the operator words them, never as the code', () => {
  const cases = [
    ['unknown-gift', 'presente sem regra'],
    ['round-closed', 'rodada encerrada'],
    ['duplicate', 'presente repetido'],
    ['session-mismatch', 'de outra conexão da live'],
    ['not-a-code', 'motivo não reconhecido'],
    [undefined, 'motivo não reconhecido'],
    ['toString', 'motivo não reconhecido'],
  ];
  for (const [code, expected] of cases) assert.equal(refusalText(code), expected, String(code));
  for (const [code, words] of Object.entries(REFUSAL_TEXTS)) assert.doesNotMatch(words, new RegExp(`${code}|[a-z]+-[a-z]+`), code);
});
