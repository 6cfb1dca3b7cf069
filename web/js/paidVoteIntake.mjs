// Paid votes into the round: each confirmed payment is counted once by its id and queued as one
// vote for its side, or added to the null votes. A score restored from the server may already hold
// some of them; those are shown, never added again.
import { assertPixSide } from './pixSides.mjs';
import { requireEventId, requireUnits } from './roundEventIds.mjs';
import { closeIfDue, kick, machinePace } from './roundMachine.mjs';
import { isCount } from './roundScore.mjs';
import { enqueue, refused, viewerOf } from './voteQueue.mjs';
/** @import { IngestionResult, PaidVoteEvent, Round } from './records.mjs' */

// A payment folded into a waiting vote stays known by its own stream id.
function addPaidPart(vote, part) {
  (vote.paidParts ??= []).push(part);
  if (part.covered) vote.covered = (vote.covered ?? 0) + part.votes;
}

/**
 * @param {Round} round
 * @param {PaidVoteEvent} event
 * @returns {IngestionResult}
 */
export function ingestPaidVote(round, event) {
  closeIfDue(round);
  if (round.status !== 'running') return refused('round-closed');
  const id = requireEventId(event, 'pagamento');
  const votes = requireUnits(event.votes, 'votes');
  const side = assertPixSide(event.voxa);
  if (round.seen.has(id)) return refused('duplicate');
  round.seen.remember(id, votes);

  const streamId = typeof event.streamId === 'number' && isCount(event.streamId) ? event.streamId : null;
  // Sent before the last restored score was taken: that score holds it already.
  const covered = streamId !== null && streamId <= (round.coveredThrough ?? 0);
  if (side === 'nulo') {
    if (!covered) round.nuloVotes = (round.nuloVotes ?? 0) + votes;
    return { accepted: true, voxa: 'nulo', points: 0, votes: 1, grouped: false };
  }
  const voxa = round[side];
  const part = { streamId, votes, covered };
  const grouped = enqueue(voxa, {
    eventId: id,
    giftId: null,
    viewer: viewerOf(event),
    giftName: 'crédito',
    test: false,
    paid: true,
    animation: 'completa',
    effect: 'brilho',
    speedFactor: 1,
    units: votes,
    points: votes,
    grouped: votes > 1,
    merged: 0,
    paidParts: [part],
    covered: covered ? votes : 0,
  });
  if (grouped) addPaidPart(voxa.queue[voxa.queue.length - 1], part);
  kick(voxa, round.clock(), machinePace(round));
  return { accepted: true, voxa: side, points: votes, votes: 1, grouped };
}

/**
 * A score restored from the server holds every paid vote sent up to the stream event `through`
 * (null: every vote received so far). The votes of those still waiting or typing are marked as
 * held, so confirming them shows their points without adding them again; a vote sent later still adds.
 * @param {Round} round
 * @param {number | null} through
 */
export function coverPaidVotes(round, through) {
  const limit = through ?? Infinity;
  for (const voxa of [round.left, round.right]) {
    const pending = voxa.current && !voxa.current.credited ? [voxa.current, ...voxa.queue] : voxa.queue;
    for (const vote of pending) {
      for (const part of vote.paidParts ?? []) {
        if (part.covered || (part.streamId !== null && part.streamId > limit)) continue;
        part.covered = true;
        vote.covered = (vote.covered ?? 0) + part.votes;
      }
    }
  }
  if (Number.isFinite(limit)) round.coveredThrough = Math.max(round.coveredThrough ?? 0, limit);
}
