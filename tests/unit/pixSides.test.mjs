import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PIX_SIDES, assertPixSide, publicVoxaName } from '../../web/js/pixSides.mjs';

test('every paid vote destination has a fixed public name', () => {
  assert.deepEqual(
    PIX_SIDES.map((side) => [assertPixSide(side), publicVoxaName(side)]),
    [
      ['left', '22'],
      ['right', '13'],
      ['nulo', 'nulo'],
    ],
  );
});

test('an unknown destination throws with the received value', async (t) => {
  const cases = [
    ['Left', 'recebido Left', 'recebido "Left"'],
    [undefined, 'recebido undefined', 'recebido undefined'],
    [null, 'recebido null', 'recebido null'],
    [22, 'recebido 22', 'recebido 22'],
  ];
  for (const [side, asserted, published] of cases) {
    await t.test(JSON.stringify(side) ?? 'undefined', () => {
      assert.throws(() => assertPixSide(side), { message: `voxa esperada left|right|nulo; ${asserted}` });
      assert.throws(() => publicVoxaName(side), { message: `voxa esperada left, right ou nulo; ${published}` });
    });
  }
});
