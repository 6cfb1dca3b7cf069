// Scoreboards and the totals row, repainted from the round snapshot.
import { domNode, replaceChildren } from './domNode.mjs';
import { boardHeadline } from './boardHeadline.mjs';
import { formatVoteShare, voteSenders } from './resultPresentation.mjs';

// Whole percent for the share bar, clamped to 0..100.
export function sharePercent(share) {
  const value = Number.isFinite(share) ? Math.min(1, Math.max(0, share)) : 0;
  return Math.floor(value * 100 + 0.5 + 1e-9);
}

function voteTag(vote) {
  if (vote.test) return 'TESTE';
  if (vote.paid) return 'PIX';
  return 'LIVE';
}

const votesText = (count) => `${count} ${count === 1 ? 'voto' : 'votos'}`;

// "PIX mar** · 50 votos · +50"; folded payments are counted as such.
function paidFeedText(vote) {
  const payments = (vote.merged ?? 0) > 0 ? ` · ${vote.merged + 1} pagamentos` : '';
  return `PIX ${voteSenders(vote)} · ${votesText(vote.units)}${payments} · +${vote.points}`;
}

// "LIVE ana · Rosa x3 · +3": the vote on the machine right now, empty when none.
export function voteFeedText(vote) {
  if (!vote) return '';
  if (vote.paid) return paidFeedText(vote);
  const units = vote.units > 1 ? ` x${vote.units}` : '';
  const grouped = vote.grouped ? ` · agrupado (${(vote.merged ?? 0) + 1})` : '';
  return `${voteTag(vote)} ${voteSenders(vote)} · ${vote.giftName}${units}${grouped} · +${vote.points}`;
}

// "1 presente", "2 presentes"; on the paid stage "1 voto · Pix", "2 votos · Pix".
export function giftCountText(count, { paid = false } = {}) {
  const gifts = count ?? 0;
  if (paid) return `${votesText(gifts)} · Pix`;
  return `${gifts} ${gifts === 1 ? 'presente' : 'presentes'}`;
}

// Writes that would change nothing are skipped: under a storm the stage paints many times a second,
// and every replaced node or rewritten attribute costs the page a style and layout pass.
export function setTextIfChanged(element, text) {
  if (element && element.textContent !== text) element.textContent = text;
}

export function setStyleIfChanged(element, name, value) {
  if (element.style.getPropertyValue(name) !== value) element.style.setProperty(name, value);
}

function buildBoard(board, withEmblem) {
  const parts = {
    num: domNode('span', { class: 'num' }),
    emblem: withEmblem ? domNode('img', { class: 'voxa-emblem', alt: '' }) : null,
    pts: domNode('p', { class: 'pts' }),
    bar: domNode('i'),
    share: domNode('strong'),
    gifts: domNode('span', { class: 'gift-count' }),
    feed: domNode('p', { class: 'feed' }),
  };
  replaceChildren(
    board,
    parts.num,
    domNode('span', { class: 'crown' }, 'Na frente'),
    parts.emblem,
    parts.pts,
    domNode('p', { class: 'pts-label' }, 'Pontos'),
    domNode('div', { class: 'bar' }, parts.bar),
    domNode(
      'div',
      { class: 'meta' },
      domNode('span', { class: 'vote-share' }, parts.share, domNode('small', null, 'dos votos')),
      parts.gifts,
    ),
    parts.feed,
  );
  return parts;
}

/** @type {WeakMap<HTMLElement, ReturnType<typeof buildBoard>>} */
const boardParts = new WeakMap();

// The board's nodes, built on its first paint and again only when the picture comes or goes.
function partsOf(board, withEmblem) {
  const known = boardParts.get(board);
  if (known && known.pts.parentNode === board && Boolean(known.emblem) === withEmblem) return known;
  const parts = buildBoard(board, withEmblem);
  boardParts.set(board, parts);
  return parts;
}

/**
 * @param {HTMLElement} board
 * @param {import('./records.mjs').VoxaSnapshot} snap
 * @param {{ imageUrl?: string | null, paid?: boolean }} [options]
 */
export function paintBoard(board, snap, { imageUrl = null, paid = false } = {}) {
  const parts = partsOf(board, Boolean(imageUrl));
  setTextIfChanged(parts.num, boardHeadline(snap));
  if (parts.emblem && parts.emblem.getAttribute('src') !== imageUrl) parts.emblem.setAttribute('src', String(imageUrl));
  setTextIfChanged(parts.pts, String(snap.points ?? 0));
  setStyleIfChanged(parts.bar, 'width', `${sharePercent(snap.share)}%`);
  setTextIfChanged(parts.share, formatVoteShare(snap.share));
  setTextIfChanged(parts.gifts, giftCountText(snap.gifts, { paid }));
  setTextIfChanged(parts.feed, voteFeedText(snap.current));
  if (snap.color) setStyleIfChanged(board, '--team', snap.color);
  board.classList.toggle('ahead', Boolean(snap.ahead));
  // Once the side has votes, an empty feed waits for the next one, not the first.
  board.classList.toggle('scored', (snap.gifts ?? 0) > 0);
  board.classList.toggle('destaque', snap.current?.animation === 'destaque');
}

function setText(root, id, text) {
  setTextIfChanged(root.getElementById(id), text);
}

function leaderText(snap) {
  if (snap.ahead === 'left') return { text: `${snap.left.sequence} na frente`, hue: 'blue', color: snap.left.color };
  if (snap.ahead === 'right') return { text: `${snap.right.sequence} na frente`, hue: 'red', color: snap.right.color };
  return { text: 'Empate', hue: null, color: '' };
}

// The colour last written on each leader cell: the style reads it back in another notation.
/** @type {WeakMap<HTMLElement, string>} */
const leaderColors = new WeakMap();

// `root` is the document (or a shadow root) holding the totals row.
export function paintTotals(snap, root) {
  setText(root, 'clock', snap.clock);
  setText(root, 'total-points', String(snap.total));
  setText(root, 'total-diff', String(snap.diff));
  setText(root, 'total-nulo', String(snap.nulo ?? 0));
  const cell = root.getElementById('ahead-cell');
  if (!cell) return;
  const { text, hue, color } = leaderText(snap);
  cell.classList.toggle('blue', hue === 'blue');
  cell.classList.toggle('red', hue === 'red');
  // The leader reads in the side's identity colour; the class keeps the default one.
  if (leaderColors.get(cell) !== (color ?? '')) {
    leaderColors.set(cell, color ?? '');
    cell.style.color = color ?? '';
  }
  setTextIfChanged(cell, text);
}
