// Amount rules of a paid vote: one vote per whole real, never below the gateway's minimum charge.
// The pages take every amount they show from here; the vote server holds the same numbers in
// server/vote_price.hpp, and a unit test keeps the two equal.
import { describeValue } from './valueText.mjs';

export const CENTS_PER_VOTE = 100;
export const ASAAS_MIN_REAIS = 5;
export const ASAAS_MIN_CENTS = ASAAS_MIN_REAIS * CENTS_PER_VOTE;

export function centsFromReais(reais) {
  if (!Number.isInteger(reais) || reais < ASAAS_MIN_REAIS) {
    throw new Error(`reais esperado inteiro ≥ ${ASAAS_MIN_REAIS}; recebido ${describeValue(reais)}`);
  }
  return reais * CENTS_PER_VOTE;
}

// A fractional amount becomes the minimum, not the nearest whole real: the viewer sees the snap.
export function clampVoteReais(value) {
  const reais = Number(value);
  return Number.isInteger(reais) && reais >= ASAAS_MIN_REAIS ? reais : ASAAS_MIN_REAIS;
}

export function votesFromCents(cents) {
  if (!Number.isInteger(cents)) {
    throw new Error(`centavos esperado inteiro; recebido ${describeValue(cents)}`);
  }
  if (cents < ASAAS_MIN_CENTS) {
    throw new Error(`cobrança mínima é R$ ${ASAAS_MIN_REAIS} (${ASAAS_MIN_CENTS} centavos); recebido ${describeValue(cents)}`);
  }
  if (cents % CENTS_PER_VOTE !== 0) {
    throw new Error(`voto conta real inteiro (múltiplo de ${CENTS_PER_VOTE} centavos); recebido ${describeValue(cents)}`);
  }
  return cents / CENTS_PER_VOTE;
}
