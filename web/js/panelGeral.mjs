// General tab: round preferences, the live account, the update channel and the policy check.
import { MAX_DURATION_MS, MAX_WINNER_EXPOSURE_MS, MIN_DURATION_MS, MIN_WINNER_EXPOSURE_MS } from './configSchema.mjs';
import { elementsById } from './domNode.mjs';
import { storageIssue, tabSaver } from './panelShell.mjs';
import { updateDecision } from './updaterPolicy.mjs';
import { confirmBoxById } from './panelRodada.mjs';

export { launcherRequest, updateDecision } from './updaterPolicy.mjs';

const MINUTE_MS = 60000;
const SECOND_MS = 1000;

// An empty number field reads as 0, so the configuration rules report it instead of keeping the old value.
function numberOf(input) {
  return input.value.trim() === '' ? 0 : Number(input.value);
}

export function savedAtText(date = new Date()) {
  return `Salvo às ${date.toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit', second: '2-digit' })}`;
}

function controls() {
  return elementsById({
    form: 'geral-form',
    duration: 'duration-minutes',
    winner: 'winner-seconds',
    autoStart: 'auto-start',
    autoRestart: 'auto-restart',
    account: 'account',
    restore: 'restore',
    channel: 'updates-channel',
    check: 'updates-check',
    updatesStatus: 'updates-status',
  });
}

// Restoring replaces the whole document, the live's @ included, so the question names it.
export function restoreQuestion(config) {
  const account = config?.account ? `o @ da live (@${config.account}) é apagado` : 'o @ da live fica vazio';
  return (
    `Restaurar padrões troca toda a configuração: ${account}; rodada, voxas e imagens, regras de presente, ` +
    'catálogo, sons importados, captura e canal de versões voltam ao padrão. Confirmar?'
  );
}

/**
 * @param {object} options
 * @param {import('./configStore.mjs').ConfigStore} options.store
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 * @param {() => string} [options.liveState]
 */
export function mountGeral({ store, shell, liveState = () => 'disconnected' }) {
  const ui = controls();
  const confirmRestore = confirmBoxById('restore-confirm');
  ui.duration.min = String(MIN_DURATION_MS / MINUTE_MS);
  ui.duration.max = String(MAX_DURATION_MS / MINUTE_MS);
  ui.winner.min = String(MIN_WINNER_EXPOSURE_MS / SECOND_MS);
  ui.winner.max = String(MAX_WINNER_EXPOSURE_MS / SECOND_MS);

  function fill(config) {
    ui.duration.value = String(config.round.durationMs / MINUTE_MS);
    ui.winner.value = String(Math.round(config.round.winnerExposureMs / SECOND_MS));
    ui.autoStart.checked = config.round.autoStart;
    ui.autoRestart.checked = config.round.autoRestart;
    ui.account.value = config.account;
    ui.channel.value = config.updates.channel;
  }

  const persist = tabSaver({ store, shell, refill: fill, repairsOnFailure: true });

  function roundFromControls() {
    return {
      durationMs: Math.round(numberOf(ui.duration) * MINUTE_MS),
      winnerExposureMs: Math.round(numberOf(ui.winner) * SECOND_MS),
      autoStart: ui.autoStart.checked,
      autoRestart: ui.autoRestart.checked,
    };
  }

  ui.form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const result = await persist({ account: ui.account.value, round: roundFromControls() });
    shell.setStatus(result.ok ? savedAtText() : 'Falha ao salvar');
  });

  ui.restore.addEventListener('click', async () => {
    if (!(await confirmRestore.ask(restoreQuestion(store.get())))) return;
    const result = await store.restoreDefaults();
    shell.showIssues(result.ok ? [] : [storageIssue(result)]);
    fill(store.get());
    shell.setStatus(result.ok ? 'Padrões restaurados' : 'Falha ao salvar');
  });

  ui.channel.addEventListener('change', () => {
    persist({ updates: { channel: ui.channel.value } });
  });

  ui.check.addEventListener('click', () => {
    const channel = store.get().updates.channel;
    const decision = updateDecision({ liveState: liveState(), channel });
    ui.updatesStatus.textContent = decision.allow ? `${decision.reason} · canal ${channel}` : `adiada: ${decision.reason}`;
    ui.updatesStatus.classList.toggle('error', !decision.allow);
    ui.updatesStatus.classList.toggle('ok', decision.allow);
  });

  shell.registerRefresh(fill);
  fill(store.get());
  return { fill, persist };
}
