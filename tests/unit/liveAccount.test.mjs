import { test } from 'node:test';
import assert from 'node:assert/strict';
import { displayAccount, normalizeAccount } from '../../web/js/liveAccount.mjs';

const LENGTH = '@ esperado com 2 a 24 caracteres; recebido ';
const CHARACTERS = '@ esperado com letras, números, ponto ou sublinhado (sem espaço); recebido ';

const cases = [
  ['a missing handle is no account and no problem', undefined, '', []],
  ['null is no account and no problem', null, '', []],
  ['an empty text is no account and no problem', '', '', []],
  ['a lone "@" is no account and no problem', '@', '', []],
  ['surrounding spaces and every leading "@" are removed, case kept', ' @@Conta_1 ', 'Conta_1', []],
  ['dots and underscores are allowed', 'a.b_c', 'a.b_c', []],
  ['two characters is the shortest handle', 'ab', 'ab', []],
  ['24 characters is the longest handle', 'x'.repeat(24), 'x'.repeat(24), []],
  ['one character is too short', 'a', '', [LENGTH + '"a"']],
  ['25 characters is too long and quotes the raw input', '@' + 'y'.repeat(25), '', [`${LENGTH}"@${'y'.repeat(25)}"`]],
  ['a space inside is refused', 'conta nova', '', [CHARACTERS + '"conta nova"']],
  ['accented letters are refused', 'joão', '', [CHARACTERS + '"joão"']],
  ['a number is not a text', 123, '', ['@ esperado como texto; recebido 123']],
  ['a list is not a text', ['ab'], '', ['@ esperado como texto; recebido ["ab"]']],
];

for (const [name, input, handle, messages] of cases) {
  test(`normalizeAccount: ${name}`, () => {
    assert.deepEqual(normalizeAccount(input), {
      handle,
      issues: messages.map((message) => ({ field: 'account', message })),
    });
  });
}

for (const [input, shown] of [
  ['@@x1', '@x1'],
  ['conta', '@conta'],
  ['', 'sem conta'],
  ['@', 'sem conta'],
  [undefined, 'sem conta'],
]) {
  test(`displayAccount shows ${JSON.stringify(input)} as ${JSON.stringify(shown)}`, () => {
    assert.equal(displayAccount(input), shown);
  });
}
