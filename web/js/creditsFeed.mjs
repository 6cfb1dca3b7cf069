// Events of the vote server's stream applied to the stage's round engine. The server decides
// which round exists and its score; votes add to that score through the engine.
import { coverPaidVotes, createRound, endRound, ingestPaidVote, restoreScore, startRound, tick } from './round.mjs';
import { applyVoxaIdentity } from './voxaIdentity.mjs';
import { censorVoterName } from './voteCallout.mjs';
import { valueText } from './valueText.mjs';

const isRunning = (round) => round.status === 'running';

// Every vote the stream sent before this event is in the server's final score, so the votes still
// queued are credited at once, as when the clock runs out.
function closeRound(round) {
  endRound(round);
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

function applyRoundEvent(round, event, streamId) {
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
  // The score holds the votes sent up to this event: those still animating must not add again.
  coverPaidVotes(round, streamId);
  restoreScore(round, score);
  tick(round);
  return { restored: true, sessionId };
}

function applyVote(round, event, streamId) {
  return ingestPaidVote(round, {
    id: event.paymentId,
    voxa: event.voxa,
    votes: event.votes,
    viewer: censorVoterName(event.viewer),
    streamId,
  });
}

/**
 * The id a server-sent event came with (`lastEventId`), or null when it has none usable.
 * @param {unknown} text
 * @returns {number | null}
 */
export function streamIdOf(text) {
  if (typeof text !== 'string' || !/^\d{1,15}$/.test(text)) return null;
  return Number(text);
}

/**
 * Answers a round record ({ restored, reason | sessionId }), the engine's ingest result for a
 * vote, or a refusal for anything else. Bad scores, sides and counts throw: the caller drops them.
 * `streamId` is the event's id on the stream; null when unknown, and then a round event's score
 * is taken to hold every vote received before it.
 * @param {import('./records.mjs').Round} round
 * @param {any} event
 * @param {number | null} [streamId]
 */
export function applyCreditsEvent(round, event, streamId = null) {
  if (event?.type === 'round') return applyRoundEvent(round, event, streamId);
  if (event?.type === 'vote') return applyVote(round, event, streamId);
  return { accepted: false, reason: 'unknown-event' };
}
