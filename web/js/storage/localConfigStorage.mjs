// Storage port over a page's local storage (browser demonstration); other pages of the origin are heard
// through the storage event.
import { STORAGE_KEYS } from '../configSchema.mjs';

// `events` is where storage events arrive: the page's window unless a test hands in its own target.
export function createLocalConfigStorage(area, { key = STORAGE_KEYS.demo, events = globalThis } = {}) {
  if (!area) throw new Error('localStorage indisponível; abra a demonstração em um navegador com storage');
  return {
    describe: () => `localStorage[${JSON.stringify(key)}]`,
    read: () => area.getItem(key),
    write: (text) => area.setItem(key, text),
    clear: () => area.removeItem(key),
    watch(callback) {
      const onStorage = (event) => {
        if (event.key === key) callback(event.newValue ?? null);
      };
      events.addEventListener('storage', onStorage);
      return () => events.removeEventListener('storage', onStorage);
    },
  };
}
