// Voting machines tab: label, colour, vote number and picture of each side.
import { defaultConfig } from './configSchema.mjs';
import { validateImageFile } from './voxaIdentity.mjs';
import { importedFileName, tabSaver } from './panelShell.mjs';
import { failureText } from './valueText.mjs';
import { confirmBoxById } from './panelRodada.mjs';
import { clearFileInput } from './filePicker.mjs';

const SIDES = ['left', 'right'];
const SAVED = 'identidade salva; aplicada quando a próxima rodada começar';
const RESTORED = 'padrões de fábrica restaurados (Azul 22 e Vermelho 13)';
const REMOVED = 'imagem removida; o placar segue com rótulo e cor';
export const VOXAS_RESTORE_QUESTION =
  'Restaurar padrões volta rótulo, cor, sequência e imagem das duas voxas ao padrão (Azul 22 e Vermelho 13); as imagens importadas deixam de aparecer. Confirmar?';

export function pictureName(side, fileName, now = Date.now()) {
  return importedFileName(`voxa-${side}-`, fileName, 32, now);
}

export function previewText(identity) {
  const image = identity.imagePath ? ` · imagem ${identity.imagePath}` : ' · sem imagem';
  return `${identity.label} · voto ${identity.sequence} · ${identity.color}${image}`;
}

function paintPreview(line, identity) {
  line.textContent = previewText(identity);
  line.style.setProperty('--swatch', /^#[0-9a-f]{6}$/i.test(identity.color) ? identity.color : 'transparent');
}

// The panel's markup carries both sides' controls.
function sideControls(side) {
  const byId = (suffix) => /** @type {HTMLElement} */ (document.getElementById(`voxa-${side}-${suffix}`));
  const input = (suffix) => /** @type {HTMLInputElement} */ (byId(suffix));
  return {
    label: input('label'),
    color: input('color'),
    sequence: input('sequence'),
    image: input('image'),
    remove: /** @type {HTMLButtonElement} */ (byId('image-remove')),
    preview: byId('preview'),
  };
}

/**
 * @param {object} options
 * @param {import('./configStore.mjs').ConfigStore} options.store
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 * @param {ReturnType<typeof import('./storage/assetUrls.mjs').createAssetUrls>} options.assets
 * @param {import('./records.mjs').HostIpc | null} [options.ipc]
 * @param {() => number} [options.now]
 */
export function mountVoxas({ store, shell, assets, ipc = null, now = Date.now }) {
  const confirmRestore = confirmBoxById('voxas-restore-confirm');
  const sides = Object.fromEntries(SIDES.map((side) => [side, sideControls(side)]));
  const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
  const status = byId('voxas-status');
  const setStatus = (text, failed = false) => {
    status.textContent = text;
    status.classList.toggle('error', failed);
  };

  function draft() {
    const urns = structuredClone(store.get().urns);
    for (const side of SIDES) {
      const ui = sides[side];
      urns[side].label = ui.label.value;
      urns[side].color = ui.color.value;
      urns[side].sequence = ui.sequence.value;
    }
    return urns;
  }

  function fill(config) {
    for (const side of SIDES) {
      const ui = sides[side];
      const identity = config.urns[side];
      ui.label.value = identity.label;
      ui.color.value = identity.color;
      ui.sequence.value = identity.sequence;
      paintPreview(ui.preview, identity);
    }
  }

  const saveChanges = tabSaver({ store, shell, refill: fill });
  const write = (urns, extraIssues = []) => saveChanges({ urns }, extraIssues);

  function outcome(result, success) {
    if (!result.ok) return `não foi possível salvar: ${result.error}`;
    return success;
  }

  async function save(successText = SAVED) {
    const result = await write(draft());
    const adjusted = result.ok && result.issues.length > 0;
    setStatus(adjusted ? `salvo com ajustes: ${result.issues[0].message}` : outcome(result, successText), !result.ok);
    return result;
  }

  async function restore() {
    if (!(await confirmRestore.ask(VOXAS_RESTORE_QUESTION))) return null;
    const result = await write(defaultConfig().urns);
    setStatus(outcome(result, RESTORED), !result.ok);
    return result;
  }

  async function importPicture(side) {
    const input = sides[side].image;
    const file = input.files?.[0];
    if (!file) return null;
    const check = validateImageFile({ name: file.name, size: file.size });
    if (!check.ok) {
      setStatus(check.issues[0].message, true);
      return null;
    }
    try {
      let stored;
      let address;
      try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        stored = await assets.import(pictureName(side, file.name, now()), bytes);
        address = await assets.resolve(stored);
      } catch (failure) {
        setStatus(`não foi possível importar: ${failureText(failure)} · o placar segue sem imagem`, true);
        return null;
      }
      const urns = draft();
      urns[side].imagePath = stored;
      const result = await write(urns);
      const shown = address ? 'pronto para exibir' : 'sem prévia';
      setStatus(outcome(result, `${stored} importado (${shown}) · aplicado na próxima rodada`), !result.ok);
      return result;
    } finally {
      clearFileInput(input);
    }
  }

  async function removePicture(side) {
    const previous = store.get().urns[side].imagePath;
    const urns = draft();
    urns[side].imagePath = '';
    const removalIssues = [];
    if (previous) {
      try {
        await assets.remove(previous);
      } catch (failure) {
        removalIssues.push({ field: 'image', message: `falha ao remover a imagem: ${failureText(failure)}`, error: true });
      }
    }
    // The picture leaves the configuration even when its file could not be deleted.
    const result = await write(urns, removalIssues);
    setStatus(outcome(result, REMOVED), !result.ok);
    return result;
  }

  for (const side of SIDES) {
    const ui = sides[side];
    const repaint = () => paintPreview(ui.preview, draft()[side]);
    for (const control of [ui.label, ui.color, ui.sequence]) control.addEventListener('input', repaint);
    ui.image.addEventListener('change', () => importPicture(side));
    ui.remove.addEventListener('click', () => removePicture(side));
    if (!assets.available) {
      ui.image.disabled = true;
      ui.remove.disabled = true;
    }
  }
  byId('voxas-unavailable').hidden = assets.available;
  byId('voxas-save').addEventListener('click', () => save());
  byId('voxas-restore').addEventListener('click', () => restore());

  setStatus(
    ipc
      ? 'o placar, a liderança e o resultado usam a identidade configurada'
      : 'na demonstração, imagem importada fica indisponível; rótulo, cor e sequência funcionam',
  );
  fill(store.get());
  shell.registerRefresh(fill);
  return { fill, save, draft, importPicture, removePicture };
}
