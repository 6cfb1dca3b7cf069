// Page scripts shared by the Log tab benchmarks: record every log:entry the panel receives, then
// replay them into a log of the tab's own kind and compare the rows it must show with the ones shown.
export const RECORD_ENTRIES = `window.__benchEntries = [];
window.__VOXA_HOST__.listen('log:entry', (event) => window.__benchEntries.push(event.payload));
return true;`;

export const CHECK_ROWS = `const { createLiveLog } = await import('./js/liveLog.mjs');
const { detailText, shownEntries } = await import('./js/panelRegistro.mjs');
const log = createLiveLog();
for (const entry of window.__benchEntries) log.push(entry);
const expected = shownEntries(log.entries(), { mode: 'all', level: 'all', sessionId: 'all' }).map(detailText);
const shown = [...document.querySelectorAll('#log-list .log-row .log-message')].map((cell) => cell.textContent);
const compared = Math.min(expected.length, shown.length);
const lost = expected.slice(0, compared).filter((text, at) => shown[at] !== text).length;
return { published: window.__benchEntries.length, compared, lost, rows: shown.length };`;

// The body as a script for page.evaluate.
export const asScript = (body) => `(async () => { ${body} })()`;
