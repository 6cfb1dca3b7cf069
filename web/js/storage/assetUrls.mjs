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

// The host takes the bytes as a plain list of numbers 0 to 255.
function byteList(bytes) {
  if (bytes instanceof ArrayBuffer) return Array.from(new Uint8Array(bytes));
  if (ArrayBuffer.isView(bytes)) return Array.from(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
  return Array.from(bytes ?? []);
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
    import: async (name, bytes) => ipc.invoke('asset_store', { name, bytes: byteList(bytes) }),
    remove: async (name) => ipc.invoke('asset_remove', { name }),
    describe: () => 'importados na pasta de dados do app',
  };
}
