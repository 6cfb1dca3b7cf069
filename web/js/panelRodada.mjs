// The General tab's round controls: the stage's score and clock mirrored live, "Nova rodada" and
// "Encerrar rodada" sent to the stage over the bridge's events, the capture settings, and the
// confirmation box that stands between the operator and a wiped live score.
import { elementsById } from './domNode.mjs';
import { tabSaver } from './panelShell.mjs';
import { ROUND_COMMAND_EVENT, ROUND_STATE_EVENT } from './roundControl.mjs';

export const CONFIRM_TEXTS = Object.freeze({
  new: 'A rodada de live tem pontos. Começar uma nova rodada zera o placar da live. Confirmar?',
  end: 'Encerrar agora conta os votos na fila e mostra o vencedor da rodada de live. Confirmar?',
});

const STATUS_TEXTS = Object.freeze({ idle: 'sem rodada', running: 'em andamento', finished: 'encerrada' });

const sideScore = ({ sequence, points }) => `Voxa ${sequence}: ${points} ${points === 1 ? 'ponto' : 'pontos'}`;

// "Voxa 22: 3 pontos × Voxa 13: 1 ponto": numbers and score as the stage shows them.
export function mirrorScoreText(state) {
  return `${sideScore(state.left)} × ${sideScore(state.right)}`;
}

export function mirrorStatusText(state) {
  const kind = state.mode === 'live' ? 'Rodada de live' : 'Rodada de teste';
  return `${kind} ${STATUS_TEXTS[state.status] ?? state.status}`;
}

// Asks in the box and answers the operator's choice; a new question replaces one left unanswered.
/**
 * @param {{ box: HTMLElement, text: HTMLElement, yes: HTMLElement, no: HTMLElement }} elements
 */
export function createConfirmBox({ box, text, yes, no }) {
  /** @type {((answer: boolean) => void) | null} */
  let settle = null;
  function close(answer) {
    box.hidden = true;
    const done = settle;
    settle = null;
    done?.(answer);
  }
  yes.addEventListener('click', () => close(true));
  no.addEventListener('click', () => close(false));
  return {
    ask(message) {
      close(false);
      text.textContent = message;
      box.hidden = false;
      no.focus();
      return /** @type {Promise<boolean>} */ (
        new Promise((resolve) => {
          settle = resolve;
        })
      );
    },
  };
}

// The box whose elements are named <prefix>, <prefix>-text, <prefix>-yes and <prefix>-no.
export function confirmBoxById(prefix) {
  const { box, text, yes, no } = elementsById({ box: prefix, text: `${prefix}-text`, yes: `${prefix}-yes`, no: `${prefix}-no` });
  return createConfirmBox({ box, text, yes, no });
}

function controls() {
  return elementsById({
    score: 'round-score',
    clock: 'round-clock',
    status: 'round-status',
    newRound: 'round-new',
    endRound: 'round-end',
    notice: 'stage-notice',
    cleanCapture: 'clean-capture',
    scale: 'stage-scale',
    box: 'geral-confirm',
    text: 'geral-confirm-text',
    yes: 'geral-confirm-yes',
    no: 'geral-confirm-no',
  });
}

/**
 * Without `ipc` (browser demonstration) the round buttons are disabled: the stage page is not
 * reachable from here. Answers `confirm`, the box the other General tab actions ask through.
 * @param {object} options
 * @param {import('./configStore.mjs').ConfigStore} options.store
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 * @param {import('./records.mjs').HostIpc | null} [options.ipc]
 */
export function mountRodada({ store, shell, ipc = null }) {
  const ui = controls();
  const confirmBox = createConfirmBox({ box: ui.box, text: ui.text, yes: ui.yes, no: ui.no });
  /** @type {ReturnType<typeof import('./roundControl.mjs').roundState> | null} */
  let state = null;

  function paintState(next) {
    state = next;
    ui.score.textContent = mirrorScoreText(next);
    ui.clock.textContent = next.clock;
    ui.status.textContent = mirrorStatusText(next);
    ui.notice.textContent = next.notice ? `Aviso do palco: ${next.notice}` : '';
    ui.notice.hidden = !next.notice;
  }

  async function send(action) {
    if (!ipc) return false;
    if (state?.atStake && !(await confirmBox.ask(CONFIRM_TEXTS[action]))) return false;
    await ipc.emit(ROUND_COMMAND_EVENT, { action });
    return true;
  }

  function fill(config) {
    ui.cleanCapture.checked = config.stage.cleanCapture;
    ui.scale.value = String(config.stage.scale);
  }

  const persist = tabSaver({ store, shell, refill: fill });

  function saveStage() {
    persist({ stage: { cleanCapture: ui.cleanCapture.checked, scale: Number(ui.scale.value) } });
  }

  ui.cleanCapture.addEventListener('change', saveStage);
  ui.scale.addEventListener('change', saveStage);
  ui.newRound.addEventListener('click', () => send('new'));
  ui.endRound.addEventListener('click', () => send('end'));
  shell.registerRefresh(fill);
  fill(store.get());

  if (!ipc) {
    ui.newRound.disabled = true;
    ui.endRound.disabled = true;
    ui.status.textContent = 'A rodada é controlada na janela do jogo; o painel a mostra no app desktop.';
  } else {
    Promise.resolve()
      .then(() => ipc.listen(ROUND_STATE_EVENT, ({ payload }) => paintState(payload)))
      .then(() => ipc.emit(ROUND_COMMAND_EVENT, { action: 'report' }))
      .catch(() => {});
  }
  return { send, confirm: (message) => confirmBox.ask(message) };
}
