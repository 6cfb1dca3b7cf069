// Effect layers over the canvas: one per confirmation, at most three at once, each removed after EFFECT_MS.
import { domNode } from './domNode.mjs';
import { animationPlan, createEffectQueue } from './voteAnimation.mjs';
import { scheduleTimeout } from './timer.mjs';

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

const roundHalfUp = (value) => Math.floor(value + 0.5);

// Four draws per particle, in this order: position, delay, drift, size.
export function particleStyles(count, random = Math.random) {
  const styles = [];
  for (let i = 0; i < Math.max(0, count); i += 1) {
    styles.push({
      '--x': `${roundHalfUp(random() * 100)}%`,
      '--delay': `${roundHalfUp(random() * 300)}ms`,
      '--drift': `${roundHalfUp((random() - 0.5) * 80)}px`,
      '--size': `${4 + roundHalfUp(random() * 6)}px`,
    });
  }
  return styles;
}

function particleStyleText(style) {
  return PARTICLE_PROPERTIES.map((name) => `${name}: ${style[name]}`).join('; ');
}

function buildLayer(outcome, random) {
  const particles = particleStyles(outcome.particles, random).map((style) => domNode('i', { style: particleStyleText(style) }));
  return domNode('div', { class: `fx ${EFFECT_CLASSES[outcome.effect]}` }, ...particles);
}

/**
 * @param {object} [options]
 * @param {Element | null} [options.host] where the effect layers go; none, and effects only keep time
 * @param {ReturnType<typeof createEffectQueue>} [options.queue]
 * @param {() => number} [options.random]
 * @param {boolean} [options.reducedMotion]
 * @param {typeof scheduleTimeout} [options.schedule]
 */
export function createEffectsView({
  host = null,
  queue = createEffectQueue(),
  random = Math.random,
  reducedMotion = systemPrefersReducedMotion(),
  schedule = scheduleTimeout,
} = {}) {
  let reduced = Boolean(reducedMotion);
  const plan = (vote) => animationPlan(vote, { reducedMotion: reduced });

  function play(vote) {
    const outcome = queue.trigger(plan(vote));
    if (!outcome.played) return outcome;
    const layer = host ? buildLayer(outcome, random) : null;
    if (host && layer) host.append(layer);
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
