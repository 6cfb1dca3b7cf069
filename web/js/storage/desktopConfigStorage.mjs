// Storage port over the host's config.json: the host keeps the text, and tells every window of each save.

export const CONFIG_CHANGED_EVENT = 'config:changed';

const DESCRIPTION = 'config.json no diretório de dados do app';

function adapterText(ipc) {
  try {
    return JSON.stringify(ipc) ?? 'null';
  } catch {
    return String(ipc);
  }
}

export function createDesktopConfigStorage(ipc) {
  if (!ipc || typeof ipc.invoke !== 'function' || typeof ipc.listen !== 'function') {
    throw new Error(`ipc esperado com invoke() e listen(); recebido ${adapterText(ipc)}`);
  }
  return {
    describe: () => DESCRIPTION,
    async read() {
      const text = await ipc.invoke('config_load', {});
      return text ?? null;
    },
    async write(text) {
      await ipc.invoke('config_save', { contents: text });
    },
    async clear() {
      await ipc.invoke('config_reset', {});
    },
    watch(callback) {
      let stopped = false;
      let unlisten = null;
      const drop = (stop) => {
        try {
          Promise.resolve(typeof stop === 'function' ? stop() : undefined).catch(() => {});
        } catch {
          // Unsubscribing is best effort; a dead page has nothing left to stop.
        }
      };
      const onEvent = (event) => {
        if (!stopped) callback(event?.payload ?? null);
      };
      Promise.resolve()
        .then(() => ipc.listen(CONFIG_CHANGED_EVENT, onEvent))
        .then(
          (stop) => (stopped ? drop(stop) : (unlisten = stop)),
          () => {}, // without the subscription the window simply keeps its document
        );
      return () => {
        if (stopped) return;
        stopped = true;
        if (unlisten) drop(unlisten);
        unlisten = null;
      };
    },
  };
}
