// The live log entries that the stage publishes: round starts and ends, gifts and connection changes.
import { formatClock } from './formatClock.mjs';
import { TEST_MODE } from './roundCycle.mjs';
import { describeLiveStatus } from './liveStatus.mjs';
import { refusalText } from './refusalText.mjs';

// Only a start and an end are worth an entry; other statuses answer null.
export function roundEntry(round, status) {
  if (status !== 'running' && status !== 'finished') return null;
  return {
    kind: 'round',
    level: 'info',
    test: round.mode === TEST_MODE,
    sessionId: round.sessionId,
    roundStartedAt: round.startedAt,
    message:
      status === 'running'
        ? `rodada começou (${formatClock(round.durationMs)})`
        : `rodada encerrada: ${round.left.points} × ${round.right.points}`,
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
