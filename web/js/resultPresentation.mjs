// Share texts, the winner's presentation and who a vote came from, from round snapshots.
import { portraitForSequence } from './votePortrait.mjs';

// Rounded half up on the tenths of a percent; the decimal mark is a comma.
export function formatVoteShare(share) {
  const value = Number.isFinite(share) ? share : 0;
  const tenths = Math.floor(value * 1000 + 0.5 + 1e-9);
  return `${(tenths / 10).toFixed(1).replace('.', ',')}%`;
}

export function winnerPresentation(snap) {
  const side = snap?.winner === 'left' || snap?.winner === 'right' ? snap[snap.winner] : null;
  if (!side) return { title: 'Empate', portrait: null, share: '' };
  return {
    title: `${side.sequence} venceu`,
    portrait: portraitForSequence(side.sequence),
    share: `${formatVoteShare(side.share)} dos votos`,
  };
}

// Who a vote on screen came from: the newest sender, and how many other gifters a folded vote holds
// ("ana e mais 4").
export function voteSenders(vote) {
  const others = Array.isArray(vote?.viewers) ? vote.viewers.filter((name) => name !== vote.viewer).length : 0;
  const viewer = vote?.viewer ?? '';
  return others > 0 ? `${viewer} e mais ${others}` : viewer;
}
