// The Brazilian taxpayer number: digits, the on-screen mask and the two check digits.
import { describeValue, valueText } from './valueText.mjs';

const CPF_LENGTH = 11;

export function cpfDigits(value) {
  return valueText(value).replace(/\D/g, '').slice(0, CPF_LENGTH);
}

export function maskCpf(value) {
  const digits = cpfDigits(value);
  const groups = [digits.slice(0, 3), digits.slice(3, 6), digits.slice(6, 9)].filter(Boolean);
  const check = digits.slice(9);
  return groups.join('.') + (check ? `-${check}` : '');
}

// Check digit over the first `count` digits, weights from count + 1 down to 2.
function checkDigit(digits, count) {
  let sum = 0;
  for (let i = 0; i < count; i += 1) sum += Number(digits[i]) * (count + 1 - i);
  const rest = (sum * 10) % 11;
  return rest === 10 ? 0 : rest;
}

export function isValidCpf(value) {
  const digits = cpfDigits(value);
  if (digits.length !== CPF_LENGTH || /^(\d)\1*$/.test(digits)) return false;
  return checkDigit(digits, 9) === Number(digits[9]) && checkDigit(digits, 10) === Number(digits[10]);
}

export function makeCpf(value) {
  const base = cpfDigits(value).slice(0, 9);
  if (base.length < 9) {
    throw new Error(`nove dígitos esperados para montar CPF; recebido ${describeValue(value)}`);
  }
  const ten = base + checkDigit(base, 9);
  return ten + checkDigit(ten, 10);
}
