// An in-memory desktop host for tests, in Node or inside a page: one shared config.json, asset folder
// and export folder, one bridge per window with the members of the real injected bridge, the host's
// own failure texts, and a record of every call (`calls`) and every emitted event (`emitted`).

// Self-contained on purpose: `fakeHostScript` carries its source text into a page.
export function createFakeHost({
  text = null,
  dataDir = '/dados/voxa',
  assetRoot = `${dataDir}/assets`,
  startup = null,
  ledger = [],
  failures = {},
  deliver = (send) => send(),
  assetAddress = (path) => `asset://localhost/${encodeURIComponent(path)}`,
} = {}) {
  const ASSET_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'mp3', 'wav', 'ogg'];
  const MAX_ASSET_BYTES = 16777216;
  const state = { text, assetRoot, startup, files: new Map(), exports: [], ledger: [...ledger] };
  const calls = [];
  const emitted = [];
  const subscribers = new Set();
  const failing = new Map(Object.entries(failures)); // command -> text the host answers instead
  const quoted = (value) => JSON.stringify(value);
  // Payloads cross the host as JSON, so a listener never shares an object with the sender.
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  function broadcast(event, payload) {
    const data = copy(payload);
    for (const entry of [...subscribers]) {
      if (entry.event === event) deliver(() => subscribers.has(entry) && entry.callback({ event, payload: data }));
    }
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

  const idle = () => null;
  const commands = {
    config_load: () => state.text,
    config_save: ({ contents }) => {
      if (String(contents).trim() === '') throw 'conteúdo vazio; esperado o JSON da configuração';
      state.text = contents;
      broadcast('config:changed', contents);
      return null;
    },
    config_reset: () => {
      state.text = null;
      return null;
    },
    asset_root: () => state.assetRoot,
    // The bytes arrive as base64 text, as the host takes them.
    asset_store: ({ name, bytes }) => {
      const safe = safeFileName(name);
      const data = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      if (data.length === 0) throw `arquivo ${quoted(safe)} vazio; esperado o conteúdo do arquivo importado`;
      if (data.length > MAX_ASSET_BYTES) throw `arquivo ${quoted(safe)} com ${data.length} bytes; máximo ${MAX_ASSET_BYTES}`;
      state.files.set(safe, data);
      return safe;
    },
    asset_remove: ({ name }) => {
      state.files.delete(safeFileName(name));
      return null;
    },
    export_save: ({ name, contents }) => {
      state.exports.push({ name, contents });
      return `${dataDir}/exports/${name}`;
    },
    export_append: ({ name, contents }) => {
      const last = state.exports.findLast((saved) => saved.name === name);
      if (!last) throw `falha ao gravar ${dataDir}/exports/${name}: No such file or directory (os error 2)`;
      last.contents += contents;
      return `${dataDir}/exports/${name}`;
    },
    ledger_append: ({ entries }) => {
      state.ledger.push(...copy(entries));
      return entries.length;
    },
    ledger_read: () => ({ entries: copy(state.ledger), next: state.ledger.length, done: true }),
    startup_request: () => state.startup,
    panel_open: idle,
    stage_resize: idle,
    live_agent_start: idle,
    live_agent_send: idle,
    live_agent_stop: idle,
  };

  function bridge(label = 'main') {
    return {
      async invoke(command, args) {
        calls.push([label, command, args]);
        if (failing.has(command)) throw failing.get(command);
        if (!Object.hasOwn(commands, command)) throw `comando desconhecido: ${command}`;
        return commands[command](args ?? {});
      },
      async listen(event, callback) {
        const entry = { event, callback };
        subscribers.add(entry);
        return () => subscribers.delete(entry);
      },
      async emit(event, payload) {
        emitted.push([event, copy(payload ?? null)]);
        broadcast(event, payload ?? null);
      },
      convertFileSrc: (path) => assetAddress(path, state),
      version: () => '0.1.0',
    };
  }

  return {
    state,
    calls,
    emitted,
    bridge,
    broadcast,
    fail: (command, error) => failing.set(command, error),
    heal: (command) => failing.delete(command),
    // A host answering a command with something else than its usual answer.
    answer: (command, value) => {
      commands[command] = () => value;
    },
    listenerCount: () => subscribers.size,
  };
}

// Runs inside the page, before its scripts: the page's bridge as `__VOXA_HOST__`, and the host as
// `__host` for the tests. Events arrive after the call that caused them, as from the real host, unless
// `syncEvents`; stored files are served from blob addresses, other asset paths from `/__asset__`.
function installFakeHost(create, { syncEvents = false, ...options }, label) {
  const blobs = new WeakMap();
  function assetAddress(path, state) {
    const name = String(path).startsWith(`${state.assetRoot}/`) ? path.slice(state.assetRoot.length + 1) : null;
    const bytes = name === null ? undefined : state.files.get(name);
    if (!bytes) return `${location.origin}/__asset__${path}`;
    if (!blobs.has(bytes)) blobs.set(bytes, URL.createObjectURL(new Blob([bytes])));
    return blobs.get(bytes);
  }
  const deliver = syncEvents ? (send) => send() : (send) => queueMicrotask(send);
  const host = create({ ...options, deliver, assetAddress });
  window.__VOXA_HOST__ = Object.freeze(host.bridge(label));
  window.__host = {
    ...host,
    get config() {
      return host.state.text;
    },
    set config(contents) {
      host.state.text = contents;
    },
    get calls() {
      return host.calls.map(([label, command, args]) => ({ label, command, args }));
    },
  };
}

// For page.addInitScript: `options` as for createFakeHost, in JSON (no functions), plus `syncEvents`;
// `label` names the window.
export function fakeHostScript(options = {}, label = 'main') {
  return { content: `(${installFakeHost})(${createFakeHost}, ${JSON.stringify(options)}, ${JSON.stringify(label)});` };
}
