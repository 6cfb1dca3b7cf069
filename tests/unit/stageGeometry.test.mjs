import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stageScale, fingerTranslation } from '../../web/js/stageGeometry.mjs';

test('the canvas scale fits the whole 430 × 764 canvas inside the window', async (t) => {
  const cases = [
    { window: [430, 764], scale: 1 },
    { window: [860, 1528], scale: 2 },
    { window: [1920, 1080], scale: 1080 / 764 },
    { window: [215, 1528], scale: 0.5 },
  ];
  for (const { window, scale } of cases) {
    await t.test(`window ${window.join(' × ')}`, () => assert.equal(stageScale(...window), scale));
  }
});

test('the fingertip lands on the centre of the key as drawn, whatever the canvas scale', async (t) => {
  const cases = [
    {
      name: 'unscaled canvas',
      key: { left: 150, top: 300, width: 20, height: 14 },
      wrap: { left: 100, top: 200, width: 200, height: 250 },
      layoutWidth: 200,
      armTop: 140,
      expected: { x: 27, y: -40 },
    },
    {
      name: 'canvas drawn at twice its size',
      key: { left: 300, top: 600, width: 40, height: 28 },
      wrap: { left: 200, top: 400, width: 400, height: 500 },
      layoutWidth: 200,
      armTop: 140,
      expected: { x: 27, y: -40 },
    },
  ];
  for (const { name, key, wrap, layoutWidth, armTop, expected } of cases) {
    await t.test(name, () => assert.deepEqual(fingerTranslation(key, wrap, layoutWidth, armTop), expected));
  }
});
