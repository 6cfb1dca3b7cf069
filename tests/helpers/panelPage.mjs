// Opens panel.html in real Chromium, either as the browser demonstration (local storage) or as the
// desktop app over the in-memory host, which answers the host's commands with its own failure texts.
import { fakeHostScript } from './fakeHostBridge.mjs';

export const DATA_DIR = '/home/operador/.local/share/app.voxa-plena';
export const LOCAL_KEY = 'voxa-plena:config';

function seedLocal({ key, text }) {
  if (text === null) localStorage.removeItem(key);
  else localStorage.setItem(key, text);
}

// mode 'desktop' installs the bridge with the given config text (null: no file yet), its events
// delivered within the call that causes them, as the panel tests were written against;
// mode 'browser' seeds local storage with it (null: nothing stored).
// `syncEvents: false` delivers events after the call that caused them, as the real host does.
export async function openPanel(browser, { mode = 'desktop', config = null, startup = null, init = [], syncEvents = true } = {}) {
  const page = await browser.newPage(null, { viewport: { width: 1040, height: 780 } });
  if (mode === 'desktop') {
    await page.addInitScript(fakeHostScript({ dataDir: DATA_DIR, text: config, startup, syncEvents }, 'panel'));
  } else {
    await page.addInitScript(seedLocal, { key: LOCAL_KEY, text: config });
  }
  for (const script of init) await page.addInitScript(script);
  await page.goto(`${browser.baseUrl}/panel.html`);
  await page.waitForFunction(() => document.getElementById('storage-status').textContent !== 'Carregando…');
  return page;
}

// The document the host (or local storage) holds right now, parsed.
export async function storedConfig(page, mode = 'desktop') {
  const text = await page.evaluate(
    ([desktop, key]) => (desktop ? window.__host.config : localStorage.getItem(key)),
    [mode === 'desktop', LOCAL_KEY],
  );
  return text === null ? null : JSON.parse(text);
}

export async function issues(page) {
  return page.$$eval('#issues li', (items) =>
    items.map((item) => ({
      text: item.textContent,
      error: item.classList.contains('error'),
    })),
  );
}

export async function hostCalls(page, command) {
  return page.evaluate((name) => window.__host.calls.filter((call) => call.command === name), command);
}

export async function failCommand(page, command, text) {
  await page.evaluate(
    ([name, message]) => {
      if (message === null) window.__host.heal(name);
      else window.__host.fail(name, message);
    },
    [command, text],
  );
}

export async function text(page, selector) {
  return page.$eval(selector, (node) => node.textContent);
}
