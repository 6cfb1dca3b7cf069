// The panel's Log tab during a gift storm: every entry the stage publishes is appended to the
// mirror and shown on top of the 300-row list. Measured in Chromium with layout forced after each
// entry, side by side with a full repaint of the list (what a filter change does) and with the
// bare log push, in the same page.
import { openBrowser } from '../tests/helpers/browser.mjs';
import { openPanel } from '../tests/helpers/panelPage.mjs';

const ENTRIES = 1500;
const TARGET_PER_S = 200; // a heavy live: far more gifts per second than TikTok delivers to one room

async function measure({ entries }) {
  const { createLiveLog } = await import('/js/liveLog.mjs');
  const { createLogPublisher } = await import('/js/liveLogChannel.mjs');
  const host = window.__VOXA_HOST__;
  const stage = createLogPublisher({ log: createLiveLog(), emit: host.emit, listen: host.listen });
  const list = document.getElementById('log-list');
  const gift = (i) => ({
    kind: 'gift',
    level: i % 9 === 0 ? 'warn' : 'info',
    test: false,
    sessionId: 's-storm',
    status: 'accepted',
    message: `presente aceito: +${i % 7} pts na voxa right`,
    viewer: `fulano${i % 97}`,
    units: 1 + (i % 5),
    points: i % 7,
    voxa: i % 2 ? 'left' : 'right',
    giftId: String(5000 + (i % 20)),
    eventId: `m-${i}`,
  });
  // The bridge delivers synchronously here, so each publish has repainted the tab when it returns.
  const run = (count, offset) => {
    const started = performance.now();
    for (let i = 0; i < count; i += 1) {
      stage.publish(gift(offset + i));
      void list.offsetHeight;
    }
    return performance.now() - started;
  };
  run(400, 0); // fill past the 300-row cap and warm up
  const tabMs = run(entries, 400);
  const mode = document.getElementById('log-mode');
  const repaints = 100;
  const startedFull = performance.now();
  for (let i = 0; i < repaints; i += 1) {
    mode.dispatchEvent(new Event('change'));
    void list.offsetHeight;
  }
  const fullMs = (performance.now() - startedFull) / repaints;
  const bare = createLiveLog();
  const startedBare = performance.now();
  for (let i = 0; i < entries; i += 1) bare.push(gift(i));
  const bareMs = performance.now() - startedBare;
  return { tabMs, bareMs, fullMs, rows: list.children.length };
}

const browser = await openBrowser();
try {
  const page = await openPanel(browser, { mode: 'desktop' });
  await page.click('[data-tab="registro"]');
  const { tabMs, bareMs, fullMs, rows } = await page.evaluate(measure, { entries: ENTRIES });
  const perEntry = tabMs / ENTRIES;
  const rate = 1000 / perEntry;
  console.log(
    `log tab: ${Math.round(rate)} appended entries/s with ${rows} rows laid out after each` +
      ` (${perEntry.toFixed(2)} ms per entry); target ${TARGET_PER_S}/s: ${rate >= TARGET_PER_S ? 'ok' : 'BELOW'}`,
  );
  console.log(
    `a full repaint of the list costs ${(fullMs / perEntry).toFixed(1)}× an appended entry` +
      ` (${fullMs.toFixed(2)} ms); an appended entry costs ${(tabMs / bareMs).toFixed(0)}× the bare log push`,
  );
  if (page.errors.length) console.log('page errors:', page.errors);
} finally {
  await browser.close();
}
