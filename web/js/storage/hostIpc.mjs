// The one door to the desktop host. Without the bridge the page runs as the browser demonstration.

function bridgeFromPage() {
  return globalThis.__VOXA_HOST__;
}

// Given the bridge object (by default the one the host injects), answers the adapter or null.
/**
 * @param {any} [bridge]
 * @returns {import('../records.mjs').HostIpc | null}
 */
export function hostIpc(bridge = bridgeFromPage()) {
  if (!bridge || typeof bridge.invoke !== 'function') return null;
  return {
    // Sync throws from the bridge become rejections, so callers handle one failure path.
    invoke: async (command, args = {}) => bridge.invoke(command, args),
    emit: async (event, payload) => bridge.emit(event, payload),
    listen: async (event, callback) => bridge.listen(event, callback),
    convertFileSrc: (path) => bridge.convertFileSrc(path),
    // The bridge may expose the version as a call or as a plain value.
    version: async () => (typeof bridge.version === 'function' ? bridge.version() : (bridge.version ?? null)),
  };
}
