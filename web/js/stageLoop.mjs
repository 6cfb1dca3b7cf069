// One animation frame at a time: advance the round, repaint when its snapshot changed, and sound
// and show each vote's confirmation as the painted phases reveal it.
import { tick, snapshot } from './round.mjs';
import { mountVoxa, paintVoxa, paintArm } from './voxaView.mjs';
import { paintBoard, paintTotals } from './boardView.mjs';
import { paintWinnerVeil } from './winnerView.mjs';
import { stageScale } from './stageGeometry.mjs';
import { soundPlan } from './giftSound.mjs';
import { playDigit, voxaAudio } from './voxaSound.mjs';

const SIDES = ['left', 'right'];

// The millisecond countdown alone never repaints; the clock text changes once a second and does.
export function snapshotSignature(snap) {
  return JSON.stringify({ ...snap, remainingMs: 0 });
}

const ignore = () => {};

function quietly(action) {
  try {
    Promise.resolve(action()).catch(ignore);
  } catch {
    // audio that is locked or missing never reaches the stage
  }
}

/**
 * @param {object} options
 * @param {import('./records.mjs').Round} options.round
 * @param {import('./roundCycle.mjs').RoundCycle | null} [options.cycle]
 * @param {{ play: (vote: any) => unknown } | null} [options.effects]
 * @param {{ play: (plan: any) => unknown } | null} [options.giftSounds]
 * @param {Record<string, string | null>} [options.voxaImages] picture address per side
 * @param {{ muted: boolean, volume: number }} [options.audioSettings]
 * @param {((snap: import('./records.mjs').RoundSnapshot) => void) | null} [options.onFrame]
 * @param {boolean} [options.paid]
 * @param {typeof voxaAudio} [options.audio]
 * @param {(callback: FrameRequestCallback) => unknown} [options.requestFrame]
 * @param {Document} [options.doc]
 */
export function createStageLoop({
  round,
  cycle = null,
  effects,
  giftSounds,
  voxaImages = { left: null, right: null },
  audioSettings = { muted: false, volume: 1 },
  onFrame = null,
  paid = false,
  audio = voxaAudio,
  requestFrame = (callback) => globalThis.requestAnimationFrame(callback),
  doc = globalThis.document,
}) {
  const lastPhase = { left: 'idle', right: 'idle' };
  let lastSignature = '';
  let started = false;

  // The stage page always has its boards, voxas and arms.
  const byId = (id) => /** @type {HTMLElement} */ (doc.getElementById(id));

  function enterPhase(side, snap) {
    const phase = snap[side].phase;
    if (phase === lastPhase[side]) return;
    lastPhase[side] = phase;
    const vote = snap[side].current;
    if (phase === 'digit') quietly(() => playDigit(audio));
    if (phase === 'confirma' && vote) {
      quietly(() => giftSounds?.play(soundPlan(vote, audioSettings)));
      effects?.play(vote);
    }
  }

  function paint(snap) {
    paintTotals(snap, doc);
    for (const side of SIDES) paintBoard(byId(`board-${side}`), snap[side], { imageUrl: voxaImages?.[side] ?? null, paid });
    for (const side of SIDES) paintVoxa(byId(`voxa-${side}`), snap[side]);
    for (const side of SIDES) paintArm(byId(`arm-${side}`));
    for (const side of SIDES) enterPhase(side, snap);
    paintWinnerVeil(snap, doc);
  }

  function step() {
    tick(round);
    cycle?.tick();
    const snap = snapshot(round);
    // Hooks read the frame's snapshot instead of taking another.
    onFrame?.(snap);
    const signature = snapshotSignature(snap);
    if (signature === lastSignature) return;
    lastSignature = signature;
    paint(snap);
  }

  // The stage is on air: a fault in one frame is reported by the page, and the next frame still comes.
  function frame() {
    try {
      step();
    } finally {
      requestFrame(frame);
    }
  }

  function invalidate() {
    lastSignature = '';
  }

  function fit() {
    const view = /** @type {Window} */ (doc.defaultView);
    const scale = stageScale(doc.documentElement.clientWidth, view.innerHeight);
    doc.documentElement.style.setProperty('--stage-scale', String(scale));
    invalidate();
  }

  // The web view keeps audio suspended until a gesture; the first press unlocks it.
  function unlockAudio() {
    quietly(() => audio.resume());
    quietly(() => playDigit(audio));
  }

  return {
    mount() {
      for (const side of SIDES) mountVoxa(byId(`voxa-${side}`));
    },
    start() {
      if (started) return;
      started = true;
      const view = /** @type {Window} */ (doc.defaultView);
      view.addEventListener('resize', fit);
      view.addEventListener('pointerdown', unlockAudio, { once: true });
      fit();
      frame();
    },
    invalidate,
    resetPhases() {
      lastPhase.left = 'idle';
      lastPhase.right = 'idle';
    },
  };
}
