import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ASAAS_MIN_CENTS, ASAAS_MIN_REAIS, centsFromReais, clampVoteReais, votesFromCents } from '../../web/js/credits.mjs';

test('the minimum charge is five reais', () => {
  assert.deepEqual([ASAAS_MIN_REAIS, ASAAS_MIN_CENTS], [5, 500]);
});

test('centsFromReais takes whole reais from the minimum up', async (t) => {
  const cases = [
    [5, 500],
    [37, 3700],
    [4, 'reais esperado inteiro ≥ 5; recebido 4'],
    [5.5, 'reais esperado inteiro ≥ 5; recebido 5.5'],
    ['10', 'reais esperado inteiro ≥ 5; recebido "10"'],
    [undefined, 'reais esperado inteiro ≥ 5; recebido undefined'],
  ];
  for (const [reais, expected] of cases) {
    await t.test(String(reais), () => {
      if (typeof expected === 'number') assert.equal(centsFromReais(reais), expected);
      else assert.throws(() => centsFromReais(reais), { message: expected });
    });
  }
});

test('clampVoteReais snaps anything that is not a whole amount from 5 up to 5', async (t) => {
  const cases = [
    [4, 5],
    [12.5, 5],
    ['', 5],
    ['abc', 5],
    [null, 5],
    [-10, 5],
    [7, 7],
    ['20', 20],
    [5, 5],
  ];
  for (const [value, expected] of cases) {
    await t.test(JSON.stringify(value), () => assert.equal(clampVoteReais(value), expected));
  }
});

test('votesFromCents counts one vote per whole real and names each refusal', async (t) => {
  const cases = [
    [2500, 25],
    [500, 5],
    [499, 'cobrança mínima é R$ 5 (500 centavos); recebido 499'],
    [2550, 'voto conta real inteiro (múltiplo de 100 centavos); recebido 2550'],
    [10.5, 'centavos esperado inteiro; recebido 10.5'],
    ['2500', 'centavos esperado inteiro; recebido "2500"'],
  ];
  for (const [cents, expected] of cases) {
    await t.test(String(cents), () => {
      if (typeof expected === 'number') assert.equal(votesFromCents(cents), expected);
      else assert.throws(() => votesFromCents(cents), { message: expected });
    });
  }
});
