// The stage window: owns the one round and its cycle, feeds them with test and live gifts,
// runs the stage loop and publishes the live log that the panel mirrors.
import { hostIpc } from './storage/hostIpc.mjs';
import { chooseConfigStorage } from './storage/chooseConfigStorage.mjs';
import { createAssetUrls } from './storage/assetUrls.mjs';
import { createHostLiveTransport } from './storage/hostLiveTransport.mjs';
import { createConfigStore } from './configStore.mjs';
import { createRound, ingestGift, snapshot } from './round.mjs';
import { formatClock } from './formatClock.mjs';
import { createRoundCycle, TEST_MODE } from './roundCycle.mjs';
import { createEffectsView } from './effectsView.mjs';
import { createGiftSoundPlayer } from './giftSound.mjs';
import { voxaAudio, playConfirma } from './voxaSound.mjs';
import { createLiveLog, reconcileScore } from './liveLog.mjs';
import { createLogPublisher } from './liveLogChannel.mjs';
import { createStageLoop } from './stageLoop.mjs';
import { testGiftAction, TEST_GIFT_BUTTONS } from './testGiftAction.mjs';
import { ingestLiveGift } from './liveGiftAdapter.mjs';
import { parseAgentEvent } from './liveProtocol.mjs';
import {
  applyLiveEvent, describeLiveStatus, initialLiveStatus, LIVE_LABELS, LIVE_PILL_CLASS,
} from './liveStatus.mjs';

const PAUSED_NOTICE = 'Presentes simulados pausados: a rodada atual é de live. Desconecte no painel para voltar ao modo teste.';
const DEMO_TOOLTIP = 'A demonstração web não conecta uma conta real';
const SIDES = ['left', 'right'];

const byId = (id) => document.getElementById(id);

// Host commands fail with plain text; anything else carries a message.
function failureText(failure) {
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure.message === 'string') return failure.message;
  return String(failure);
}

// 1. Bridge, configuration, round and cycle.
const ipc = hostIpc();
const store = createConfigStore({ storage: chooseConfigStorage({ ipc }) });
const round = createRound();
const schedule = (delayMs, callback) => {
  const timer = setTimeout(callback, delayMs);
  return () => clearTimeout(timer);
};
const cycle = createRoundCycle({ round, schedule, onChange: onCycleChange });

// 2. Effects, pictures and sounds.
const effects = createEffectsView({ host: byId('stage') });
const assets = createAssetUrls(ipc);
const giftSounds = createGiftSoundPlayer({
  engine: voxaAudio,
  resolveAsset: (name) => assets.resolve(name),
  playDefault: () => playConfirma(voxaAudio),
});

// 3. The live log, published to the panel with the scoreboard check of the current round.
const log = createLiveLog();
const publisher = createLogPublisher({
  log,
  emit: ipc?.emit,
  listen: ipc?.listen,
  snapshotExtra: () => ({
    reconcile: reconcileScore(log.entries(), {
      mode: round.mode === TEST_MODE ? 'test' : 'live',
      total: snapshot(round).total,
      roundStartedAt: round.startedAt,
    }),
  }),
});

// 4. The loop reads these two records on every paint and confirmation, so they are updated in place.
const audioSettings = { muted: false, volume: 1 };
const voxaImages = { left: null, right: null };
const loop = createStageLoop({ round, cycle, effects, giftSounds, voxaImages, audioSettings, onFrame: null });
loop.mount();

let testGiftSerial = 0;
let lastRoundStatus = '';
let liveStatus = initialLiveStatus();
let pictureRequest = 0;

function showNotice(message) {
  const notice = byId('config-notice');
  if (!notice) return;
  notice.textContent = message;
  notice.hidden = !message;
}

function paintMode(view) {
  const pill = byId('mode-pill');
  const note = byId('mode-note');
  if (view.mode === TEST_MODE) {
    pill.textContent = 'Modo teste';
    pill.className = 'pill test';
    note.textContent = 'Simulação · jogo de entretenimento';
  } else {
    pill.textContent = 'Modo live';
    pill.className = 'pill live-on';
    note.textContent = view.waiting ? `Rodada de live · ${view.waiting}` : 'Rodada de live';
  }
}

function publishRoundStatus(status) {
  if (status === lastRoundStatus) return;
  lastRoundStatus = status;
  if (status !== 'running' && status !== 'finished') return;
  publisher.publish({
    kind: 'round',
    level: 'info',
    test: round.mode === TEST_MODE,
    sessionId: round.sessionId,
    roundStartedAt: round.startedAt,
    message: status === 'running'
      ? `rodada começou (${formatClock(round.durationMs)})`
      : `rodada encerrada: ${round.left.points} × ${round.right.points}`,
  });
}

function onCycleChange(view) {
  paintMode(view);
  publishRoundStatus(view.status);
}

function giftStatus(result) {
  if (result.accepted) return result.grouped ? 'grouped' : 'accepted';
  return result.reason === 'duplicate' ? 'duplicate' : 'ignored';
}

function publishGift(result, gift, test) {
  const accepted = result.accepted === true;
  publisher.publish({
    kind: 'gift',
    level: accepted ? 'info' : 'warn',
    test,
    sessionId: gift?.sessionId || round.sessionId,
    roundStartedAt: round.startedAt,
    message: accepted
      ? `presente aceito: +${result.points} pts na voxa ${result.voxa}`
      : `presente não pontuou: ${result.reason}`,
    status: giftStatus(result),
    reason: accepted ? undefined : result.reason,
    points: accepted ? result.points : 0,
    units: gift?.units,
    viewer: gift?.viewer,
    giftId: gift?.giftId,
    eventId: gift?.id,
    voxa: accepted ? result.voxa : undefined,
  });
}

function sendTestGift(gift) {
  if (!gift) return;
  if (cycle.status().mode !== TEST_MODE) {
    showNotice(PAUSED_NOTICE);
    return;
  }
  testGiftSerial += 1;
  const event = {
    id: `key-${testGiftSerial}`,
    name: gift.name,
    units: gift.units,
    viewer: `@teste${testGiftSerial}`,
    test: true,
  };
  publishGift(ingestGift(round, event), event, true);
}

function newRound() {
  cycle.startNow();
  loop.resetPhases();
}

function openPanel() {
  if (!ipc) {
    window.open('./panel.html', '_blank', 'noopener');
    return;
  }
  Promise.resolve()
    .then(() => ipc.invoke('panel_open'))
    .catch((failure) => showNotice(`Falha ao abrir o painel: ${failureText(failure)}`));
}

// A slower resolution of an older configuration never replaces the pictures of a newer one.
async function reloadPictures(config) {
  const request = ++pictureRequest;
  const resolved = {};
  for (const side of SIDES) {
    const name = config?.urns?.[side]?.imagePath;
    resolved[side] = name ? await Promise.resolve().then(() => assets.resolve(name)).catch(() => null) : null;
  }
  if (request !== pictureRequest) return;
  for (const side of SIDES) voxaImages[side] = resolved[side] ?? null;
  loop.invalidate();
}

function applyConfig(config) {
  if (Array.isArray(config?.rules)) round.rules = config.rules;
  if (typeof config?.audio?.muted === 'boolean') audioSettings.muted = config.audio.muted;
  if (Number.isFinite(config?.audio?.volume)) audioSettings.volume = config.audio.volume;
  cycle.applySettings(config);
  reloadPictures(config);
}

function loadNotice({ issues = [], recovered = false }) {
  const first = issues[0]?.message ?? '';
  if (recovered) return `Configuração ilegível: recuperada dos padrões. ${first}`.trim();
  return first ? `Configuração ajustada: ${first}` : '';
}

function paintLivePill(status) {
  const pill = byId('live-pill');
  pill.textContent = LIVE_LABELS[status.state] ?? status.state;
  pill.className = `pill live ${LIVE_PILL_CLASS[status.state] ?? 'off'}`;
  pill.title = describeLiveStatus(status);
}

function onAgentLine(line) {
  const event = parseAgentEvent(line);
  if (event.type === 'gift') {
    const result = ingestLiveGift(round, event);
    publishGift(result, result.gift, false);
    return;
  }
  const next = applyLiveEvent(liveStatus, event);
  paintLivePill(next);
  cycle.setLiveStatus(next);
  const isError = event.type === 'error';
  publisher.publish({
    kind: isError ? 'error' : 'connection',
    level: isError ? 'error' : 'info',
    sessionId: next.sessionId,
    roomId: next.roomId,
    reason: isError ? event.code : undefined,
    message: describeLiveStatus(next),
  });
  liveStatus = next;
}

// The stage only listens; the panel starts and stops the agent.
function listenToAgent() {
  paintLivePill(liveStatus);
  const pill = byId('live-pill');
  if (!ipc) {
    pill.title = DEMO_TOOLTIP;
    return;
  }
  Promise.resolve()
    .then(() => createHostLiveTransport(ipc).onEvent(onAgentLine))
    .catch((failure) => {
      pill.title = `ponte indisponível: ${failureText(failure)}`;
    });
}

// 5. Buttons and keys.
function wireInput() {
  byId('again')?.addEventListener('click', newRound);
  byId('restart')?.addEventListener('click', newRound);
  byId('open-panel')?.addEventListener('click', openPanel);
  for (const button of document.querySelectorAll('.test-controls [data-gift]')) {
    button.addEventListener('click', () => {
      const gift = Object.hasOwn(TEST_GIFT_BUTTONS, button.dataset.gift) ? TEST_GIFT_BUTTONS[button.dataset.gift] : null;
      sendTestGift(gift && { ...gift });
    });
  }
  window.addEventListener('keydown', (event) => {
    const action = testGiftAction(event);
    if (action === 'restart') newRound();
    else if (action) sendTestGift(action);
  });
}

// 6. Boot: configuration first, then the live lines, the first round and the frames.
async function boot() {
  const loaded = await store.load();
  applyConfig(loaded.config);
  showNotice(loadNotice(loaded));
  store.subscribe(applyConfig);
  listenToAgent();
  cycle.startNow();
  loop.start();
}

wireInput();
boot().catch((failure) => {
  showNotice(`Falha ao iniciar o palco: ${failureText(failure)}`);
  loop.start();
});
