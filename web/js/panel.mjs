// Entry of the control panel: builds the shared objects, then mounts the tabs in an order where
// later tabs can use what earlier ones return.
import { createAudioEngine } from './audioEngine.mjs';
import { createConfigStore } from './configStore.mjs';
import { mountAudio } from './panelAudio.mjs';
import { mountCatalogo } from './panelCatalogo.mjs';
import { mountConexao } from './panelConexao.mjs';
import { mountGeral } from './panelGeral.mjs';
import { mountPresentes } from './panelPresentes.mjs';
import { mountRegistro } from './panelRegistro.mjs';
import { mountRodada } from './panelRodada.mjs';
import { createPanelShell } from './panelShell.mjs';
import { mountFilePickers } from './filePicker.mjs';
import { mountVoxas } from './panelVoxas.mjs';
import { createAssetUrls } from './storage/assetUrls.mjs';
import { chooseConfigStorage } from './storage/chooseConfigStorage.mjs';
import { hostIpc } from './storage/hostIpc.mjs';

async function startPanel() {
  const ipc = hostIpc();
  const storage = chooseConfigStorage({ ipc });
  const store = createConfigStore({ storage });
  const shell = createPanelShell();
  const assets = createAssetUrls(ipc);

  const loaded = await store.load();

  mountFilePickers();

  const { live = null } = mountConexao({ store, shell, ipc });
  mountRodada({ store, shell, ipc });
  mountGeral({ store, shell, liveState: () => (live ? live.status().state : 'disconnected') });
  const presentes = mountPresentes({ store, shell });
  mountCatalogo({ store, shell, live, onSelect: (gift) => presentes.selectGift(gift) });
  mountVoxas({ store, shell, assets, ipc });
  mountAudio({ store, shell, assets, engine: createAudioEngine(), ipc });
  mountRegistro({ ipc, shell });

  if (loaded.issues.length > 0) {
    shell.showIssues(loaded.issues.map((issue) => ({ ...issue, error: loaded.recovered === true })));
  }
  shell.setStatus(storage.describe?.() || 'configuração local');
  store.subscribe(shell.refresh);
}

startPanel();
