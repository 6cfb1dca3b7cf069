// The panel's Log tab during a gift storm, in Chromium over the in-memory host: a stage publisher in
// the page sends entries at a steady rate, events arrive after the call as from the real host, and
// the page's main-thread busy time per second is read from the browser with the Log tab shown and
// with the General tab shown, side by side; then every row is checked against the entries sent.
import { openBrowser } from '../tests/helpers/browser.mjs';
import { openPanel } from '../tests/helpers/panelPage.mjs';
import { asScript, CHECK_ROWS, RECORD_ENTRIES } from './logRows.mjs';

const SECONDS = 10;
const RATES = [20, 200]; // a busy live, and ten times more
const TARGET_SHARE = 0.15; // the real host's target, at 20 gifts/s

async function startStage() {
  const { createLiveLog } = await import('/js/liveLog.mjs');
  const { createLogPublisher } = await import('/js/liveLogChannel.mjs');
  const host = window.__VOXA_HOST__;
  const stage = createLogPublisher({ log: createLiveLog(), emit: host.emit, listen: host.listen });
  let serial = 0;
  const gift = (i) => ({
    kind: 'gift',
    level: i % 9 === 0 ? 'warn' : 'info',
    test: false,
    sessionId: 's-storm',
    status: i % 9 === 0 ? 'ignored' : 'accepted',
    reason: i % 9 === 0 ? 'round-closed' : undefined,
    message: i % 9 === 0 ? 'presente não pontuou: round-closed' : `presente aceito: +${i % 7} pts na voxa right`,
    viewer: `fulano${i % 97}`,
    units: 1 + (i % 5),
    points: i % 9 === 0 ? 0 : i % 7,
    voxa: i % 2 ? 'left' : 'right',
    giftId: String(5000 + (i % 20)),
    eventId: `m-${i}`,
  });
  // Entries in steps of 50 ms, as a steady storm delivers them.
  window.__storm = (rate, seconds) =>
    new Promise((resolve) => {
      const perStep = rate / 20;
      let sent = 0;
      const timer = setInterval(() => {
        for (let k = 0; k < perStep; k += 1) stage.publish(gift((serial += 1)));
        sent += perStep;
        if (sent >= rate * seconds) {
          clearInterval(timer);
          resolve();
        }
      }, 50);
    });
}

const taskSeconds = async (cdp) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;

async function busyShare(page, cdp, { tab, rate }) {
  await page.click(`[data-tab="${tab}"]`);
  const before = await taskSeconds(cdp);
  const started = performance.now();
  await page.evaluate(([r, s]) => window.__storm(r, s), [rate, SECONDS]);
  const busy = (await taskSeconds(cdp)) - before;
  return busy / ((performance.now() - started) / 1000);
}

const browser = await openBrowser();
try {
  const page = await openPanel(browser, { mode: 'desktop', syncEvents: false });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.evaluate(startStage);
  await page.evaluate(asScript(RECORD_ENTRIES));
  for (const rate of RATES) {
    const general = await busyShare(page, cdp, { tab: 'geral', rate });
    const log = await busyShare(page, cdp, { tab: 'registro', rate });
    const verdict = rate === RATES[0] ? ` (meta do host até ${TARGET_SHARE * 100}%: ${log <= TARGET_SHARE ? 'dentro' : 'FORA'})` : '';
    console.log(
      `${rate} entradas/s: página ocupada ${(log * 100).toFixed(1)}% com a aba Registro, ${(general * 100).toFixed(1)}% com a aba Geral ` +
        `(Registro/Geral = ${(log / Math.max(general, 0.0001)).toFixed(1)}×)${verdict}`,
    );
  }
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  const rows = await page.evaluate(asScript(CHECK_ROWS));
  console.log(`linhas: ${rows.published} entradas, ${rows.compared} conferidas, ${rows.lost} perdidas ou trocadas`);
  if (rows.lost > 0 || rows.compared === 0) process.exitCode = 1;
  if (page.errors.length) console.log('erros da página:', page.errors);
} finally {
  await browser.close();
}
