// The machines' tones and the stage window's single audio engine.
import { createAudioEngine, DEFAULT_TONE_TYPE } from './audioEngine.mjs';

export const DIGIT_TONE = Object.freeze({ frequency: 880, duration: 0.05, volume: 0.04, type: DEFAULT_TONE_TYPE, delay: 0 });

// A rising three-note chime lasting 0.34 s.
export const CONFIRMA_TONES = Object.freeze([
  Object.freeze({ frequency: 1046, duration: 0.07, volume: 0.07, type: DEFAULT_TONE_TYPE, delay: 0 }),
  Object.freeze({ frequency: 1318, duration: 0.07, volume: 0.07, type: DEFAULT_TONE_TYPE, delay: 0.08 }),
  Object.freeze({ frequency: 1568, duration: 0.18, volume: 0.09, type: DEFAULT_TONE_TYPE, delay: 0.16 }),
]);

// One audio context for the whole window; it is made on first need, not at import.
export const voxaAudio = createAudioEngine();

export function playDigit(engine = voxaAudio) {
  return engine.tone(DIGIT_TONE);
}

export async function playConfirma(engine = voxaAudio) {
  await Promise.all(CONFIRMA_TONES.map((tone) => engine.tone(tone)));
}
