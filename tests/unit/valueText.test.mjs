import { test } from 'node:test';
import assert from 'node:assert/strict';
import { describeValue, failureText, scheduleTimeout, valueText } from '../../web/js/valueText.mjs';

const cycle = {};
cycle.self = cycle;
const unprintable = {
  toString() {
    throw new Error('no text');
  },
};
const bare = Object.create(null);

test('describeValue prints absent, text and other values the way messages quote them', async (t) => {
  const cases = [
    ['absent', undefined, 'undefined'],
    ['text as a JSON string', 'rosa', '"rosa"'],
    ['null', null, 'null'],
    ['a number', 12, '12'],
    ['a list', [1, 'a'], '[1,"a"]'],
    ['a record', { a: 1 }, '{"a":1}'],
    ['a big integer, which has no JSON form', 10n, '10'],
    ['a symbol', Symbol('s'), 'Symbol(s)'],
    ['a cycle', cycle, '[object Object]'],
    [
      'an object with neither JSON nor text form',
      {
        toJSON() {
          throw new Error('x');
        },
        ...unprintable,
      },
      '[object Object]',
    ],
  ];
  for (const [name, value, expected] of cases) {
    await t.test(name, () => assert.equal(describeValue(value), expected));
  }
});

test('valueText gives the plain text, or nothing for absent and unprintable values', async (t) => {
  const cases = [
    ['undefined', undefined, ''],
    ['null', null, ''],
    ['text unchanged, blanks kept', ' rosa ', ' rosa '],
    ['zero', 0, '0'],
    ['false', false, 'false'],
    ['a big integer', 5655n, '5655'],
    ['a throwing toString', unprintable, ''],
    ['an object without prototype', bare, ''],
  ];
  for (const [name, value, expected] of cases) {
    await t.test(name, () => assert.equal(valueText(value), expected));
  }
});

test('failureText reads host texts, error messages and anything else as its text', async (t) => {
  const cases = [
    ['a host rejection text', 'disco cheio', 'disco cheio'],
    ['an error', new Error('sem permissão'), 'sem permissão'],
    ['an error-like record', { message: 'falhou' }, 'falhou'],
    ['a record whose message is not text', { message: 5 }, '[object Object]'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['an empty text', '', ''],
  ];
  for (const [name, value, expected] of cases) {
    await t.test(name, () => assert.equal(failureText(value), expected));
  }
});

test('scheduleTimeout runs the callback once after the delay unless cancelled first', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const events = [];
  scheduleTimeout(100, () => events.push('kept'));
  const cancel = scheduleTimeout(100, () => events.push('cancelled'));
  t.mock.timers.tick(99);
  assert.deepEqual(events, []);
  cancel();
  t.mock.timers.tick(1);
  t.mock.timers.tick(500);
  assert.deepEqual(events, ['kept']);
});
