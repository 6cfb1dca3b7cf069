import { test } from 'node:test';
import assert from 'node:assert/strict';
import { votePortrait, portraitForSequence } from '../../web/js/votePortrait.mjs';

const P22 = { src: './assets/portrait-22.png', alt: 'Retrato ilustrado do voto 22' };
const P13 = { src: './assets/portrait-13.png', alt: 'Retrato ilustrado do voto 13' };

test('the built-in portraits belong to the vote numbers 22 and 13 only', async (t) => {
  const cases = [
    ['22', P22],
    ['13', P13],
    [22, P22],
    ['45', null],
    ['', null],
    [undefined, null],
    ['constructor', null],
  ];
  for (const [sequence, expected] of cases) {
    await t.test(`vote number ${JSON.stringify(sequence) ?? 'undefined'}`, () => assert.deepEqual(portraitForSequence(sequence), expected));
  }
});

test('the portrait shows once the whole vote number is typed and stays through the end screen', async (t) => {
  const cases = [
    { phase: 'idle', lcd: '', expected: null },
    { phase: 'digit', lcd: '2', expected: null },
    { phase: 'digit', lcd: '22', expected: P22 },
    { phase: 'confirma', lcd: '22', expected: P22 },
    { phase: 'fim', lcd: 'FIM', expected: P22 },
  ];
  for (const { phase, lcd, expected } of cases) {
    await t.test(`${phase} "${lcd}"`, () => assert.deepEqual(votePortrait({ sequence: '22', lcd, phase }), expected));
  }
});

test('a vote number without a built-in portrait never shows one', async (t) => {
  for (const [phase, lcd] of [
    ['digit', '45'],
    ['confirma', '45'],
    ['fim', 'FIM'],
  ]) {
    await t.test(phase, () => assert.equal(votePortrait({ sequence: '45', lcd, phase }), null));
  }
});
