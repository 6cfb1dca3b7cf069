// The operator's words for the codes that explain why a gift did not score. The codes stay in the
// log's fields and in the export; the screen shows only these texts.

export const REFUSAL_TEXTS = Object.freeze({
  'round-closed': 'rodada encerrada',
  'unknown-gift': 'presente sem regra',
  'disabled-rule': 'regra desligada',
  'missing-name': 'presente sem nome',
  duplicate: 'presente repetido',
  'session-mismatch': 'de outra conexão da live',
  'room-mismatch': 'de outra sala da live',
  late: 'enviado antes do início da rodada',
  'test-event-in-live-mode': 'presente simulado durante rodada de live',
  'live-event-in-test-mode': 'presente da live durante rodada de teste',
  'missing-id': 'presente sem identificação',
  'invalid-units': 'quantidade inválida',
});

const UNKNOWN = 'motivo não reconhecido';

/** @param {unknown} code */
export function refusalText(code) {
  return typeof code === 'string' && Object.hasOwn(REFUSAL_TEXTS, code) ? REFUSAL_TEXTS[code] : UNKNOWN;
}
