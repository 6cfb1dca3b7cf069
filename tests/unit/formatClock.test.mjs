import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatClock } from '../../web/js/formatClock.mjs';

test('formatClock shows minutes and seconds, rounding seconds up', async (t) => {
  const cases = [
    [420000, '07:00'],
    [59001, '01:00'],
    [59000, '00:59'],
    [1, '00:01'],
    [0, '00:00'],
    [-5, '00:00'],
    [61000, '01:01'],
    [6000000, '100:00'],
    [5999999, '100:00'],
    [Number.NaN, '00:00'],
  ];
  for (const [ms, text] of cases) {
    await t.test(`${ms} ms reads ${text}`, () => assert.equal(formatClock(ms), text));
  }
});
