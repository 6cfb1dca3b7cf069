// The stage as a reusable piece: one round, its effects, sounds and pictures, the configuration
// that drives them and the loop that paints them. Each page entry adds its own chrome and its own
// way of feeding votes through the hooks and the operations answered here.
import { hostIpc } from './storage/hostIpc.mjs';
import { chooseConfigStorage } from './storage/chooseConfigStorage.mjs';
import { createAssetUrls } from './storage/assetUrls.mjs';
import { createConfigStore } from './configStore.mjs';
import { createRound } from './round.mjs';
import { createRoundCycle } from './roundCycle.mjs';
import { createEffectsView } from './effectsView.mjs';
import { createGiftSoundPlayer } from './giftSound.mjs';
import { voxaAudio, playConfirma } from './voxaSound.mjs';
import { createStageLoop } from './stageLoop.mjs';
import { scheduleTimeout } from './timer.mjs';
import { failureText } from './valueText.mjs';

const SIDES = ['left', 'right'];

/**
 * @param {{ issues?: { message?: string }[], recovered?: boolean }} [loaded]
 */
export function loadNotice({ issues = [], recovered = false } = {}) {
  const first = issues[0]?.message ?? '';
  if (recovered) return `Configuração ilegível: recuperada dos padrões. ${first}`.trim();
  return first ? `Configuração ajustada: ${first}` : '';
}

function paintNotice(element, message) {
  if (!element) return;
  element.textContent = message;
  element.hidden = !message;
}

/**
 * Builds the stage over `doc` and answers its operations; nothing runs until `start` (or `boot`).
 * Hooks: `onCycleChange(view)`, `onRoundStatus(status)` and `onSessionChange(change)` (only with a round
 * cycle), `onFrame(snapshot)`
 * before each frame's paint, `onConfig(config)` after each applied configuration, and `onBoot()`,
 * awaited once the configuration is in place and before the first round and frame.
 * @param {object} [options]
 * @param {Document} [options.doc]
 * @param {import('./records.mjs').HostIpc | null} [options.ipc]
 * @param {import('./configStore.mjs').ConfigStore} [options.store]
 * @param {ReturnType<typeof createAssetUrls>} [options.assets]
 * @param {() => number} [options.clock]
 * @param {import('./records.mjs').Round} [options.round]
 * @param {boolean} [options.withCycle]
 * @param {boolean} [options.paid]
 * @param {typeof scheduleTimeout} [options.schedule]
 * @param {typeof voxaAudio} [options.audio]
 * @param {() => number} [options.random]
 * @param {(callback: FrameRequestCallback) => unknown} [options.requestFrame]
 * @param {ReturnType<typeof createEffectsView>} [options.effects]
 * @param {ReturnType<typeof createGiftSoundPlayer>} [options.giftSounds]
 * @param {((view: import('./records.mjs').RoundCycleStatus) => void) | null} [options.onCycleChange]
 * @param {((status: string) => void) | null} [options.onRoundStatus]
 * @param {((change: import('./roundCycle.mjs').SessionChange) => void) | null} [options.onSessionChange]
 * @param {((snap: import('./records.mjs').RoundSnapshot) => void) | null} [options.onFrame]
 * @param {((config: import('./records.mjs').ConfigDocument) => void) | null} [options.onConfig]
 * @param {(() => unknown) | null} [options.onBoot]
 */
export function createStageApp({
  doc = globalThis.document,
  ipc = hostIpc(),
  store = createConfigStore({ storage: chooseConfigStorage({ ipc }) }),
  assets = createAssetUrls(ipc),
  clock = () => Date.now(),
  round = createRound({ clock }),
  withCycle = true,
  // Votes paid by Pix instead of gifts: the boards count votes.
  paid = false,
  schedule = scheduleTimeout,
  audio = voxaAudio,
  random = Math.random,
  requestFrame = (callback) => /** @type {Window} */ (doc.defaultView).requestAnimationFrame(callback),
  effects = createEffectsView({ host: doc.getElementById('stage'), schedule, random }),
  giftSounds = createGiftSoundPlayer({
    engine: audio,
    resolveAsset: (name) => assets.resolve(name),
    playDefault: () => playConfirma(audio),
  }),
  onCycleChange = null,
  onRoundStatus = null,
  onSessionChange = null,
  onFrame = null,
  onConfig = null,
  onBoot = null,
} = {}) {
  const byId = (id) => doc.getElementById(id);
  // The loop reads these two records on every paint and confirmation, so they are updated in place.
  const audioSettings = { muted: false, volume: 1 };
  const voxaImages = { left: null, right: null };
  let lastRoundStatus = '';
  let lastStartedAt = round.startedAt;
  let pictureRequest = 0;
  /** @type {ReturnType<typeof createStageLoop> | null} */
  let loop = null;

  function cycleChanged(view) {
    // A round the cycle starts by itself (a live replacing a test round mid-vote) begins with fresh
    // phases, so its first digit still sounds.
    if (round.startedAt !== lastStartedAt) {
      lastStartedAt = round.startedAt;
      loop?.resetPhases();
    }
    onCycleChange?.(view);
    if (view.status === lastRoundStatus) return;
    lastRoundStatus = view.status;
    onRoundStatus?.(view.status);
  }

  const cycle = withCycle ? createRoundCycle({ round, schedule, clock, onChange: cycleChanged, onSessionChange }) : null;
  // Named apart from `loop`, which the cycle may read before this line has run.
  const frames = createStageLoop({ round, cycle, effects, giftSounds, voxaImages, audioSettings, onFrame, paid, audio, requestFrame, doc });
  loop = frames;
  frames.mount();

  const showNotice = (message) => paintNotice(byId('config-notice'), message);

  // A slower resolution of an older configuration never replaces the pictures of a newer one.
  async function reloadPictures(config) {
    const request = ++pictureRequest;
    const resolved = {};
    for (const side of SIDES) {
      const name = config?.urns?.[side]?.imagePath;
      resolved[side] = name
        ? await Promise.resolve()
            .then(() => assets.resolve(name))
            .catch(() => null)
        : null;
    }
    if (request !== pictureRequest) return;
    for (const side of SIDES) voxaImages[side] = resolved[side] ?? null;
    frames.invalidate();
  }

  function applyConfig(config) {
    if (Array.isArray(config?.rules)) round.rules = config.rules;
    if (typeof config?.audio?.muted === 'boolean') audioSettings.muted = config.audio.muted;
    if (Number.isFinite(config?.audio?.volume)) audioSettings.volume = config.audio.volume;
    cycle?.applySettings(config);
    reloadPictures(config);
    onConfig?.(config);
  }

  function newRound() {
    cycle?.startNow();
    frames.resetPhases();
  }

  // Configuration first, then the entry's own start, the first round and the frames.
  async function boot() {
    const loaded = await store.load();
    applyConfig(loaded.config);
    showNotice(loadNotice(loaded));
    store.subscribe(applyConfig);
    await onBoot?.();
    cycle?.startNow();
    frames.start();
  }

  // The stage is on air: a failed boot is explained and the frames run anyway.
  function start() {
    byId('again')?.addEventListener('click', newRound);
    return boot().catch((failure) => {
      showNotice(`Falha ao iniciar o palco: ${failureText(failure)}`);
      frames.start();
    });
  }

  return {
    round,
    cycle,
    loop: frames,
    ipc,
    store,
    assets,
    audioSettings,
    voxaImages,
    applyConfig,
    newRound,
    showNotice,
    boot,
    start,
  };
}
