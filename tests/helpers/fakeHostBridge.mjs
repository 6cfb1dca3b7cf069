// An in-memory desktop host for tests: one shared config.json and asset folder, and one bridge per
// window with the members of the real injected bridge. Every call is recorded in `calls`.

export function createFakeHost({ text = null, assetRoot = '/dados/voxa/assets', deliver = (send) => send() } = {}) {
  const state = { text, assetRoot, files: new Map() };
  const calls = [];
  const subscribers = new Set();
  const failures = new Map(); // command -> text the host answers instead

  function broadcast(event, payload) {
    for (const entry of [...subscribers]) {
      if (entry.event === event) deliver(() => subscribers.has(entry) && entry.callback({ event, payload }));
    }
  }

  const commands = {
    config_load: () => state.text,
    config_save: ({ contents }) => {
      if (contents.trim() === '') throw 'conteúdo vazio; esperado o JSON da configuração';
      state.text = contents;
      broadcast('config:changed', contents);
      return null;
    },
    config_reset: () => {
      state.text = null;
      return null;
    },
    asset_root: () => state.assetRoot,
    asset_store: ({ name, bytes }) => {
      state.files.set(name.trim(), bytes);
      return name.trim();
    },
    asset_remove: ({ name }) => {
      state.files.delete(name);
      return null;
    },
  };

  function bridge(label = 'main') {
    return {
      async invoke(command, args) {
        calls.push([label, command, args]);
        if (failures.has(command)) throw failures.get(command);
        if (!commands[command]) throw `comando desconhecido: ${command}`;
        return commands[command](args ?? {});
      },
      async listen(event, callback) {
        const entry = { event, callback };
        subscribers.add(entry);
        return () => subscribers.delete(entry);
      },
      async emit(event, payload) {
        broadcast(event, payload);
      },
      convertFileSrc: (path) => `asset://localhost/${encodeURIComponent(path)}`,
      version: () => '0.1.0',
    };
  }

  return {
    state,
    calls,
    bridge,
    broadcast,
    fail: (command, error) => failures.set(command, error),
    heal: (command) => failures.delete(command),
    listenerCount: () => subscribers.size,
  };
}
