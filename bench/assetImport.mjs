// Imports a 16 MiB picture through the pages' asset API into the real test host, and one
// byte over the cap: time seen by the page, and the host process's peak memory above what
// it held before the call (VmHWM after resetting it through clear_refs). Run by
// assetImport.bench.sh on Xvfb.
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, makeHome, stopCleanly } from '../host/tests/real/launch.mjs';
import { createPageDriver } from '../host/tests/real/pageDriver.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TEST_HOST = process.env.VOXA_TEST_HOST ?? join(ROOT, 'build/host/tests/voxa-plena-testhost');
// VOXA_TEST_HOST names another build of the test host, to compare with.
const MAX_ASSET_BYTES = 16 * 1024 * 1024;
const ROUNDS = Number(process.env.VOXA_BENCH_ROUNDS ?? 3);
// The old form of the call took longer than the driver's usual wait.
const ANSWER_TIMEOUT_MS = 300000;

const kib = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// Bytes that do not repeat, so nothing along the way can shortcut them.
const makeBytes = (size) => `
  const bytes = new Uint8Array(${size});
  let x = 2463534242;
  for (let i = 0; i < bytes.length; i += 1) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    bytes[i] = x & 255;
  }
  window.__benchBytes = bytes;
  return bytes.length;`;

const importBytes = (name) => `
  const { createAssetUrls } = await import('/js/storage/assetUrls.mjs');
  const assets = createAssetUrls(window.__VOXA_HOST__);
  const started = performance.now();
  let outcome;
  try {
    outcome = { stored: await assets.import(${JSON.stringify(name)}, window.__benchBytes) };
  } catch (error) {
    outcome = { refused: String(error) };
  }
  return { ms: performance.now() - started, ...outcome };`;

async function measure(driver, pid, size, name) {
  await driver.evaluate('main', makeBytes(size));
  const before = kib(pid, 'VmRSS');
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const result = await driver.evaluate('main', importBytes(name));
  const peakMiB = (kib(pid, 'VmHWM') - before) / 1024;
  return { size, ...result, peakAboveMiB: Number(peakMiB.toFixed(1)) };
}

const home = makeHome();
try {
  const driver = createPageDriver({ answerTimeoutMs: ANSWER_TIMEOUT_MS });
  const running = launch(TEST_HOST, {
    home,
    stdin: 'pipe',
    timeoutMs: ROUNDS * 4 * ANSWER_TIMEOUT_MS,
    onLine: driver.onLine,
    env: { VOXA_TEST_MAIN_PAGE: '/__test/drag.html', VOXA_TEST_PANEL_PAGE: '/__test/drag.html' },
  });
  driver.attach(running.child);
  await driver.whenLoaded(['main']);
  const pid = running.child.pid;
  for (let round = 1; round <= ROUNDS; round += 1) {
    const near = await measure(driver, pid, MAX_ASSET_BYTES, 'perto-do-limite.png');
    const written = statSync(join(home.dataDir, 'assets', 'perto-do-limite.png')).size;
    console.log(JSON.stringify({ round, ...near, written, ms: Math.round(near.ms) }));
    const over = await measure(driver, pid, MAX_ASSET_BYTES + 1, 'acima-do-limite.png');
    console.log(JSON.stringify({ round, ...over, ms: Math.round(over.ms) }));
  }
  await stopCleanly(running);
} finally {
  home.remove();
}
