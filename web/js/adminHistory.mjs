// The admin's table of past sessions: one line of texts per round, painted into a table body.
import { domNode, replaceChildren } from './domNode.mjs';
import { valueText } from './valueText.mjs';

const HISTORY_COLUMNS = 7;

export function formatLocalDateTime(ms) {
  const date = new Date(Number(ms));
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleString('pt-BR');
}

const count = (value) => String(Number(value ?? 0) || 0);

// Money paid after its round ended waits to be returned; charges left unpaid expire.
const PAYMENT_STATUS_TEXTS = {
  pending: 'aguardando Pix',
  confirmed: 'confirmado',
  late: 'a devolver',
  'refund-pending': 'devolução pendente',
  refunded: 'devolvido',
  expired: 'expirado',
};

// A payment's status as the operator reads it; one this page does not know shows as sent.
export function paymentStatusText(status) {
  const code = valueText(status);
  return Object.hasOwn(PAYMENT_STATUS_TEXTS, code) ? PAYMENT_STATUS_TEXTS[code] : code;
}

export function sessionHistoryLine(round) {
  const score = round?.score ?? {};
  const onAir = round?.status === 'open' && Number(round?.remainingMs) > 0;
  return {
    when: formatLocalDateTime(round?.startedAt),
    duration: `${Math.round(Number(round?.durationMs ?? 0) / 60000) || 0} min`,
    left: count(score.left),
    right: count(score.right),
    nulo: count(score.nulo),
    reais: String(Math.round(Number(round?.amountCents ?? 0) / 100) || 0),
    status: onAir ? 'No ar' : 'Encerrada',
  };
}

function historyRow(round, selectedId, onPick) {
  const line = sessionHistoryLine(round);
  const id = valueText(round?.id);
  return domNode(
    'tr',
    {
      class: id !== '' && id === selectedId ? 'on' : '',
      dataset: { roundId: id },
      onclick: () => onPick(id),
    },
    domNode('td', null, line.when),
    domNode('td', null, line.duration),
    domNode('td', { class: 'voxa-left' }, line.left),
    domNode('td', { class: 'voxa-right' }, line.right),
    domNode('td', { class: 'voxa-nulo' }, line.nulo),
    domNode('td', null, line.reais),
    domNode('td', null, line.status),
  );
}

export function paintSessionHistory(body, rounds, selectedId, onPick) {
  const list = Array.isArray(rounds) ? rounds : [];
  if (list.length === 0) {
    replaceChildren(body, domNode('tr', null, domNode('td', { colSpan: HISTORY_COLUMNS }, 'Nenhuma sessão ainda.')));
    return;
  }
  const selected = valueText(selectedId);
  replaceChildren(body, ...list.map((round) => historyRow(round, selected, onPick)));
}
