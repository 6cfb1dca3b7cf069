// Audio tab: global volume and mute, and the sounds imported for gift rules, previewed on the panel's own engine.
import { domNode, replaceChildren } from './domNode.mjs';
import { validateSoundFile } from './giftSound.mjs';
import { importedFileName, tabSaver } from './panelShell.mjs';
import { failureText } from './valueText.mjs';
import { clearFileInput } from './filePicker.mjs';

export function soundName(fileName, now = Date.now()) {
  return importedFileName('som-', fileName, 40, now);
}

const clampUnit = (value) => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 1);

/**
 * @param {object} options
 * @param {import('./configStore.mjs').ConfigStore} options.store
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 * @param {ReturnType<typeof import('./storage/assetUrls.mjs').createAssetUrls>} options.assets
 * @param {import('./audioEngine.mjs').AudioEngine} options.engine
 * @param {import('./records.mjs').HostIpc | null} [options.ipc]
 * @param {() => number} [options.now]
 */
export function mountAudio({ store, shell, assets, engine, ipc = null, now = Date.now }) {
  // The panel's markup carries every one of these.
  const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
  const volume = /** @type {HTMLInputElement} */ (byId('audio-volume'));
  const muted = /** @type {HTMLInputElement} */ (byId('audio-muted'));
  const fileInput = /** @type {HTMLInputElement} */ (byId('audio-file'));
  const importButton = /** @type {HTMLButtonElement} */ (byId('audio-import'));
  const status = byId('audio-status');
  const list = byId('audio-list');

  function setStatus(text, failed = false) {
    status.textContent = text;
    status.classList.toggle('error', failed);
  }

  function row(name) {
    return domNode(
      'li',
      { class: 'audio-row' },
      domNode('span', { class: 'audio-name' }, name),
      domNode('button', { type: 'button', onclick: () => preview(name) }, 'Prévia'),
      domNode('button', { type: 'button', onclick: () => remove(name) }, 'Remover'),
    );
  }

  function fill(config) {
    volume.value = String(Math.round(config.audio.volume * 100));
    muted.checked = config.audio.muted;
    const sounds = config.audio.sounds;
    replaceChildren(
      list,
      ...(sounds.length > 0 ? sounds.map(row) : [domNode('li', { class: 'audio-row empty' }, 'Nenhum som importado ainda.')]),
    );
  }

  const write = tabSaver({ store, shell, refill: fill });

  const persist = (audioChanges) => write({ audio: { ...store.get().audio, ...audioChanges } });

  async function preview(name) {
    try {
      const url = await assets.resolve(name);
      if (!url) {
        setStatus(`não foi possível tocar ${name}: arquivo não encontrado (fallback: som padrão)`, true);
        return;
      }
      await engine.resume();
      await engine.load(url);
      // Mute and the rules' own volumes are for the stage; a preview plays at the global volume.
      const playing = engine.playBuffer({ url, volume: clampUnit(store.get().audio.volume) });
      setStatus(`tocando ${name}`);
      await playing;
    } catch (failure) {
      setStatus(`falha ao tocar ${name}: ${failureText(failure)} · o som padrão continua valendo`, true);
    }
  }

  async function importSound() {
    const file = fileInput.files?.[0];
    if (!file) {
      setStatus('escolha um arquivo mp3, wav ou ogg antes de importar', true);
      return null;
    }
    const check = validateSoundFile({ name: file.name, size: file.size });
    if (!check.ok) {
      setStatus(check.issues[0].message, true);
      return null;
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const stored = await assets.import(soundName(file.name, now()), bytes);
      // Loading proves the file decodes and warms the cache for the first preview.
      const url = await assets.resolve(stored);
      if (!url) throw new Error('o app não devolveu o nome do som guardado');
      await engine.load(url);
      const result = await persist({ sounds: [...store.get().audio.sounds, stored] });
      if (!result.ok) setStatus(`não foi possível salvar: ${result.error}`, true);
      else if (result.issues.length > 0) setStatus(`salvo com ajustes: ${result.issues[0].message}`);
      else setStatus(`${stored} importado; já pode ser escolhido na regra`);
      return result;
    } catch (failure) {
      setStatus(`não foi possível importar: ${failureText(failure)} · a rodada segue com o som padrão`, true);
      return null;
    } finally {
      clearFileInput(fileInput);
    }
  }

  // The sound leaves the list and every rule that used it in one write, so no rule is left naming a
  // file that is gone.
  async function remove(name) {
    try {
      await assets.remove(name);
    } catch (failure) {
      setStatus(`falha ao remover ${name}: ${failureText(failure)}`, true);
      return null;
    }
    const current = store.get();
    const rules = current.rules.map((rule) => (rule.sound === name ? { ...rule, sound: 'default' } : rule));
    const sounds = current.audio.sounds.filter((sound) => sound !== name);
    const result = await write({ audio: { ...current.audio, sounds }, rules });
    if (result.ok) setStatus(`${name} removido; regras que usavam voltaram ao som padrão`);
    else setStatus(`não foi possível salvar: ${result.error}`, true);
    return result;
  }

  if (!assets.available) importButton.disabled = true;
  byId('audio-unavailable').hidden = assets.available;
  volume.addEventListener('change', () => persist({ volume: clampUnit(Number(volume.value) / 100) }));
  muted.addEventListener('change', () => persist({ muted: muted.checked }));
  importButton.addEventListener('click', () => importSound());

  fill(store.get());
  shell.registerRefresh(fill);
  setStatus(
    ipc
      ? 'arquivos importados ficam na pasta de dados do app, fora da pasta do programa'
      : 'a demonstração não guarda arquivos; volume e mudo funcionam normalmente',
  );
  return { fill, importSound, preview, remove };
}
