// The vote form, on its own page or inside the stage's dialog: a side, whole reais, name and
// CPF; then the Pix charge, its QR code, and the wait until the payment is confirmed.
import { ASAAS_MIN_REAIS, clampVoteReais } from './credits.mjs';
import { cpfDigits, isValidCpf, maskCpf } from './cpf.mjs';
import { publicVoxaName } from './pixSides.mjs';
import { paidVoteCallout } from './voteCallout.mjs';
import { closeVoteDialog } from './voteModal.mjs';
import { mountVoteSheet } from './voteSheetMarkup.mjs';
import { answerJson } from './fetchAnswer.mjs';
import { scheduleTimeout } from './timer.mjs';
import { failureText, valueText } from './valueText.mjs';

export { publicVoxaName };

export const CPF_INVALID_MESSAGE = 'CPF inválido. Use 000.000.000-00';
export const PIX_POLL_MS = 500;
export const PIX_MAX_POLLS = 360;

const WAITING_TEXT = 'Aguardando pagamento…';
// Money that came in after the round ended counts nowhere and goes back to the payer.
const LATE_TEXT = {
  late: 'Pagamento recebido depois do fim da rodada: o valor será devolvido.',
  'refund-pending': 'Pagamento recebido depois do fim da rodada: o valor será devolvido.',
  refunded: 'Pagamento recebido depois do fim da rodada: o valor foi devolvido.',
};

const find = (root, id) => root.querySelector(`#${id}`);
// A dialog (or anything shown modally) hosts the sheet on the stage; the document is the page.
const isDialogHost = (root) => typeof root?.showModal === 'function';

export function publicRoundLine() {
  return 'Rodada no ar · 22 × 13';
}

const plural = (n, one, many) => (n === 1 ? one : many);

export function pixVoteTitle(votes, voxa) {
  const n = Number(votes);
  if (voxa === 'nulo') return plural(n, '1 voto nulo', `${n} votos nulos`);
  return `${n} ${plural(n, 'voto', 'votos')} na voxa ${publicVoxaName(voxa)}`;
}

export function votesHintText(amount) {
  const n = valueText(amount).trim() === '' ? 0 : Number(amount);
  if (!Number.isInteger(n)) return 'Só real inteiro conta voto';
  if (n < ASAAS_MIN_REAIS) return `Mínimo R$ ${ASAAS_MIN_REAIS}`;
  return `R$ ${n} = ${n} ${plural(n, 'voto', 'votos')}`;
}

export function paintCpfInput(input) {
  const masked = maskCpf(input.value);
  if (input.value !== masked) input.value = masked;
}

export function isOwnConfirmedPix(event, paymentId) {
  const id = valueText(paymentId);
  return event?.type === 'vote' && id !== '' && valueText(event.paymentId) === id;
}

export function readVotePayload(root) {
  const voterCpf = cpfDigits(find(root, 'voter-cpf').value);
  if (!isValidCpf(voterCpf)) return { error: CPF_INVALID_MESSAGE };
  return {
    voxa: root.querySelector('input[name="voxa"]:checked')?.value ?? '',
    reais: clampVoteReais(find(root, 'reais').value),
    voterName: find(root, 'voter-name').value,
    voterCpf,
  };
}

function resetSheet(root) {
  find(root, 'vote-form').hidden = false;
  find(root, 'pix').hidden = true;
  find(root, 'submit').disabled = false;
  find(root, 'pix-status').textContent = WAITING_TEXT;
}

/**
 * @param {any} root the document or the stage's dialog
 * @param {{ viewer?: unknown, voxa?: string }} [vote]
 */
export function applyPixConfirmed(root, { viewer, voxa } = {}) {
  if (isDialogHost(root)) {
    delete root.dataset.pendingPix;
    closeVoteDialog(root);
    resetSheet(root);
    return;
  }
  find(root, 'pix-status').textContent = paidVoteCallout({ viewer, voxa });
}

function paintHint(root) {
  find(root, 'votes-hint').textContent = votesHintText(find(root, 'reais').value);
}

// The sheet for a round answer (the server's, or a round event of the stream).
function paintRound(root, answer) {
  const status = find(root, 'round-status');
  if (!answer?.round) {
    status.textContent = 'Nenhuma rodada aberta. Volte daqui a pouco.';
    find(root, 'vote-form').hidden = true;
    return;
  }
  const score = answer.score ?? {};
  for (const side of ['left', 'right', 'nulo']) {
    find(root, `score-${side}`).textContent = `${Number(score[side] ?? 0)} votos`;
  }
  status.textContent = publicRoundLine();
  // A sheet showing its Pix keeps it: the form comes back when that payment is confirmed.
  if (find(root, 'pix').hidden) find(root, 'vote-form').hidden = false;
}

async function loadRound(root, fetchJson) {
  try {
    paintRound(root, await fetchJson('/api/round'));
  } catch (failure) {
    find(root, 'round-status').textContent = `Não deu para ler a rodada: ${failureText(failure)}`;
  }
}

function showPix(root, answer) {
  find(root, 'vote-form').hidden = true;
  find(root, 'pix').hidden = false;
  find(root, 'pix-title').textContent = pixVoteTitle(answer.votes, answer.voxa);
  find(root, 'pix-qr').src = `data:image/png;base64,${valueText(answer.pix?.image)}`;
  find(root, 'pix-payload').value = valueText(answer.pix?.payload);
  find(root, 'copy-pix').textContent = 'Copiar Pix';
  if (isDialogHost(root)) root.dataset.pendingPix = valueText(answer.id);
}

function chipAt(target) {
  return target instanceof Element ? /** @type {HTMLElement | null} */ (target.closest('[data-reais]')) : null;
}

/**
 * Builds the form where `root` holds its placeholder, then binds the form found inside `root`
 * (the document, or the stage's dialog). The stage's dialog
 * outlives the round it saw at load, so the answer also offers `reloadRound` (read it again) and
 * `showRound` (paint a round the stage already holds: `round` and `score` as the server answers them).
 * Network, timers and clipboard are injected so the sheet can be driven without a server.
 */
export function mountVotoForm(
  root,
  { fetch: fetchFn = globalThis.fetch.bind(globalThis), schedule = scheduleTimeout, clipboard = globalThis.navigator?.clipboard } = {},
) {
  mountVoteSheet(root);
  const form = find(root, 'vote-form');
  const amount = find(root, 'reais');
  const cpf = find(root, 'voter-cpf');
  const submit = find(root, 'submit');
  const formError = find(root, 'form-error');
  const fetchJson = async (path) => (await fetchFn(path)).json();

  // Stops when the dialog has moved on to another payment or was confirmed by the stream.
  const stillWaiting = (id) => !isDialogHost(root) || root.dataset.pendingPix === id;

  async function poll(id, viewer, voxa, count = 0, late = false) {
    if (!stillWaiting(id)) return;
    if (count >= PIX_MAX_POLLS) {
      if (!late) find(root, 'pix-status').textContent = 'Ainda não caiu. Mantenha esta aba aberta.';
      return;
    }
    let answer;
    try {
      answer = await fetchJson(`/api/votes/${encodeURIComponent(id)}`);
    } catch {
      return;
    }
    if (!stillWaiting(id)) return;
    if (answer?.status === 'confirmed') {
      applyPixConfirmed(root, { viewer, voxa });
      return;
    }
    const lateText = LATE_TEXT[valueText(answer?.status)];
    if (lateText) find(root, 'pix-status').textContent = lateText;
    if (answer?.status === 'refunded') return;
    schedule(PIX_POLL_MS, () => poll(id, viewer, voxa, count + 1, late || Boolean(lateText)));
  }

  async function sendVote(payload) {
    const response = await fetchFn('/api/votes', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(payload),
    });
    const answer = await answerJson(response);
    // Without the charge there is no Pix to show: the viewer is told instead of seeing an empty one.
    if (!answer || typeof answer !== 'object') throw new Error('O servidor não devolveu o Pix. Tente de novo.');
    return answer;
  }

  async function onSubmit(event) {
    event.preventDefault();
    formError.hidden = true;
    const payload = readVotePayload(root);
    if (payload.error) {
      formError.textContent = payload.error;
      formError.hidden = false;
      return;
    }
    submit.disabled = true;
    try {
      const answer = await sendVote(payload);
      showPix(root, answer);
      poll(valueText(answer.id), payload.voterName, payload.voxa);
    } catch (failure) {
      formError.textContent = failureText(failure);
      formError.hidden = false;
      submit.disabled = false;
    }
  }

  function onChip(event) {
    const chip = chipAt(event.target);
    if (!chip) return;
    amount.value = chip.dataset.reais;
    for (const other of find(root, 'chips').querySelectorAll('[data-reais]')) {
      other.setAttribute('aria-pressed', String(other === chip));
    }
    paintHint(root);
  }

  async function copyPix() {
    const button = find(root, 'copy-pix');
    try {
      await clipboard.writeText(find(root, 'pix-payload').value);
      button.textContent = 'Copiado';
    } catch {
      /* the clipboard refused: the button keeps its text */
    }
  }

  paintHint(root);
  loadRound(root, fetchJson);
  find(root, 'chips').addEventListener('click', onChip);
  amount.addEventListener('input', () => paintHint(root));
  amount.addEventListener('change', () => {
    amount.value = String(clampVoteReais(amount.value));
    paintHint(root);
  });
  cpf.addEventListener('input', () => paintCpfInput(cpf));
  form.addEventListener('submit', onSubmit);
  find(root, 'copy-pix').addEventListener('click', copyPix);
  return { reloadRound: () => loadRound(root, fetchJson), showRound: (answer) => paintRound(root, answer) };
}
