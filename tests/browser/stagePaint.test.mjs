import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { fakeHostScript } from '../helpers/fakeHostBridge.mjs';
import { defaultConfig, serializeConfig } from '../../web/js/configSchema.mjs';

// What every repaint of the stage costs under software rendering, and that the cheaper drawing
// shows the same picture, measured in Chromium over the in-memory host.
let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => browser?.close());

// The scan lines as first drawn: a faint layer of one repeating gradient over the whole canvas.
const REPEATING_SCAN_LINES = `#stage::before {
  opacity: 0.12;
  background: repeating-linear-gradient(180deg, #8eb5c6 0 1px, transparent 1px 4px);
}`;
// The clock ticks between two pictures; the rest of an idle stage stands still.
const STILL = '#clock { visibility: hidden; }';

async function openStage(scale) {
  const page = await browser.newPage(null, { viewport: { width: Math.round(430 * scale), height: Math.round(764 * scale) } });
  await page.addInitScript(fakeHostScript({ dataDir: '/dados/voxa-plena', text: serializeConfig(defaultConfig()) }));
  await page.goto(`${browser.baseUrl}/desktop.html`);
  await page.waitForFunction(() => document.getElementById('clock').textContent !== '');
  // The pictures compared are taken once the hands' picture and the fonts are in.
  await page.waitForFunction(() => [...document.images].every((image) => image.hidden || image.complete));
  await page.evaluate(() => document.fonts.ready.then(() => true));
  return page;
}

// The page's picture with these rules added over its own style sheets.
async function pictureWith(page, css) {
  await page.evaluate((text) => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(text);
    document.adoptedStyleSheets = [sheet];
  }, css);
  // Two frames: the new rules are painted before the picture is taken.
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const frame = /** @type {any} */ (window).stillFrame ?? requestAnimationFrame;
        frame(() => frame(resolve));
      }),
  );
  return page.screenshot({ type: 'png' });
}

// The largest difference of one colour channel between two pictures of the same size, and how many
// pixels differ at all, read back through a canvas.
async function compare(page, first, second) {
  return page.evaluate(
    async ([a, b]) => {
      const pixels = async (base64) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [pa, pb] = [await pixels(a), await pixels(b)];
      let largest = 0;
      let differing = 0;
      for (let i = 0; i < pa.length; i += 4) {
        let here = 0;
        for (let c = 0; c < 3; c += 1) here = Math.max(here, Math.abs(pa[i + c] - pb[i + c]));
        if (here > 0) differing += 1;
        largest = Math.max(largest, here);
      }
      return { largest, differing, size: pa.length === pb.length };
    },
    [first.toString('base64'), second.toString('base64')],
  );
}

test('the scan lines are one small tile with their faintness in the colour, not a full-canvas layer', async () => {
  const page = await openStage(1);
  const lines = await page.evaluate(() => {
    const style = getComputedStyle(document.getElementById('stage'), '::before');
    return { image: style.backgroundImage, size: style.backgroundSize, opacity: style.opacity };
  });
  // A software renderer draws a repeating gradient far more slowly than a tile, and an opacity
  // below 1 paints the whole canvas once more into a layer of its own, on every repaint.
  assert.doesNotMatch(lines.image, /repeating-/);
  assert.equal(lines.size, '100% 4px');
  assert.equal(lines.opacity, '1');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a machine is laid out on its own: its content never resizes it', async () => {
  const page = await openStage(1);
  const contain = await page.evaluate(() => ['voxa-left', 'voxa-right'].map((id) => getComputedStyle(document.getElementById(id)).contain));
  // Without it a digit typed on the tilted machine lays out and repaints the machine and the desk under it.
  assert.deepEqual(contain, ['size layout', 'size layout']);
  await page.close();
});

// The cheaper drawing against the former one: the same picture at every stage size, machines showing
// digits and a pressed key included.
const FORMER = [
  ['scan lines from a repeating gradient', REPEATING_SCAN_LINES],
  ['machines laid out with their content', '.voxa { contain: none; }'],
];

test('the stage shows the same picture as the former drawing did, at every stage size', async () => {
  for (const scale of [1, 1.5, 2]) {
    const page = await openStage(scale);
    // The stage's own frames stop, so the clock's repaint cannot undo the digits and the key below.
    await page.evaluate(() => {
      /** @type {any} */ (window).stillFrame = requestAnimationFrame.bind(window);
      window.requestAnimationFrame = () => 0;
    });
    await page.waitForTimeout(100);
    await page.evaluate(() => {
      document.querySelector('#voxa-left .digits').textContent = '22';
      document.querySelector('#voxa-right .key.confirma').classList.add('active');
    });
    // The pressed key eases in: both pictures wait for it to settle.
    await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
    const shipped = await pictureWith(page, STILL);
    for (const [what, css] of FORMER) {
      const former = await pictureWith(page, `${STILL}\n${css}`);
      const { largest, differing, size } = await compare(page, shipped, former);
      assert.ok(size, `escala ${scale}, ${what}: imagens de tamanhos diferentes`);
      // One step of rounding between a colour's alpha and a layer's opacity, nothing a viewer could see.
      assert.ok(largest <= 2, `escala ${scale}, ${what}: diferença de ${largest} num canal (${differing} pixels)`);
    }
    await page.close();
  }
});
