// Effect layers over the canvas: one per confirmation, at most three at once, each removed after EFFECT_MS.
import { domNode } from './domNode.mjs';
import { animationPlan, createEffectQueue, particleStyles } from './voteAnimation.mjs';

export const EFFECT_MS = 1400;
export const EFFECT_CLASSES = Object.freeze({ brilho: 'fx-brilho', confete: 'fx-confete', fogos: 'fx-fogos' });

const PARTICLE_PROPERTIES = ['--x', '--delay', '--drift', '--size'];

function systemPrefersReducedMotion() {
  try {
    return Boolean(globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches);
  } catch {
    return false;
  }
}

function defaultSchedule(delayMs, callback) {
  const id = setTimeout(callback, delayMs);
  return () => clearTimeout(id);
}

function particleStyleText(style) {
  return PARTICLE_PROPERTIES.map((name) => `${name}: ${style[name]}`).join('; ');
}

function buildLayer(outcome, random) {
  const particles = particleStyles(outcome.particles, random).map((style) => domNode('i', { style: particleStyleText(style) }));
  return domNode('div', { class: `fx ${EFFECT_CLASSES[outcome.effect]}` }, ...particles);
}

export function createEffectsView({
  host = null,
  queue = createEffectQueue(),
  random = Math.random,
  reducedMotion = systemPrefersReducedMotion(),
  schedule = defaultSchedule,
} = {}) {
  let reduced = Boolean(reducedMotion);
  const plan = (vote) => animationPlan(vote, { reducedMotion: reduced });

  function play(vote) {
    const outcome = queue.trigger(plan(vote));
    if (!outcome.played) return outcome;
    const layer = host ? buildLayer(outcome, random) : null;
    if (layer) host.append(layer);
    schedule(EFFECT_MS, () => {
      layer?.remove();
      queue.release();
    });
    return outcome;
  }

  return {
    play,
    plan,
    active: () => queue.active(),
    setReducedMotion(value) {
      reduced = Boolean(value);
    },
  };
}
