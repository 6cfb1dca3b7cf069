// Opens panel.html in real Chromium, either as the browser demonstration (local storage) or as the
// desktop app over an in-memory host bridge that answers the host's commands with its own failure texts.

export const DATA_DIR = '/home/operador/.local/share/app.voxa-plena';
export const LOCAL_KEY = 'voxa-plena:config';

// Runs inside the page before any of its scripts. Everything the host would keep lives in `window.__host`,
// so tests can read what reached the host and make a command fail on purpose.
function installHost({ dataDir, config, startup }) {
  const assetsDir = `${dataDir}/assets`;
  const ASSET_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'mp3', 'wav', 'ogg'];
  const MAX_ASSET_BYTES = 16777216;
  const quoted = (text) => JSON.stringify(text);
  const listeners = new Map();
  const state = {
    config,
    assets: new Map(),
    urls: new Map(),
    calls: [],
    fail: {},
    exports: [],
    startup,
  };

  function deliver(event, payload) {
    for (const callback of [...(listeners.get(event) ?? [])]) callback({ event, payload });
  }

  function safeFileName(name) {
    const trimmed = String(name).trim();
    if (trimmed === '' || /[\\/]/.test(trimmed) || trimmed.includes('..')) {
      throw `nome de arquivo inválido: ${quoted(trimmed)}; esperado apenas o nome, sem caminhos`;
    }
    const dot = trimmed.lastIndexOf('.');
    const extension = dot > 0 ? trimmed.slice(dot + 1).toLowerCase() : null;
    if (extension === null || !ASSET_EXTENSIONS.includes(extension)) {
      throw `extensão de ${quoted(trimmed)} não permitida; esperado uma de ${ASSET_EXTENSIONS.join(', ')}`;
    }
    return trimmed;
  }

  const commands = {
    config_load: () => state.config,
    config_save: ({ contents }) => {
      if (String(contents).trim() === '') throw 'conteúdo vazio; esperado o JSON da configuração';
      state.config = contents;
      deliver('config:changed', contents);
      return null;
    },
    config_reset: () => {
      state.config = null;
      return null;
    },
    asset_root: () => assetsDir,
    asset_store: ({ name, bytes }) => {
      const safe = safeFileName(name);
      if (bytes.length === 0) throw `arquivo ${quoted(safe)} vazio; esperado o conteúdo do arquivo importado`;
      if (bytes.length > MAX_ASSET_BYTES) throw `arquivo ${quoted(safe)} com ${bytes.length} bytes; máximo ${MAX_ASSET_BYTES}`;
      const data = Uint8Array.from(bytes);
      state.assets.set(safe, data);
      if (state.urls.has(safe)) URL.revokeObjectURL(state.urls.get(safe));
      state.urls.set(safe, URL.createObjectURL(new Blob([data])));
      return safe;
    },
    asset_remove: ({ name }) => {
      const safe = safeFileName(name);
      state.assets.delete(safe);
      return null;
    },
    export_save: ({ name, contents }) => {
      state.exports.push({ name, contents });
      return `${dataDir}/exports/${name}`;
    },
    panel_open: () => null,
    startup_request: () => state.startup,
    live_agent_start: () => null,
    live_agent_send: () => null,
    live_agent_stop: () => null,
  };

  window.__host = state;
  window.__VOXA_HOST__ = Object.freeze({
    async invoke(command, args = {}) {
      state.calls.push({ command, args });
      if (command in state.fail) throw state.fail[command];
      if (!(command in commands)) throw `comando desconhecido: ${command}`;
      return commands[command](args);
    },
    async listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
    async emit(event, payload) {
      deliver(event, payload);
    },
    // Stored files are served from blob addresses; anything else points at nothing.
    convertFileSrc(path) {
      const name = String(path).startsWith(`${assetsDir}/`) ? path.slice(assetsDir.length + 1) : null;
      if (name !== null && state.assets.has(name)) return state.urls.get(name);
      return `${location.origin}/__missing-asset__/${encodeURIComponent(String(path))}`;
    },
    version: '0.1.0',
  });
}

function seedLocal({ key, text }) {
  if (text === null) localStorage.removeItem(key);
  else localStorage.setItem(key, text);
}

// mode 'desktop' installs the bridge with the given config text (null: no file yet);
// mode 'browser' seeds local storage with it (null: nothing stored).
export async function openPanel(browser, { mode = 'desktop', config = null, startup = null, init = [] } = {}) {
  const page = await browser.newPage(null, { viewport: { width: 1040, height: 780 } });
  if (mode === 'desktop') {
    await page.addInitScript(installHost, { dataDir: DATA_DIR, config, startup });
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
  return page.$$eval('#issues li', (items) => items.map((item) => ({
    text: item.textContent,
    error: item.classList.contains('error'),
  })));
}

export async function hostCalls(page, command) {
  return page.evaluate((name) => window.__host.calls.filter((call) => call.command === name), command);
}

export async function failCommand(page, command, text) {
  await page.evaluate(([name, message]) => {
    if (message === null) delete window.__host.fail[name];
    else window.__host.fail[name] = message;
  }, [command, text]);
}

export async function text(page, selector) {
  return page.$eval(selector, (node) => node.textContent);
}
