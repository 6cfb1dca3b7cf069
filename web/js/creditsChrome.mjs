// Texts and visibility of the stage in paid mode. The same painter can be laid over the desktop
// markup, so it hides the desktop-only controls when it finds them.
import { ASAAS_MIN_REAIS } from './credits.mjs';

const DESKTOP_ONLY_IDS = ['mode-pill', 'live-pill', 'open-panel', 'again'];

export function creditsModeNote(waiting) {
  return waiting ? 'Aguardando o admin começar a sessão' : 'Cada real é um voto · Pix';
}

// The public stage never links to the administration page.
export function creditsHintHtml() {
  return `1 real = 1 voto · mínimo R$ ${ASAAS_MIN_REAIS}`;
}

function setText(element, text) {
  if (element && element.textContent !== text) element.textContent = text;
}

function setHidden(element, hidden) {
  if (element && element.hidden !== hidden) element.hidden = hidden;
}

export function applyCreditsChrome(root, waiting) {
  const byId = (id) => root.getElementById?.(id) ?? root.querySelector(`#${id}`);
  for (const id of DESKTOP_ONLY_IDS) setHidden(byId(id), true);
  for (const controls of root.querySelectorAll('.test-controls')) setHidden(controls, true);
  root.querySelector('.topbar')?.classList.add('credits');
  setText(byId('mode-note'), creditsModeNote(waiting));
  setText(byId('hint'), creditsHintHtml());
  setHidden(byId('vote-now'), waiting);
}
