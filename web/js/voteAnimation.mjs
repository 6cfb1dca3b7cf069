// Presentation speed of each animation mode; it never changes what a vote scores.
export const SPEED_FACTORS = Object.freeze({
  completa: 1,
  rapida: 0.6,
  destaque: 1,
  'sem-mao': 1,
});

/**
 * @param {unknown} mode
 * @returns {number}
 */
export function animationSpeedFactor(mode) {
  return typeof mode === 'string' && Object.hasOwn(SPEED_FACTORS, mode) ? SPEED_FACTORS[mode] : 1;
}

// Confirm effects: how a vote is presented, never what it scores.
export const DEFAULT_ANIMATION = 'completa';
export const DEFAULT_EFFECT = 'brilho';
export const MAX_ACTIVE_EFFECTS = 3;
export const PARTICLES_BY_EFFECT = Object.freeze({ brilho: 0, confete: 18, fogos: 24 });
export const REDUCED_MOTION_PARTICLES = 0;

// Values outside the known lists fall back to the defaults, so an old rule never breaks a vote.
/**
 * @typedef {object} AnimationPlan
 * @property {string} animation
 * @property {string} effect
 * @property {number} speedFactor
 * @property {number} particles
 * @property {boolean} reducedMotion
 */

/**
 * @param {any} vote a vote item, or anything older rules left behind
 * @param {{ reducedMotion?: boolean }} [options]
 * @returns {AnimationPlan}
 */
export function animationPlan(vote, { reducedMotion = false } = {}) {
  const animation = Object.hasOwn(SPEED_FACTORS, vote?.animation) ? vote.animation : DEFAULT_ANIMATION;
  const effect = Object.hasOwn(PARTICLES_BY_EFFECT, vote?.effect) ? vote.effect : DEFAULT_EFFECT;
  const count = PARTICLES_BY_EFFECT[effect];
  return {
    animation,
    effect,
    speedFactor: animationSpeedFactor(animation),
    particles: reducedMotion ? Math.min(count, REDUCED_MOTION_PARTICLES) : count,
    reducedMotion: Boolean(reducedMotion),
  };
}

export function createEffectQueue({ cap = MAX_ACTIVE_EFFECTS } = {}) {
  let active = 0;
  return {
    trigger(plan) {
      if (!plan || !Number.isFinite(plan.particles)) return { played: false, reason: 'plano-invalido' };
      if (active >= cap) return { played: false, reason: 'efeitos-demais', active };
      active += 1;
      return { played: true, particles: plan.particles, effect: plan.effect, active };
    },
    release() {
      active = Math.max(0, active - 1);
      return active;
    },
    active: () => active,
  };
}
