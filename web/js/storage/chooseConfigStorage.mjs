// Host storage when the host bridge is present, the page's local storage otherwise.
import { createDesktopConfigStorage } from './desktopConfigStorage.mjs';
import { createLocalConfigStorage } from './localConfigStorage.mjs';

// Some browsers throw on merely reading localStorage (blocked storage); that is "no storage" here.
function pageLocalStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/**
 * @param {{ ipc?: import('../records.mjs').HostIpc | null, area?: Storage }} [options]
 */
export function chooseConfigStorage({ ipc = null, area = pageLocalStorage() } = {}) {
  return ipc ? createDesktopConfigStorage(ipc) : createLocalConfigStorage(area);
}
