// The line shouted when a payment lands: a viewer's name cut to three letters, then the side.
import { publicVoxaName } from './pixSides.mjs';
import { valueText } from './valueText.mjs';

export function censorVoterName(name) {
  const first = valueText(name).trim().split(/\s+/)[0] ?? '';
  const handle = first.replace(/^@/, '').toLowerCase();
  if (handle.endsWith('**')) return handle;
  return handle === '' ? '***' : `${[...handle].slice(0, 3).join('')}**`;
}

/** @param {{ viewer?: unknown, voxa?: string }} [vote] */
export function paidVoteCallout({ viewer, voxa } = {}) {
  const name = censorVoterName(viewer);
  return voxa === 'nulo' ? `${name} votou nulo` : `${name} votou no ${publicVoxaName(voxa)}`;
}

export function paintVoteCallout(element, event) {
  if (!event) {
    element.hidden = true;
    element.textContent = '';
    element.className = 'vote-callout';
    return;
  }
  element.textContent = paidVoteCallout(event);
  element.className = `vote-callout ${valueText(event.voxa)}`;
  element.hidden = false;
}
