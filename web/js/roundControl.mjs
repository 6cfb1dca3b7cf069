// Round controls shared by the stage and the panel: the events they exchange, the mirrored state of
// the stage's round, when an operator action would wipe a live score, and the stage's second press.
import { pendingPoints, snapshot } from './round.mjs';

// Panel -> stage: { action: 'new' | 'end' | 'report' }. Stage -> panel: the round state below.
export const ROUND_COMMAND_EVENT = 'round:command';
export const ROUND_STATE_EVENT = 'round:state';
export const ROUND_ACTIONS = Object.freeze(['new', 'end', 'report']);

export const CONFIRM_WINDOW_MS = 3000;
export const RESTART_NOTE = 'Rodada de live com pontos: pressione R de novo em 3 s para começar outra.';

// A live round whose score (credited or still queued) a new round would throw away.
export function liveScoreAtStake(round) {
  if (round.status !== 'running' || round.mode !== 'live') return false;
  return round.left.points + round.right.points + pendingPoints(round) > 0;
}

const sideState = (side) => ({ sequence: side.sequence, color: side.color ?? '', points: side.points });

// What the panel mirrors: status, mode, clock and score of the stage's round, plus the stage's
// operator notice, which a clean capture keeps off the stage.
export function roundState(round, { notice = '', snap = snapshot(round) } = {}) {
  return {
    status: snap.status,
    mode: round.mode === 'live' ? 'live' : 'test',
    clock: snap.clock,
    left: sideState(snap.left),
    right: sideState(snap.right),
    atStake: liveScoreAtStake(round),
    notice,
  };
}

// The panel's reading of a command payload; anything else is ignored.
export function roundAction(payload) {
  const action = payload?.action;
  return typeof action === 'string' && ROUND_ACTIONS.includes(action) ? action : null;
}

// Two presses within the window confirm; the first one only arms.
export function createSecondPress({ clock = () => Date.now(), windowMs = CONFIRM_WINDOW_MS } = {}) {
  /** @type {number | null} */
  let armedAt = null;
  return {
    press() {
      const now = clock();
      if (armedAt !== null && now - armedAt <= windowMs) {
        armedAt = null;
        return 'confirmed';
      }
      armedAt = now;
      return 'armed';
    },
    reset() {
      armedAt = null;
    },
  };
}
