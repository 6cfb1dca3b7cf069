// The public stage of the paid edition: the shared stage, fed by the vote server's round and vote
// events instead of gifts, with the Pix vote dialog over it.
import { createStageApp } from './stageApp.mjs';
import { applyCreditsEvent, streamIdOf } from './creditsFeed.mjs';
import { paintVoteCallout } from './voteCallout.mjs';
import { applyCreditsChrome, creditsHintHtml } from './creditsChrome.mjs';
import { wireVoteModal } from './voteModal.mjs';
import { applyPixConfirmed, isOwnConfirmedPix, mountVotoForm } from './votoForm.mjs';
import { registerPwa } from './pwa.mjs';
import { answerJson } from './fetchAnswer.mjs';
import { voxaAudio } from './voxaSound.mjs';

// The paid stage's markup carries every one of these.
const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const dialog = /** @type {HTMLDialogElement} */ (byId('vote-modal'));
const callout = byId('vote-callout');

const app = createStageApp({
  withCycle: false,
  paid: true,
  onFrame: paintChrome,
  onBoot: followServer,
});

function paintChrome() {
  applyCreditsChrome(document, app.round.status !== 'running');
}

// Messages apply in arrival order; one that cannot be read or applied is dropped, the stream goes on.
function onStreamMessage(message) {
  try {
    const event = JSON.parse(message.data);
    applyCreditsEvent(app.round, event, streamIdOf(message.lastEventId));
    if (event?.type === 'vote') {
      paintVoteCallout(callout, event);
      if (isOwnConfirmedPix(event, dialog.dataset.pendingPix)) applyPixConfirmed(dialog, event);
    } else if (event?.type === 'round') {
      paintVoteCallout(callout, null);
      // A viewer who opened the page before the operator started can vote once this says so.
      sheet.showRound({ round: event.remainingMs === 0 ? null : event.round, score: event.score });
    }
  } catch {
    /* dropped */
  }
  app.loop.invalidate();
}

// Without a readable round the stage stays waiting for good: no stream, no retry.
async function followServer() {
  try {
    await answerJson(await fetch('/api/round'));
  } catch {
    return;
  }
  // Opening the audio device can hold the page for a second or two on some machines: open it
  // now, while the stage waits, rather than in the frame of the first vote's first digit.
  voxaAudio.state();
  const stream = new EventSource('/api/events');
  stream.addEventListener('message', onStreamMessage);
  paintChrome();
}

// The amount rules are shown from the first paint, before the server answers.
const hint = byId('hint');
if (hint) hint.textContent = creditsHintHtml();
wireVoteModal({ dialog, openButton: byId('vote-now'), closeButton: byId('close-vote') });
const sheet = mountVotoForm(dialog);
byId('vote-now').addEventListener('click', () => sheet.reloadRound());
registerPwa();
app.start();
