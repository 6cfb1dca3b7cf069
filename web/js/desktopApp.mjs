// The desktop stage window: the shared stage plus what only the desktop has — test gifts and keys,
// the live agent's lines, the live log the panel mirrors, the panel button and the mode and live pills.
import { createRound, endRound, ingestGift, pendingPoints, snapshot } from './round.mjs';
import { resolveGiftRule } from './giftRules.mjs';
import { hostIpc } from './storage/hostIpc.mjs';
import { createHostLiveTransport } from './storage/hostLiveTransport.mjs';
import { TEST_MODE } from './roundCycle.mjs';
import { createLiveLog, reconcileRound } from './liveLog.mjs';
import { createLogPublisher } from './liveLogChannel.mjs';
import { createLedgerWriter } from './liveLedger.mjs';
import { createStageApp } from './stageApp.mjs';
import { agentExitEntry, connectionEntry, createRoundTrail, giftEntry, sessionChangeEntry } from './stageLogEntries.mjs';
import { testGiftAction, TEST_GIFT_BUTTONS } from './testGiftAction.mjs';
import { ingestLiveGift } from './liveGiftAdapter.mjs';
import { parseAgentEvent } from './liveProtocol.mjs';
import {
  applyAgentExit,
  applyLiveEvent,
  describeAgentExit,
  describeLiveStatus,
  initialLiveStatus,
  LIVE_LABELS,
  LIVE_PILL_CLASS,
} from './liveStatus.mjs';
import { scheduleTimeout } from './timer.mjs';
import { failureText } from './valueText.mjs';
import {
  CONFIRM_WINDOW_MS,
  RESTART_NOTE,
  ROUND_COMMAND_EVENT,
  ROUND_STATE_EVENT,
  createSecondPress,
  liveScoreAtStake,
  roundAction,
  roundState,
} from './roundControl.mjs';

const PAUSED_NOTICE = 'Presentes simulados pausados: a rodada atual é de live. Desconecte no painel para voltar ao modo teste.';
const DEMO_TOOLTIP = 'A demonstração web não conecta uma conta real';

const ipc = hostIpc();
const round = createRound();
// The window's own elements: the stage page carries every id asked for here.
const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const giftButtons = () => /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('.test-controls [data-gift]'));
let testGiftSerial = 0;
let liveStatus = initialLiveStatus();
// "captura limpa" and "tamanho do palco" as last applied; the size is asked of the host only on a change.
const capture = { clean: true, scale: 0, mode: TEST_MODE };
const secondPress = createSecondPress();
let hideRestartNote = () => {};
let mirroredState = '';

// The live log, published to the panel with the scoreboard check of the current round.
const log = createLiveLog();
const publisher = createLogPublisher({
  log,
  emit: ipc?.emit,
  listen: ipc?.listen,
  snapshotExtra: () => ({
    reconcile: reconcileRound(log, {
      mode: round.mode === TEST_MODE ? 'test' : 'live',
      total: snapshot(round).total,
      queued: pendingPoints(round),
      roundStartedAt: round.startedAt,
    }),
  }),
});

// Every live entry also goes to the host's ledger of the session; a refusal is told in the log only.
const ledger = ipc
  ? createLedgerWriter({
      invoke: ipc.invoke,
      onFailure: (text) => publisher.publish({ kind: 'error', level: 'error', message: `falha ao gravar o registro da sessão: ${text}` }),
    })
  : null;

function record(entry) {
  ledger?.add(entry);
  publisher.publish(entry);
}

// Every start and end of a round, a round replaced while it ran included.
const roundTrail = createRoundTrail(round);

// The shared stage; the hooks below paint the pills, log the rounds and listen to the agent.
const app = createStageApp({
  ipc,
  round,
  onCycleChange: (view) => {
    paintMode(view);
    for (const entry of roundTrail.observe()) record(entry);
  },
  onSessionChange: (change) => record(sessionChangeEntry(change)),
  onConfig: applyStageSettings,
  onFrame: mirrorRound,
  onBoot: listenToAgent,
});
// The desktop stage always runs its round cycle.
const cycle = /** @type {import('./roundCycle.mjs').RoundCycle} */ (app.cycle);

// Operator-only elements leave the captured frame while the round is live and the setting is on.
function paintCapture() {
  document.body.classList.toggle('clean-capture', capture.clean && capture.mode !== TEST_MODE);
}

function applyStageSettings(config) {
  capture.clean = config?.stage?.cleanCapture !== false;
  paintCapture();
  paintTestNumbers();
  const scale = config?.stage?.scale ?? 1;
  if (!ipc || scale === capture.scale) return;
  capture.scale = scale;
  Promise.resolve()
    .then(() => ipc.invoke('stage_resize', { scale }))
    .catch((failure) => app.showNotice(`Falha ao dimensionar o palco: ${failureText(failure)}`));
}

// The combo buttons name the number their gift votes for in the running round.
function paintTestNumbers() {
  for (const button of giftButtons()) {
    const number = button.querySelector('.test-number');
    const gift = TEST_GIFT_BUTTONS[button.dataset.gift ?? ''];
    const side = gift && number ? resolveGiftRule(gift, round.rules)?.voxa : null;
    if (side && number) number.textContent = round[side].sequence;
  }
}

// A clean capture hides the second-press note from the stage, so the panel shows it too.
function operatorNotice() {
  const note = byId('restart-note');
  if (note && !note.hidden) return note.textContent;
  return byId('config-notice')?.textContent ?? '';
}

// The panel mirrors the round's score and clock and sees the stage's notices; sent when they change.
function mirrorRound(snap) {
  if (!ipc) return;
  const state = roundState(round, { notice: operatorNotice(), snap });
  const text = JSON.stringify(state);
  if (text === mirroredState) return;
  mirroredState = text;
  Promise.resolve()
    .then(() => ipc.emit(ROUND_STATE_EVENT, state))
    .catch(() => {});
}

function showRestartNote() {
  const note = byId('restart-note');
  hideRestartNote();
  note.textContent = RESTART_NOTE;
  note.hidden = false;
  const cancel = scheduleTimeout(CONFIRM_WINDOW_MS, () => {
    note.hidden = true;
  });
  hideRestartNote = () => {
    cancel();
    note.hidden = true;
  };
}

// R and "Nova rodada" on the stage: a live score is only thrown away by a second press within 3 s.
function requestNewRound() {
  if (liveScoreAtStake(round) && secondPress.press() === 'armed') {
    showRestartNote();
    return;
  }
  secondPress.reset();
  hideRestartNote();
  app.newRound();
}

// The panel asked already, so its commands act at once.
function onRoundCommand({ payload }) {
  const action = roundAction(payload);
  if (action === 'new') app.newRound();
  else if (action === 'end') endRound(round);
  else if (action === 'report') mirroredState = '';
}

function paintMode(cycleView) {
  capture.mode = cycleView.mode;
  paintCapture();
  paintTestNumbers();
  const pill = byId('mode-pill');
  const note = byId('mode-note');
  if (cycleView.mode === TEST_MODE) {
    pill.textContent = 'Modo teste';
    pill.className = 'pill test';
    note.textContent = 'Simulação · jogo de entretenimento';
  } else {
    pill.textContent = 'Modo live';
    pill.className = 'pill live-on';
    note.textContent = cycleView.waiting ? `Rodada de live · ${cycleView.waiting}` : 'Rodada de live';
  }
}

function publishGift(result, gift, test) {
  record(giftEntry(round, { result, gift, test }));
}

function sendTestGift(gift) {
  if (!gift) return;
  if (cycle.status().mode !== TEST_MODE) {
    app.showNotice(PAUSED_NOTICE);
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

function openPanel() {
  if (!ipc) {
    window.open('./panel.html', '_blank', 'noopener');
    return;
  }
  Promise.resolve()
    .then(() => ipc.invoke('panel_open'))
    .catch((failure) => app.showNotice(`Falha ao abrir o painel: ${failureText(failure)}`));
}

function paintLivePill(status) {
  const pill = byId('live-pill');
  pill.textContent = LIVE_LABELS[status.state] ?? status.state;
  pill.className = `pill live ${LIVE_PILL_CLASS[status.state] ?? 'off'}`;
  pill.title = describeLiveStatus(status);
}

// The agent repeats a state while it retries; the log keeps one row until something changes.
let lastConnectionText = '';
function recordConnection(entry) {
  const text = `${entry.kind}|${entry.sessionId}|${entry.message}`;
  if (text === lastConnectionText) return;
  lastConnectionText = text;
  record(entry);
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
  recordConnection(connectionEntry(event, next));
  liveStatus = next;
}

// The agent process ended: never "Ao vivo" while nothing can count; the panel starts it again.
function onAgentExit(exit) {
  const next = applyAgentExit(liveStatus);
  paintLivePill(next);
  cycle.setLiveStatus(next);
  record(agentExitEntry(exit, next, describeAgentExit(exit)));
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
    .then(() => ipc.listen(ROUND_COMMAND_EVENT, onRoundCommand))
    .catch(() => {});
  const transport = createHostLiveTransport(ipc);
  Promise.resolve()
    .then(() => transport.onEvent(onAgentLine))
    .catch((failure) => {
      pill.title = `ponte indisponível: ${failureText(failure)}`;
    });
  Promise.resolve()
    .then(() => transport.onExit(onAgentExit))
    .catch(() => {});
}

function wireInput() {
  byId('restart')?.addEventListener('click', requestNewRound);
  byId('open-panel')?.addEventListener('click', openPanel);
  for (const button of giftButtons()) {
    button.addEventListener('click', () => {
      const name = button.dataset.gift ?? '';
      const gift = Object.hasOwn(TEST_GIFT_BUTTONS, name) ? TEST_GIFT_BUTTONS[name] : null;
      sendTestGift(gift && { ...gift });
    });
  }
  window.addEventListener('keydown', (event) => {
    const action = testGiftAction(event);
    if (action === 'restart') requestNewRound();
    else if (action) sendTestGift(action);
  });
}

wireInput();
window.addEventListener('pagehide', () => ledger?.flush());
app.start();
