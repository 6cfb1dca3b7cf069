// Decides when rounds start, from the live connection and the operator's settings.
// A drop never zeroes a running round; the winner stays for the exposure time before
// any automatic restart; live rounds wait for a connected live. A new connection to the
// same account is the same live: the running round takes it over and keeps counting.
import { adoptSession, endRound, startRound, setRoundDuration } from './round.mjs';
/** @import { ConfigDocument, LiveStatus, Round, RoundCycleStatus, RoundMode } from './records.mjs' */

export const TEST_MODE = 'test';
export const LIVE_MODE = 'live';
export const LIVE_ROUND_STATES = Object.freeze(['validating', 'waiting-live', 'connecting', 'connected', 'reconnecting']);

const DEFAULT_EXPOSURE_MS = 20000;

// An attempt that reports a failure (its state carries a message) is no live yet: the stage
// stays in test mode, where the operator can still test, until a live really connects.
const connectionMode = (live) => {
  if (!LIVE_ROUND_STATES.includes(live.state)) return TEST_MODE;
  return live.state === 'connected' || live.message === '' ? LIVE_MODE : TEST_MODE;
};
const isPositiveInteger = (value) => Number.isInteger(value) && value > 0;
const textOrEmpty = (value) => (typeof value === 'string' ? value : '');

/**
 * @typedef {object} RoundCycle
 * @property {(config: Partial<ConfigDocument> | null | undefined) => void} applySettings
 * @property {(liveStatus: Partial<LiveStatus> | null | undefined) => boolean} setLiveStatus
 * @property {() => { started: boolean, reason?: string }} startNow
 * @property {() => boolean} tick
 * @property {() => RoundCycleStatus} status
 */

/**
 * What a new connection did to the running live round.
 * @typedef {object} SessionChange
 * @property {'adopted' | 'ended'} kind adopted: same account, the round counts the new session's
 *   gifts; ended: another account, the round ended as at its deadline
 * @property {string} account
 * @property {string} sessionId
 * @property {string} roomId
 * @property {string} previousSessionId
 */

/**
 * @param {object} [ports]
 * @param {Round} ports.round
 * @param {(delayMs: number, callback: () => void) => (() => void) | void} ports.schedule answers a cancel function
 * @param {() => number} [ports.clock]
 * @param {((status: RoundCycleStatus) => void) | null} [ports.onChange]
 * @param {((change: SessionChange) => void) | null} [ports.onSessionChange]
 * @returns {RoundCycle}
 */
export function createRoundCycle(
  { round, schedule, clock = () => Date.now(), onChange = null, onSessionChange = null } = /** @type {any} */ ({}),
) {
  if (!round || typeof round !== 'object') throw new TypeError('round esperado; recebido ' + String(round));
  if (typeof schedule !== 'function') throw new TypeError('schedule esperado como função; recebido ' + typeof schedule);

  const settings = {
    durationMs: round.durationMs,
    autoStart: true,
    autoRestart: false,
    winnerExposureMs: DEFAULT_EXPOSURE_MS,
    urns: undefined,
  };
  let live = { state: 'disconnected', account: '', message: '', sessionId: '', roomId: '' };
  // The account whose live the current live round counts.
  let roundAccount = '';
  let pendingManualStart = false;
  let pendingAutoRestart = false;
  let exposureEnd = 0;
  /** @type {(() => void) | void | null} */
  let exposureCancel = null;
  /** @type {object | null} */
  let exposureToken = null;
  let exposedRound = -1;
  let autoStartArmed = false;

  const exposing = () => exposureToken !== null;
  // A live round stays live until it ends and its winner leaves the screen, connected or not.
  const liveRoundOnScreen = () => round.mode === LIVE_MODE && (round.status === 'running' || exposing());
  const mode = () => (liveRoundOnScreen() ? LIVE_MODE : connectionMode(live));

  function waitingReason() {
    if (round.status === 'running') return '';
    if (exposing()) return 'vencedor na tela';
    if (mode() === TEST_MODE) return '';
    if (live.state !== 'connected') return 'live não conectada';
    if (pendingAutoRestart || pendingManualStart) return '';
    if (round.status === 'finished') return settings.autoRestart ? '' : 'início manual';
    return settings.autoStart && autoStartArmed ? '' : 'início manual';
  }

  /** @returns {RoundCycleStatus} */
  function status() {
    return {
      mode: mode(),
      liveState: live.state,
      status: round.status,
      exposureEndsAt: exposureEnd,
      waiting: waitingReason(),
    };
  }

  function notify() {
    if (typeof onChange === 'function') onChange(status());
  }

  function clearExposure() {
    const cancel = exposureCancel;
    exposureCancel = null;
    exposureToken = null;
    exposureEnd = 0;
    if (typeof cancel === 'function') cancel();
  }

  /** @param {RoundMode} roundMode */
  function begin(roundMode) {
    clearExposure();
    pendingManualStart = false;
    pendingAutoRestart = false;
    autoStartArmed = false;
    /** @type {import('./round.mjs').RoundStart} */
    const options = { mode: roundMode };
    if (roundMode === LIVE_MODE) {
      options.sessionId = live.sessionId;
      options.roomId = live.roomId;
      roundAccount = live.account;
    }
    if (settings.urns) options.urns = settings.urns;
    startRound(round, options);
    notify();
    return true;
  }

  function endExposure(token) {
    // A cancelled timer whose scheduler still fires must not restart anything.
    if (exposureToken !== token) return;
    exposureCancel = null;
    exposureToken = null;
    exposureEnd = 0;
    if (settings.autoRestart) pendingAutoRestart = true;
    notify();
    tick();
  }

  function observeFinish() {
    if (round.status !== 'finished') {
      exposedRound = -1;
      return;
    }
    if (round.startedAt === exposedRound) return;
    exposedRound = round.startedAt;
    exposureEnd = clock() + settings.winnerExposureMs;
    const token = {};
    exposureToken = token;
    const cancel = schedule(settings.winnerExposureMs, () => endExposure(token));
    if (exposureToken === token) exposureCancel = cancel;
    notify();
  }

  function tick() {
    observeFinish();
    if (round.status === 'running' || exposing()) return false;
    if (pendingAutoRestart) {
      if (round.mode !== LIVE_MODE) return begin(TEST_MODE);
      return live.state === 'connected' ? begin(LIVE_MODE) : false;
    }
    const wanted = pendingManualStart || (settings.autoStart && autoStartArmed);
    if (mode() === LIVE_MODE && live.state === 'connected' && wanted) return begin(LIVE_MODE);
    return false;
  }

  function applySettings(config) {
    const given = config?.round ?? {};
    if (isPositiveInteger(given.durationMs)) settings.durationMs = given.durationMs;
    if (typeof given.autoStart === 'boolean') settings.autoStart = given.autoStart;
    if (typeof given.autoRestart === 'boolean') settings.autoRestart = given.autoRestart;
    if (isPositiveInteger(given.winnerExposureMs)) settings.winnerExposureMs = given.winnerExposureMs;
    if (config?.urns && typeof config.urns === 'object') settings.urns = config.urns;
    if (isPositiveInteger(settings.durationMs)) setRoundDuration(round, settings.durationMs);
    notify();
  }

  // A test round, or its winner on screen, gives way at once to the live the operator connected:
  // every live gift from then on is one the round can count. A live round is never cut.
  function yieldsToLive() {
    if (round.mode === LIVE_MODE || !settings.autoStart || !autoStartArmed) return false;
    return round.status === 'running' || exposing();
  }

  function tellSessionChange(kind, previousSessionId) {
    if (typeof onSessionChange !== 'function') return;
    onSessionChange({ kind, account: live.account, sessionId: live.sessionId, roomId: live.roomId, previousSessionId });
  }

  // A running live round and a connection that is not the one it counts: the same account takes
  // over (a reconnect, a restarted agent), another account ends the round as its deadline would
  // and a new live round follows once the winner has been shown.
  function followConnection() {
    if (round.mode !== LIVE_MODE || round.status !== 'running') return;
    const otherAccount = live.account !== '' && roundAccount !== '' && live.account !== roundAccount;
    if (otherAccount) {
      const previous = round.sessionId;
      endRound(round);
      round.ending = 'account';
      pendingManualStart = true;
      roundAccount = live.account;
      tellSessionChange('ended', previous);
      return;
    }
    const newSession = live.sessionId !== '' && live.sessionId !== round.sessionId;
    const newRoom = live.roomId !== '' && live.roomId !== round.roomId;
    if (!newSession && !newRoom) return;
    const previous = round.sessionId;
    adoptSession(round, live);
    if (roundAccount === '') roundAccount = live.account;
    if (newSession) tellSessionChange('adopted', previous);
  }

  function setLiveStatus(liveStatus) {
    const next = textOrEmpty(liveStatus?.state) || 'disconnected';
    const nextLive = {
      state: next,
      account: textOrEmpty(liveStatus?.account),
      message: textOrEmpty(liveStatus?.message),
      sessionId: textOrEmpty(liveStatus?.sessionId),
      roomId: textOrEmpty(liveStatus?.roomId),
    };
    if (connectionMode(live) === TEST_MODE && connectionMode(nextLive) === LIVE_MODE) autoStartArmed = true;
    live = nextLive;
    followConnection();
    if (next === 'connected' && yieldsToLive()) {
      // Listeners see the test round close (its score as it stood) before the live one starts;
      // no exposure is armed for it.
      if (round.status === 'running') {
        round.status = 'finished';
        round.ending = 'yielded';
        exposedRound = round.startedAt;
        notify();
      }
      return begin(LIVE_MODE);
    }
    notify();
    return tick();
  }

  function startNow() {
    if (mode() === TEST_MODE) return { started: begin(TEST_MODE) };
    if (live.state === 'connected') return { started: begin(LIVE_MODE) };
    pendingManualStart = true;
    notify();
    return { started: false, reason: 'waiting-live' };
  }

  return { applySettings, setLiveStatus, startNow, tick, status };
}
