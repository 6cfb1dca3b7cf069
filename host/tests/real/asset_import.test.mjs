// Pictures imported through the pages' asset API into the real test host: a file at the size
// cap arrives byte for byte, one byte more is refused with the host's own text and leaves
// nothing behind, and the host keeps answering afterwards.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { launch, makeHome, stopCleanly, testHost } from './launch.mjs';
import { createPageDriver } from './pageDriver.mjs';

const MAX_ASSET_BYTES = 16 * 1024 * 1024;

// Bytes that do not repeat, made the same way in the page and here.
function xorshiftBytes(size) {
  const bytes = new Uint8Array(size);
  let x = 2463534242;
  for (let i = 0; i < bytes.length; i += 1) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 255;
  }
  return bytes;
}

const importInPage = (name, size) => `
  const { createAssetUrls } = await import('/js/storage/assetUrls.mjs');
  const xorshiftBytes = ${xorshiftBytes.toString()};
  const assets = createAssetUrls(window.__VOXA_HOST__);
  try {
    return { stored: await assets.import(${JSON.stringify(name)}, xorshiftBytes(${size}).buffer) };
  } catch (error) {
    return { refused: String(error) };
  }`;

let home;
let running;
let driver;

before(async () => {
  home = makeHome();
  driver = createPageDriver({ answerTimeoutMs: 120000 });
  running = launch(testHost(), {
    home,
    stdin: 'pipe',
    timeoutMs: 400000,
    onLine: driver.onLine,
    env: { VOXA_TEST_MAIN_PAGE: '/__test/drag.html', VOXA_TEST_PANEL_PAGE: '/__test/drag.html' },
  });
  driver.attach(running.child);
  await driver.whenLoaded(['main']);
});

after(async () => {
  await stopCleanly(running);
  home.remove();
});

const cases = [
  ['a file at the cap is stored byte for byte', 'no-limite.png', MAX_ASSET_BYTES, { stored: 'no-limite.png' }],
  [
    'a file one byte over the cap is refused with the size it has',
    'acima.png',
    MAX_ASSET_BYTES + 1,
    { refused: `arquivo "acima.png" com ${MAX_ASSET_BYTES + 1} bytes; máximo ${MAX_ASSET_BYTES}` },
  ],
  ['a small sound after them is stored too', 'som.ogg', 1000, { stored: 'som.ogg' }],
];

for (const [name, file, size, expected] of cases) {
  test(name, async () => {
    assert.deepEqual(await driver.evaluate('main', importInPage(file, size)), expected);
    const path = join(home.dataDir, 'assets', file);
    if (expected.stored) {
      assert.ok(Buffer.from(xorshiftBytes(size)).equals(readFileSync(path)), `${file} differs from what the page sent`);
    } else {
      assert.equal(existsSync(path), false);
    }
  });
}
