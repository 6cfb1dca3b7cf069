// Stage entry for now: a test round driven by the buttons and the keys 1 to 4 and R.
import { createRound, startRound, ingestGift } from './round.mjs';
import { createStageLoop } from './stageLoop.mjs';
import { createEffectsView } from './effectsView.mjs';
import { createGiftSoundPlayer } from './giftSound.mjs';
import { voxaAudio, playConfirma } from './voxaSound.mjs';
import { testGiftAction, TEST_GIFT_BUTTONS } from './testGiftAction.mjs';

const round = createRound();
const effects = createEffectsView({ host: document.getElementById('stage') });
const giftSounds = createGiftSoundPlayer({ engine: voxaAudio, playDefault: () => playConfirma(voxaAudio) });
const loop = createStageLoop({ round, cycle: null, effects, giftSounds });
let serial = 0;

function newRound() {
  startRound(round, { mode: 'test' });
  loop.resetPhases();
}

function sendTestGift(gift) {
  serial += 1;
  ingestGift(round, { id: `key-${serial}`, name: gift.name, units: gift.units, viewer: `@teste${serial}`, test: true });
}

for (const button of document.querySelectorAll('[data-gift]')) {
  button.addEventListener('click', () => sendTestGift(TEST_GIFT_BUTTONS[button.dataset.gift]));
}
document.getElementById('restart').addEventListener('click', newRound);
document.getElementById('again').addEventListener('click', newRound);
window.addEventListener('keydown', (event) => {
  const action = testGiftAction(event);
  if (action === 'restart') newRound();
  else if (action) sendTestGift(action);
});

loop.mount();
newRound();
loop.start();
