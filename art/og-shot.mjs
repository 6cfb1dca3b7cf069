// Renders the share card (web/og.html) in Chromium at 1200 × 630 into web/assets/og-preview.png.
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { serveStatic } from '../scripts/serve.mjs';

const OUTPUT = fileURLToPath(new URL('../web/assets/og-preview.png', import.meta.url));
const CHROMIUM_PATH = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

const server = await serveStatic();
const browser = await chromium.launch({
  executablePath: CHROMIUM_PATH,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 630 }, deviceScaleFactor: 1 });
  await page.goto(`${server.url}/og.html`);
  // Both portraits must be decoded before the shot, or the card goes out half drawn.
  await page.waitForFunction(() => [...document.images].every((img) => img.complete && img.naturalWidth > 0));
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: OUTPUT, clip: { x: 0, y: 0, width: 1200, height: 630 } });
  console.log(`render: ${OUTPUT} (1200x630)`);
} finally {
  await browser.close();
  await server.close();
}
