// Events of the vote server's stream applied to the stage's round engine. The server decides
// which round exists and its score; votes add to that score through the engine.
import { createRound, ingestPaidVote, restoreScore, startRound, tick } from './round.mjs';
import { applyVoxaIdentity } from './voxaIdentity.mjs';
import { censorVoterName } from './voteCallout.mjs';
import { valueText } from './valueText.mjs';

const isRunning = (round) => round.status === 'running';

function closeRound(round) {
  // Queued votes are left uncounted: the server already said the round is over.
  if (isRunning(round)) round.status = 'finished';
  return { restored: false, reason: 'no-round' };
}

function joinRound(round, server) {
  const id = valueText(server.id);
  if (round.sessionId === id && isRunning(round)) {
    if (Number.isInteger(server.startedAt)) round.startedAt = server.startedAt;
    if (Number.isInteger(server.durationMs) && server.durationMs > 0) round.durationMs = server.durationMs;
    return id;
  }
  startRound(round, { mode: 'live', sessionId: id, startedAt: server.startedAt, durationMs: server.durationMs });
  return id;
}

function applyRoundEvent(round, event) {
  const server = event.round;
  if (server === undefined || server === null || event.remainingMs === 0) return closeRound(round);
  const score = event.score ?? { left: 0, right: 0, nulo: 0 };
  // A bad score throws on a scratch round first, so the stage's round is left as it was.
  restoreScore(createRound(), score);
  const sessionId = joinRound(round, server);
  applyVoxaIdentity(
    round,
    {
      left: { label: server.leftLabel, imagePath: '' },
      right: { label: server.rightLabel, imagePath: '' },
    },
    { force: true },
  );
  restoreScore(round, score);
  tick(round);
  return { restored: true, sessionId };
}

function applyVote(round, event) {
  return ingestPaidVote(round, {
    id: event.paymentId,
    voxa: event.voxa,
    votes: event.votes,
    viewer: censorVoterName(event.viewer),
  });
}

// Answers a round record ({ restored, reason | sessionId }), the engine's ingest result for a
// vote, or a refusal for anything else. Bad scores, sides and counts throw: the caller drops them.
export function applyCreditsEvent(round, event) {
  if (event?.type === 'round') return applyRoundEvent(round, event);
  if (event?.type === 'vote') return applyVote(round, event);
  return { accepted: false, reason: 'unknown-event' };
}
