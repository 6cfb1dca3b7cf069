// Confirmation sounds: the check of imported files, the plan of one confirmation and the player.

export const MAX_SOUND_OVERLAP = 3;
export const MAX_SOUND_BYTES = 5 * 1024 * 1024;
export const ALLOWED_SOUND_EXTENSIONS = Object.freeze(['mp3', 'wav', 'ogg']);

const EXTENSION = /\.([A-Za-z0-9]+)$/;

/**
 * @param {unknown} name
 * @returns {string}
 */
export function soundExtension(name) {
  const match = EXTENSION.exec(String(name ?? '').trim());
  return match ? match[1].toLowerCase() : '';
}

/** @type {(message: string) => { ok: false, issues: import('./records.mjs').IssueRecord[] }} */
const issue = (message) => ({ ok: false, issues: [{ field: 'sound', message }] });

/**
 * @param {{ name?: unknown, size?: unknown }} [file]
 */
export function validateSoundFile({ name, size } = {}) {
  const extension = soundExtension(name);
  if (!extension) return issue(`arquivo esperado com extensão; recebido ${JSON.stringify(name ?? null)}`);
  if (!ALLOWED_SOUND_EXTENSIONS.includes(extension)) {
    return issue(`formato esperado ${ALLOWED_SOUND_EXTENSIONS.join(', ')}; recebido ".${extension}"`);
  }
  if (typeof size !== 'number' || !Number.isFinite(size) || size <= 0) {
    return issue(`tamanho esperado maior que zero; recebido ${String(size)}`);
  }
  if (size > MAX_SOUND_BYTES) {
    return issue(`arquivo de até 5 MB; recebido ${Math.floor(size / (1024 * 1024) + 0.5)} MB`);
  }
  return { ok: true, extension, issues: [] };
}

function clampVolume(value) {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 1;
}

function ruleVolume(value) {
  return typeof value === 'number' ? clampVolume(value) : 1;
}

/**
 * @typedef {{ kind: 'silent', volume: number, reason: string }
 *   | { kind: 'asset', name: string, volume: number }
 *   | { kind: 'default', volume: number }} SoundPlan
 */

/**
 * @param {Partial<Pick<import('./records.mjs').GiftRule, 'sound' | 'soundVolume'>> | null | undefined} rule
 * @param {{ muted?: boolean, volume?: number }} [audio]
 * @returns {SoundPlan}
 */
export function soundPlan(rule, { muted = false, volume = 1 } = {}) {
  const own = ruleVolume(rule?.soundVolume);
  if (muted) return { kind: 'silent', volume: 0, reason: 'mudo ligado' };
  if (rule?.sound === 'silent') return { kind: 'silent', volume: 0, reason: 'regra sem som' };
  const effective = clampVolume(volume) * own;
  if (rule?.sound && rule.sound !== 'default') return { kind: 'asset', name: rule.sound, volume: effective };
  return { kind: 'default', volume: effective };
}

const errorMessage = (error) => (error && error.message) || String(error);

/**
 * @param {object} [ports]
 * @param {any} [ports.engine] the window's audio engine; only its playBuffer is used
 * @param {(name: string) => Promise<string | null> | string | null} [ports.resolveAsset]
 * @param {(plan: SoundPlan) => Promise<unknown>} [ports.playDefault]
 * @param {number} [ports.maxOverlap]
 */
export function createGiftSoundPlayer({
  engine,
  resolveAsset = () => null,
  playDefault = async () => {},
  maxOverlap = MAX_SOUND_OVERLAP,
} = {}) {
  let active = 0;

  // The chime is the last resort: a failure of it is not the stage's concern.
  async function playFallback(plan) {
    try {
      await playDefault(plan);
    } catch {
      // nothing left to fall back on
    }
  }

  async function fellBack(plan, reason) {
    await playFallback(plan);
    return { played: true, kind: 'default', fallback: reason };
  }

  async function playAsset(plan) {
    let url;
    try {
      url = await resolveAsset(plan.name);
    } catch (error) {
      return fellBack(plan, errorMessage(error));
    }
    if (!url) return fellBack(plan, 'arquivo-ausente');
    try {
      await engine.playBuffer({ url, volume: plan.volume });
      return { played: true, kind: 'asset' };
    } catch (error) {
      return fellBack(plan, errorMessage(error));
    }
  }

  async function run(plan) {
    if (plan.kind === 'asset') return playAsset(plan);
    await playFallback(plan);
    return { played: true, kind: 'default' };
  }

  async function play(plan) {
    if (!plan) return { played: false, reason: 'sem som' };
    if (plan.kind === 'silent') return { played: false, reason: plan.reason };
    if (active >= maxOverlap) return { played: false, reason: 'sobreposicao' };
    active += 1;
    try {
      return await run(plan);
    } finally {
      active = Math.max(0, active - 1);
    }
  }

  return { play, active: () => active, maxOverlap };
}
