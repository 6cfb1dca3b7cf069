// The administration page: sign-in, the session desk that follows the vote server once a
// second, the history of sessions and the Pix payments of the selected one.
import { domNode, elementsById, replaceChildren } from './domNode.mjs';
import { formatClock } from './formatClock.mjs';
import { registerPwa } from './pwa.mjs';
import { sessionStartAction, shouldSyncDurationInput } from './adminDuration.mjs';
import { formatLocalDateTime, paintSessionHistory, paymentStatusText } from './adminHistory.mjs';
import { createAdminToken } from './adminToken.mjs';
import { publicVoxaName } from './votoForm.mjs';
import { answerJson, readAnswer } from './fetchAnswer.mjs';
import { failureText, valueText } from './valueText.mjs';

const POLL_MS = 1000;
const IDLE_LINE = 'Nenhuma sessão no ar. O público espera você começar.';

const ui = elementsById({
  gate: 'gate',
  gateError: 'gate-error',
  email: 'email',
  password: 'password',
  desk: 'desk',
  pill: 'mode-pill',
  left: 'score-left',
  right: 'score-right',
  nulo: 'score-nulo',
  clock: 'admin-clock',
  line: 'round-line',
  deskError: 'desk-error',
  openForm: 'open-form',
  chips: 'duration-chips',
  minutes: 'duration-minutes',
  loop: 'loop-session',
  start: 'start-session',
  continue: 'continue-session',
  restart: 'restart-session',
  close: 'close-round',
  fake: 'fake-votes',
  history: 'session-history',
  paymentsLine: 'payments-line',
  payments: 'payments',
  signOut: 'sign-out',
});

const token = createAdminToken();
/** @type {ReturnType<typeof setInterval> | null} */
let pollTimer = null;
let lastRounds = [];

// A refused token ends the desk wherever it shows up.
class SignedOut extends Error {}

/**
 * @param {string} path
 * @param {{ method?: string, body?: unknown }} [options]
 * @returns {Promise<Record<string, any>>} the server's JSON answer
 */
async function request(path, { method = 'GET', body } = {}) {
  const response = await fetch(path, {
    method,
    headers: { authorization: `Bearer ${token.read()}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (response.status === 401) throw new SignedOut();
  return (await answerJson(response)) ?? {};
}

function showError(element, text) {
  element.textContent = text;
  element.hidden = false;
}

// A refusal stays in view through the polls, until the operator's next action.
function clearDeskError() {
  ui.deskError.hidden = true;
  ui.deskError.textContent = '';
}

function backToGate() {
  token.clear();
  ui.desk.hidden = true;
  ui.gate.hidden = false;
  showError(ui.gateError, 'Faça login de novo.');
}

// --- Painting the round -------------------------------------------------------------

const draftOf = () => ui.minutes.dataset.draft ?? null;

function paintChips() {
  const minutes = Number(ui.minutes.value);
  for (const chip of ui.chips.querySelectorAll('[data-minutes]')) {
    chip.classList.toggle('on', Number(chip.dataset.minutes) === minutes);
  }
}

/**
 * @param {{ round?: Record<string, any> | null, remainingMs?: number, score?: Record<string, number> | null }} [state]
 */
function paintRound({ round = null, remainingMs = 0, score = {} } = {}) {
  const action = sessionStartAction(round, remainingMs);
  ui.start.disabled = false;
  ui.start.textContent = action.label;
  ui.start.dataset.path = action.path;
  for (const button of [ui.restart, ui.close, ui.fake]) button.disabled = !action.live;
  ui.continue.disabled = !round;

  ui.left.textContent = String(score?.left ?? 0);
  ui.right.textContent = String(score?.right ?? 0);
  ui.nulo.textContent = String(score?.nulo ?? 0);
  ui.clock.textContent = action.live ? formatClock(remainingMs) : '00:00';

  ui.line.textContent = action.live ? `Sessão no ar · 22 × 13${round?.loop ? ' · loop' : ''}` : IDLE_LINE;
  ui.pill.textContent = action.live ? 'No ar' : 'Aguardando';
  ui.pill.className = action.live ? 'pill live-on' : 'pill off';

  const focused = document.activeElement === ui.minutes;
  if (round && shouldSyncDurationInput(round, draftOf(), focused)) {
    ui.minutes.value = String(Math.round(Number(round.durationMs) / 60000));
  }
  paintChips();
  if (round && document.activeElement !== ui.loop) ui.loop.checked = Boolean(round.loop);
}

// --- History and payments -------------------------------------------------------------

const selectedRound = () => ui.history.dataset.selected ?? '';

function selectRound(id) {
  if (id) ui.history.dataset.selected = id;
  else delete ui.history.dataset.selected;
}

function paintHistory() {
  paintSessionHistory(ui.history, lastRounds, selectedRound(), pickRound);
}

function pickRound(id) {
  selectRound(id);
  paintHistory();
  loadPayments().catch(onDeskFailure);
}

async function loadHistory() {
  let answer;
  try {
    answer = await request('/admin/rounds');
  } catch (failure) {
    if (failure instanceof SignedOut) throw failure;
    return;
  }
  lastRounds = Array.isArray(answer.rounds) ? answer.rounds : [];
  const ids = lastRounds.map((round) => valueText(round?.id));
  if (!ids.includes(selectedRound())) selectRound(ids[0] ?? '');
  paintHistory();
}

function sideCell(side) {
  let name;
  try {
    name = publicVoxaName(side);
  } catch {
    name = valueText(side);
  }
  return domNode('td', { class: `voxa-${valueText(side)}` }, name);
}

function paymentRow(payment) {
  return domNode(
    'tr',
    null,
    domNode('td', null, formatLocalDateTime(payment?.createdAt)),
    domNode('td', { class: 'who' }, valueText(payment?.voterName)),
    sideCell(payment?.voxa),
    domNode('td', null, String(Math.round(Number(payment?.amountCents ?? 0) / 100))),
    domNode('td', null, valueText(payment?.votes)),
    statusCell(payment),
  );
}

// A late payment waits for the operator's go-ahead when refunds are not automatic.
function statusCell(payment) {
  const status = valueText(payment?.status);
  const cell = domNode('td', { dataset: { status } }, paymentStatusText(status));
  if (status === 'late') {
    const button = domNode('button', { class: 'ghost refund', type: 'button' }, 'Devolver');
    button.addEventListener('click', () => act('/admin/payments/refund', { id: valueText(payment?.id) }));
    cell.append(button);
  }
  return cell;
}

async function loadPayments() {
  const id = selectedRound();
  ui.paymentsLine.textContent = id ? 'Pix da sessão' : 'Pix da rodada';
  let answer;
  try {
    answer = await request(id ? `/admin/payments?roundId=${encodeURIComponent(id)}` : '/admin/payments');
  } catch (failure) {
    if (failure instanceof SignedOut) throw failure;
    return;
  }
  const payments = Array.isArray(answer.payments) ? answer.payments : [];
  replaceChildren(ui.payments, ...payments.map(paymentRow));
}

// --- The desk ---------------------------------------------------------------------------

function onDeskFailure(failure) {
  if (failure instanceof SignedOut) backToGate();
  else showError(ui.deskError, failureText(failure));
}

// A refund on its way is followed until the gateway confirms it.
const refundUnderWay = () => ui.payments.querySelector('[data-status="refund-pending"]') !== null;

async function pollRound() {
  if (ui.desk.hidden) return;
  try {
    paintRound(await request('/admin/round'));
    if (refundUnderWay()) await loadPayments();
  } catch (failure) {
    if (failure instanceof SignedOut) backToGate();
  }
}

async function enterDesk() {
  ui.gateError.hidden = true;
  let answer;
  try {
    answer = await request('/admin/round');
  } catch (failure) {
    if (failure instanceof SignedOut) backToGate();
    else if (!ui.desk.hidden) showError(ui.deskError, failureText(failure));
    else showError(ui.gateError, failureText(failure));
    return;
  }
  ui.gate.hidden = true;
  ui.desk.hidden = false;
  delete ui.minutes.dataset.draft;
  paintRound(answer);
  if (answer.round?.id !== undefined && answer.round?.id !== null) selectRound(valueText(answer.round.id));
  pollTimer ??= setInterval(pollRound, POLL_MS);
  try {
    await loadHistory();
    await loadPayments();
  } catch (failure) {
    onDeskFailure(failure);
  }
}

// Minutes until the server takes sign-ins from this address again, rounded up.
function lockoutText(answer) {
  const minutes = Math.max(1, Math.ceil(Number(answer?.retryAfterMs ?? 0) / 60000) || 1);
  return `Muitas tentativas; tente de novo em ${minutes} min.`;
}

async function signIn(event) {
  event.preventDefault();
  ui.gateError.hidden = true;
  let answer;
  let locked = false;
  try {
    const response = await fetch('/admin/login', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: ui.email.value, password: ui.password.value }),
    });
    const { ok, status, body } = await readAnswer(response);
    locked = status === 429;
    answer = ok || locked ? body : null;
  } catch {
    answer = null;
  }
  if (locked) {
    showError(ui.gateError, lockoutText(answer));
    return;
  }
  if (!answer?.token) {
    showError(ui.gateError, 'E-mail ou senha recusados.');
    return;
  }
  token.write(valueText(answer.token));
  ui.password.value = '';
  await enterDesk();
}

// --- Session requests -------------------------------------------------------------------

function sessionBody() {
  const text = ui.minutes.value;
  const minutes = Number(text);
  if (text.trim() === '' || !Number.isInteger(minutes) || minutes < 1 || minutes > 60) {
    throw new Error(`duração esperada inteiro 1–60 min; recebido ${text}`);
  }
  return { leftLabel: '22', rightLabel: '13', durationMs: minutes * 60000, loop: ui.loop.checked };
}

async function act(path, body) {
  clearDeskError();
  try {
    await request(path, { method: 'POST', body });
  } catch (failure) {
    onDeskFailure(failure);
    return;
  }
  await enterDesk();
}

function sendSession(path) {
  clearDeskError();
  let body;
  try {
    body = sessionBody();
  } catch (failure) {
    showError(ui.deskError, failureText(failure));
    return;
  }
  act(path, body);
}

function chooseDuration(minutes) {
  if (minutes !== undefined) ui.minutes.value = minutes;
  ui.minutes.dataset.draft = ui.minutes.value;
  paintChips();
}

// The server forgets the token first, so a copy left anywhere else stops working too.
async function signOut() {
  try {
    await request('/admin/logout', { method: 'POST' });
  } catch {
    /* an expired token is signed out already */
  }
  token.clear();
  ui.desk.hidden = true;
  ui.gate.hidden = false;
  ui.gateError.hidden = true;
}

function wire() {
  ui.gate.addEventListener('submit', signIn);
  ui.signOut.addEventListener('click', signOut);
  ui.openForm.addEventListener('submit', (event) => {
    event.preventDefault();
    sendSession(ui.start.dataset.path || '/admin/round');
  });
  ui.restart.addEventListener('click', () => sendSession('/admin/round/restart'));
  ui.continue.addEventListener('click', () => sendSession('/admin/round/continue'));
  ui.fake.addEventListener('click', () => act('/admin/round/fake-vote', {}));
  ui.close.addEventListener('click', () => act('/admin/round/close'));
  ui.loop.addEventListener('change', () => {
    // Without a round the box only shapes the next session's body.
    if (!ui.continue.disabled) act('/admin/round/loop', { loop: ui.loop.checked });
  });
  ui.chips.addEventListener('click', (event) => {
    const chip = event.target instanceof Element ? event.target.closest('[data-minutes]') : null;
    if (chip) chooseDuration(chip.dataset.minutes);
  });
  ui.minutes.addEventListener('input', () => chooseDuration());
}

registerPwa();
wire();
if (token.read()) enterDesk();
