import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { fakeHostScript } from '../helpers/fakeHostBridge.mjs';
import { defaultConfig, serializeConfig } from '../../web/js/configSchema.mjs';

// What the captured stage shows: geometry and visibility measured in Chromium over the in-memory host.
let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => browser?.close());

const SCALES = [
  [1, 430, 764],
  [1.5, 645, 1146],
  [2, 860, 1528],
  [2.5, 1075, 1910],
];

const line = (event) => JSON.stringify({ account: 'conta.teste', ...event });
const agent = (page, event) => page.evaluate((l) => window.__host.broadcast('live:event', l), line(event));

async function openStage({ width = 430, height = 764, cleanCapture = true } = {}) {
  const page = await browser.newPage(null, { viewport: { width, height } });
  const config = defaultConfig();
  config.stage.cleanCapture = cleanCapture;
  await page.addInitScript(fakeHostScript({ dataDir: '/dados/voxa-plena', text: serializeConfig(config) }));
  await page.goto(`${browser.baseUrl}/desktop.html`);
  await page.waitForFunction(() => document.getElementById('clock').textContent !== '');
  return page;
}

async function goLive(page) {
  await agent(page, { type: 'state', state: 'validating' });
  await agent(page, { type: 'state', state: 'connecting', attempt: 1 });
  await agent(page, { type: 'state', state: 'connected', sessionId: 's-1', roomId: '740' });
  await page.waitForFunction(() => document.getElementById('live-pill').textContent === 'Ao vivo');
}

// Distance from the bottom of the boards to the top of the machines, in canvas pixels.
function boardsToMachines(page) {
  return page.evaluate(() => {
    const boards = document.querySelector('.boards').getBoundingClientRect();
    const machine = document.getElementById('voxa-left').getBoundingClientRect();
    return machine.top - boards.bottom;
  });
}

test('live with a clean capture, nothing meant for the operator shows on the stage, notes included', async () => {
  const page = await openStage();
  await goLive(page);
  await agent(page, { type: 'gift', id: 'm-1', name: 'Rosa', units: 2, viewer: 'ana', sessionId: 's-1', roomId: '740', giftId: null });
  await page.waitForFunction(() => document.getElementById('total-points').textContent === '2', null, { timeout: 10000 });
  // A test key gives the paused notice, R over a live score the second-press note.
  await page.keyboard.press('1');
  await page.keyboard.press('r');
  await page.waitForFunction(() => document.getElementById('restart-note').textContent !== '');
  const operatorOnly = ['.test-controls', '#hint', '#config-notice', '#restart-note', '#open-panel', '#again'];
  const visible = [];
  for (const selector of operatorOnly) if (await page.locator(selector).isVisible()) visible.push(selector);
  assert.deepEqual(visible, []);
  await page.close();
});

test('the stage text cannot be selected, not even with Ctrl+A', async () => {
  const page = await openStage();
  await page.keyboard.press('Control+A');
  await page.mouse.move(30, 60);
  await page.mouse.down();
  await page.mouse.move(400, 700);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
  await page.close();
});

test('live with a clean capture, the machines stay right under the boards as in test mode', async () => {
  const page = await openStage();
  const inTest = await boardsToMachines(page);
  await goLive(page);
  await page.waitForFunction(() => document.body.classList.contains('clean-capture'));
  const inLive = await boardsToMachines(page);
  // A band of a few pixels at most; before, a sixth of the frame stood empty there.
  assert.ok(inLive >= 0, `machines overlap the boards by ${-inLive}px`);
  assert.ok(Math.abs(inLive - inTest) <= 4, `gap ${inLive}px live against ${inTest}px in test mode`);
  const hands = await page.evaluate(() => {
    const sleeve = document.querySelector('#arm-left .sleeve').getBoundingClientRect();
    return { sleeveBottom: sleeve.bottom, frameBottom: document.getElementById('stage').getBoundingClientRect().bottom };
  });
  assert.ok(hands.sleeveBottom >= hands.frameBottom, 'the sleeve runs to the bottom of the frame');
  await page.close();
});

for (const [scale, width, height] of SCALES) {
  test(`at ${scale}× the wide keys' labels fit inside their keys with a margin`, async () => {
    const page = await openStage({ width, height });
    const keys = await page.evaluate(() =>
      [...document.querySelectorAll('#voxa-left .key.wide, #voxa-right .key.wide')].map((key) => {
        const range = document.createRange();
        range.selectNodeContents(key);
        const label = range.getBoundingClientRect();
        const box = key.getBoundingClientRect();
        return { label: key.textContent, left: label.left - box.left, right: box.right - label.right, share: label.width / box.width };
      }),
    );
    assert.equal(keys.length, 6);
    // Scaled up, glyphs paint a little wider than they are laid out, so a label needs room to spare.
    const crowded = keys.filter((key) => key.share > 0.85 || key.left <= 0 || key.right <= 0);
    assert.deepEqual(crowded, []);
    await page.close();
  });
}

test('the header keeps one line when the connection pill shows an error', async () => {
  const page = await openStage();
  const header = () =>
    page.evaluate(() => {
      const bar = document.querySelector('.topbar');
      const note = document.getElementById('mode-note');
      const range = document.createRange();
      range.selectNodeContents(note);
      const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
      return { height: bar.getBoundingClientRect().height, noteLines: lines.size };
    });
  const calm = await header();
  await agent(page, { type: 'error', code: 'sem-rede', message: 'sem internet', action: 'Confira a internet' });
  await page.waitForFunction(() => document.getElementById('live-pill').textContent === 'Erro na conexão');
  assert.deepEqual(await header(), { ...calm, noteLines: 1 });
  await page.close();
});
