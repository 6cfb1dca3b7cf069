// The live log entries that the stage publishes: round starts and ends, gifts and connection changes.
import { formatClock } from './formatClock.mjs';
import { TEST_MODE } from './roundCycle.mjs';
import { describeLiveStatus } from './liveStatus.mjs';
import { roundEndText } from './liveLog.mjs';
import { roundOutcome } from './round.mjs';
import { refusalText } from './refusalText.mjs';

/** @import { Round, RoundOutcome } from './records.mjs' */

/**
 * The entry of a round that just started.
 * @param {Round} round
 */
export function roundStartEntry(round) {
  return {
    kind: 'round',
    level: 'info',
    test: round.mode === TEST_MODE,
    sessionId: round.sessionId,
    roundStartedAt: round.startedAt,
    message: `rodada começou (${formatClock(round.durationMs)})`,
    status: 'started',
    round: round.number,
  };
}

/**
 * The entry of a round that ended, at the time it ended: its score, winner and how it ended.
 * @param {RoundOutcome} outcome
 */
export function roundEndEntry(outcome) {
  const { left, right } = outcome;
  // A round replaced while it ran was never decided: it names no winner.
  const decided = outcome.ending !== 'replaced' && left.points !== right.points;
  const winner = decided ? (left.points > right.points ? 'left' : 'right') : null;
  const fields = {
    reason: outcome.ending,
    voxa: winner ?? undefined,
    round: outcome.number,
    left: left.points,
    right: right.points,
    winner: winner ? outcome[winner].sequence : undefined,
  };
  return {
    at: outcome.endedAt,
    kind: 'round',
    level: 'info',
    test: outcome.mode === TEST_MODE,
    sessionId: outcome.sessionId,
    roundStartedAt: outcome.startedAt,
    message: `rodada encerrada: ${roundEndText(fields)}`,
    status: 'ended',
    ...fields,
  };
}

/**
 * Follows the round through the cycle's notifications and answers the entries of every boundary
 * crossed since the last call: the end of the round that was running or finished, then the start of
 * the new one. A round replaced while it ran ends there, with the score it had.
 * @param {Round} round
 */
export function createRoundTrail(round) {
  let number = 0;
  let ended = true;
  return {
    /** @returns {object[]} */
    observe() {
      const entries = [];
      if (round.number !== number && round.status !== 'idle') {
        const previous = round.previous;
        if (!ended && previous && previous.number === number) entries.push(roundEndEntry(previous));
        number = round.number;
        ended = false;
        entries.push(roundStartEntry(round));
      }
      if (round.status === 'finished' && !ended) {
        ended = true;
        entries.push(roundEndEntry(roundOutcome(round)));
      }
      return entries;
    },
  };
}

function giftStatus(result) {
  if (result.accepted) return result.grouped ? 'grouped' : 'accepted';
  return result.reason === 'duplicate' ? 'duplicate' : 'ignored';
}

export function giftEntry(round, { result, gift, test }) {
  const accepted = result.accepted === true;
  return {
    kind: 'gift',
    level: accepted ? 'info' : 'warn',
    test,
    sessionId: gift?.sessionId || round.sessionId,
    roundStartedAt: round.startedAt,
    // Points and side have their own fields, which the panel's row and the export show.
    message: accepted ? 'presente aceito' : `presente não pontuou: ${refusalText(result.reason)}`,
    status: giftStatus(result),
    reason: accepted ? undefined : result.reason,
    points: accepted ? result.points : 0,
    units: gift?.units,
    viewer: gift?.viewer,
    giftId: gift?.giftId,
    eventId: gift?.id,
    voxa: accepted ? result.voxa : undefined,
  };
}

// A note or a catalogue leaves the status as it was: its row tells what arrived, so it does not
// repeat the status sentence of the row before it.
function connectionMessage(event, status) {
  if (event.type === 'log') return `agente: ${event.message ?? ''}`;
  if (event.type === 'catalog') return `catálogo recebido: ${event.gifts?.length ?? 0} presentes`;
  return describeLiveStatus(status);
}

// After an agent line other than a gift, with the live status it led to.
export function connectionEntry(event, status) {
  const isError = event.type === 'error';
  return {
    kind: isError ? 'error' : 'connection',
    level: isError ? 'error' : 'info',
    sessionId: status.sessionId,
    roomId: status.roomId,
    reason: isError ? event.code : undefined,
    message: connectionMessage(event, status),
  };
}

// The agent process ended by itself, with the status the stage shows for it.
export function agentExitEntry(exit, status, how) {
  return {
    kind: 'error',
    level: 'error',
    sessionId: status.sessionId,
    roomId: status.roomId,
    reason: 'agente-parou',
    message: `o agente da live parou (${how}); ${describeLiveStatus(status)}`,
  };
}

// What a new connection did to the running live round.
export function sessionChangeEntry(change) {
  const adopted = change.kind === 'adopted';
  return {
    kind: 'connection',
    level: adopted ? 'info' : 'warn',
    sessionId: change.sessionId,
    roomId: change.roomId,
    message: adopted
      ? `reconectado: a rodada de live continua com a nova sessão de @${change.account} (antes ${change.previousSessionId || 'sem sessão'})`
      : `outra conta conectada (@${change.account}): a rodada de live foi encerrada e uma nova começa depois do vencedor`,
  };
}
