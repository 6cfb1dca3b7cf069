// The desktop stage window: the shared stage plus what only the desktop has — test gifts and keys,
// the live agent's lines, the live log the panel mirrors, the panel button and the mode and live pills.
import { createRound, ingestGift, pendingPoints, snapshot } from './round.mjs';
import { hostIpc } from './storage/hostIpc.mjs';
import { createHostLiveTransport } from './storage/hostLiveTransport.mjs';
import { TEST_MODE } from './roundCycle.mjs';
import { createLiveLog, reconcileRound } from './liveLog.mjs';
import { createLogPublisher } from './liveLogChannel.mjs';
import { createLedgerWriter } from './liveLedger.mjs';
import { createStageApp } from './stageApp.mjs';
import { connectionEntry, giftEntry, roundEntry } from './stageLogEntries.mjs';
import { testGiftAction, TEST_GIFT_BUTTONS } from './testGiftAction.mjs';
import { ingestLiveGift } from './liveGiftAdapter.mjs';
import { parseAgentEvent } from './liveProtocol.mjs';
import { applyLiveEvent, describeLiveStatus, initialLiveStatus, LIVE_LABELS, LIVE_PILL_CLASS } from './liveStatus.mjs';
import { failureText } from './valueText.mjs';

const PAUSED_NOTICE = 'Presentes simulados pausados: a rodada atual é de live. Desconecte no painel para voltar ao modo teste.';
const DEMO_TOOLTIP = 'A demonstração web não conecta uma conta real';

const ipc = hostIpc();
const round = createRound();
const byId = (id) => document.getElementById(id);
let testGiftSerial = 0;
let liveStatus = initialLiveStatus();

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

// The shared stage; the hooks below paint the pills, log the rounds and listen to the agent.
const app = createStageApp({
  ipc,
  round,
  onCycleChange: paintMode,
  onRoundStatus: publishRoundStatus,
  onBoot: listenToAgent,
});

function paintMode(cycleView) {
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

function publishRoundStatus(status) {
  const entry = roundEntry(round, status);
  if (entry) record(entry);
}

function publishGift(result, gift, test) {
  record(giftEntry(round, { result, gift, test }));
}

function sendTestGift(gift) {
  if (!gift) return;
  if (app.cycle.status().mode !== TEST_MODE) {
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

function onAgentLine(line) {
  const event = parseAgentEvent(line);
  if (event.type === 'gift') {
    const result = ingestLiveGift(round, event);
    publishGift(result, result.gift, false);
    return;
  }
  const next = applyLiveEvent(liveStatus, event);
  paintLivePill(next);
  app.cycle.setLiveStatus(next);
  record(connectionEntry(event, next));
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

function wireInput() {
  byId('restart')?.addEventListener('click', app.newRound);
  byId('open-panel')?.addEventListener('click', openPanel);
  for (const button of document.querySelectorAll('.test-controls [data-gift]')) {
    button.addEventListener('click', () => {
      const gift = Object.hasOwn(TEST_GIFT_BUTTONS, button.dataset.gift) ? TEST_GIFT_BUTTONS[button.dataset.gift] : null;
      sendTestGift(gift && { ...gift });
    });
  }
  window.addEventListener('keydown', (event) => {
    const action = testGiftAction(event);
    if (action === 'restart') app.newRound();
    else if (action) sendTestGift(action);
  });
}

wireInput();
window.addEventListener('pagehide', () => ledger?.flush());
app.start();
