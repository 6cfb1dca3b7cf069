// Presentation speed of each animation mode; it never changes what a vote scores.
export const SPEED_FACTORS = Object.freeze({
  completa: 1,
  rapida: 0.6,
  destaque: 1,
  'sem-mao': 1,
});

export function animationSpeedFactor(mode) {
  return typeof mode === 'string' && Object.hasOwn(SPEED_FACTORS, mode) ? SPEED_FACTORS[mode] : 1;
}
