// Addresses of imported pictures and sounds. They live in the application data folder, so only the desktop has them.

const NO_IMPORT = 'importar arquivo exige o app desktop; a demonstração não guarda arquivos';
const NO_REMOVE = 'remover arquivo exige o app desktop';

function browserAssets() {
  return {
    available: false,
    rootPath: async () => null,
    resolve: async () => null,
    import: async () => {
      throw new Error(NO_IMPORT);
    },
    remove: async () => {
      throw new Error(NO_REMOVE);
    },
    describe: () => 'demonstração sem pasta de arquivos',
  };
}

function byteView(bytes) {
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return Uint8Array.from(bytes ?? []);
}

const DIGITS = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
const PAD = 61; // '='

// The host takes the bytes as base64 text: a third larger than the file instead of a list of
// numbers nearly four times its size. The digits are written into a byte array and read as
// text once; joining strings or btoa over a whole file takes seconds outside the browser.
export function base64Of(bytes) {
  const view = byteView(bytes);
  const out = new Uint8Array(Math.ceil(view.length / 3) * 4);
  const whole = view.length - (view.length % 3);
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (view[i] << 16) | (view[i + 1] << 8) | view[i + 2];
    out[o++] = DIGITS[n >> 18];
    out[o++] = DIGITS[(n >> 12) & 63];
    out[o++] = DIGITS[(n >> 6) & 63];
    out[o++] = DIGITS[n & 63];
  }
  if (whole < view.length) {
    const second = whole + 1 < view.length ? view[whole + 1] : 0;
    const n = (view[whole] << 16) | (second << 8);
    out[o] = DIGITS[n >> 18];
    out[o + 1] = DIGITS[(n >> 12) & 63];
    out[o + 2] = whole + 1 < view.length ? DIGITS[(n >> 6) & 63] : PAD;
    out[o + 3] = PAD;
  }
  return new TextDecoder().decode(out);
}

/**
 * @param {import('../records.mjs').HostIpc | null} [ipc]
 */
export function createAssetUrls(ipc = null) {
  if (!ipc) return browserAssets();
  /** @type {Promise<string> | null} */
  let root = null; // the pending or answered request; dropped again when it fails
  const rootPath = () => {
    if (!root) {
      root = Promise.resolve()
        .then(() => ipc.invoke('asset_root', {}))
        .catch((error) => {
          root = null;
          throw error;
        });
    }
    return root;
  };
  return {
    available: true,
    rootPath,
    async resolve(name) {
      if (!name) return null;
      return ipc.convertFileSrc(`${await rootPath()}/${name}`);
    },
    import: async (name, bytes) => ipc.invoke('asset_store', { name, bytes: base64Of(bytes) }),
    remove: async (name) => ipc.invoke('asset_remove', { name }),
    describe: () => 'importados na pasta de dados do app',
  };
}
