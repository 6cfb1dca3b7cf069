import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpfDigits, isValidCpf, makeCpf, maskCpf } from '../../web/js/cpf.mjs';

test('cpfDigits keeps the first eleven digits of any value', async (t) => {
  const cases = [
    ['123.456.789-09', '12345678909'],
    ['abc123def456789099999', '12345678909'],
    [undefined, ''],
    [null, ''],
    [12345, '12345'],
  ];
  for (const [value, expected] of cases) {
    await t.test(String(value), () => assert.equal(cpfDigits(value), expected));
  }
});

test('maskCpf punctuates the digits as they are typed', async (t) => {
  const cases = [
    ['', ''],
    ['1', '1'],
    ['123', '123'],
    ['1234', '123.4'],
    ['123456', '123.456'],
    ['1234567', '123.456.7'],
    ['123456789', '123.456.789'],
    ['1234567890', '123.456.789-0'],
    ['12345678909', '123.456.789-09'],
    ['123.456.789-0912', '123.456.789-09'],
    ['12a3.4', '123.4'],
  ];
  for (const [value, expected] of cases) {
    await t.test(JSON.stringify(value), () => assert.equal(maskCpf(value), expected));
  }
});

test('isValidCpf checks length, repeated digits and both check digits', async (t) => {
  const cases = [
    ['12345678909', true],
    ['123.456.789-09', true],
    ['52998224725', true],
    ['123.456.789-00', false],
    ['12345678919', false],
    ['111.111.111-11', false],
    ['00000000000', false],
    ['1234567890', false],
    ['', false],
  ];
  for (const [value, expected] of cases) {
    await t.test(value || 'empty', () => assert.equal(isValidCpf(value), expected));
  }
});

test('makeCpf appends the check digits to nine digits', async (t) => {
  const cases = [
    ['123456789', '12345678909'],
    ['529982247', '52998224725'],
    ['123.456.789-55', '12345678909'],
    ['12345678', 'nove dígitos esperados para montar CPF; recebido "12345678"'],
    [undefined, 'nove dígitos esperados para montar CPF; recebido undefined'],
  ];
  for (const [value, expected] of cases) {
    await t.test(String(value), () => {
      if (/^\d{11}$/.test(expected)) {
        assert.equal(makeCpf(value), expected);
        assert.equal(isValidCpf(expected), true);
      } else {
        assert.throws(() => makeCpf(value), { message: expected });
      }
    });
  }
});

test('every number makeCpf builds passes the check, and changing a check digit fails it', () => {
  for (let n = 100000000; n < 1000000000; n += 7919113) {
    const cpf = makeCpf(String(n));
    if (/^(\d)\1*$/.test(cpf)) continue;
    assert.equal(isValidCpf(cpf), true, cpf);
    const wrong = cpf.slice(0, 10) + String((Number(cpf[10]) + 1) % 10);
    assert.equal(isValidCpf(wrong), false, wrong);
  }
});
