// The veil over the whole window once the round is finished: winner or tie, score and share.
import { winnerPresentation } from './resultPresentation.mjs';

function paintPortrait(veil, portrait) {
  const img = document.getElementById('winner-portrait');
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

function setText(id, text) {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

// Enter or Space then starts the next round straight from the keyboard.
export function focusAgainOnOpen(button, opening) {
  if (button && opening) button.focus();
}

export function paintWinnerVeil(snap) {
  const veil = document.getElementById('winner-veil');
  if (!veil) return;
  if (snap.status !== 'finished') {
    veil.classList.add('hidden');
    return;
  }
  const opening = veil.classList.contains('hidden');
  const { title, portrait, share } = winnerPresentation(snap);
  paintPortrait(veil, portrait);
  setText('winner-title', title);
  setText('winner-share', share);
  setText('winner-score', `${snap.left.points} × ${snap.right.points}`);
  veil.classList.remove('hidden');
  focusAgainOnOpen(document.getElementById('again'), opening);
}
