// The veil over the whole window once the round is finished: winner or tie, score and share.
import { winnerPresentation } from './resultPresentation.mjs';

function paintPortrait(root, veil, portrait) {
  const img = root.getElementById('winner-portrait');
  veil.classList.toggle('has-portrait', Boolean(portrait));
  if (!img) return;
  img.hidden = !portrait;
  if (portrait) {
    if (img.getAttribute('src') !== portrait.src) img.setAttribute('src', portrait.src);
    img.alt = portrait.alt;
  } else {
    img.removeAttribute('src');
    img.alt = '';
  }
}

function setText(root, id, text) {
  const element = root.getElementById(id);
  if (element) element.textContent = text;
}

// Enter or Space then starts the next round straight from the keyboard.
export function focusAgainOnOpen(button, opening) {
  if (button && opening) button.focus();
}

// `root` is the document (or a shadow root) holding the veil.
export function paintWinnerVeil(snap, root) {
  const veil = root.getElementById('winner-veil');
  if (!veil) return;
  if (snap.status !== 'finished') {
    veil.classList.add('hidden');
    return;
  }
  const opening = veil.classList.contains('hidden');
  const { title, portrait, share } = winnerPresentation(snap);
  paintPortrait(root, veil, portrait);
  setText(root, 'winner-title', title);
  setText(root, 'winner-share', share);
  setText(root, 'winner-score', `${snap.left.points} × ${snap.right.points}`);
  veil.classList.remove('hidden');
  focusAgainOnOpen(root.getElementById('again'), opening);
}
