// The real desktop host on a virtual screen: keys typed into the stage window score test votes.
// What the stage shows is read back from the X server, region by region.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import { removeTree, sleep, until as untilProbe, x11Windows } from '../../host/tests/real/launch.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const HOST = process.env.VOXA_HOST || join(ROOT, 'build', 'voxa-plena');
const SCREENSHOT = join(ROOT, 'build', 'reports', 'stage-host-mid-round.png');
const STAGE_TITLE = 'Voxa Plena';
const STAGE = { width: 430, height: 764 };

// Canvas regions (layout pixels of the 430 × 764 stage) whose look tells the score apart.
const REGIONS = {
  clock: { x: 300, y: 70, width: 95, height: 35 },
  leftPoints: { x: 85, y: 268, width: 60, height: 55 },
  rightPoints: { x: 290, y: 268, width: 60, height: 55 },
};

function missingTools() {
  if (!existsSync(HOST)) return `${HOST} is absent: build it with make build`;
  for (const tool of ['Xvfb', 'xdotool', 'xwininfo', 'import']) {
    try {
      execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
    } catch {
      return `${tool} is not installed (scripts/bootstrap installs it)`;
    }
  }
  return null;
}

// Each capture holds the X server for a moment; polling gently leaves the stage time to paint.
const until = (probe, timeoutMs, what) => untilProbe(probe, timeoutMs, { what, everyMs: 800 });

// A private X server; the display number is what Xvfb writes on the descriptor it is given.
function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { xvfb, display };
}

function stageWindow(env, pid) {
  const stage = x11Windows(pid, env)[STAGE_TITLE];
  return stage?.viewable ? stage : null;
}

function capture(env, id) {
  try {
    return execFileSync('import', ['-window', id, '-depth', '8', 'rgb:-'], { env, maxBuffer: 16 << 20 });
  } catch {
    return null;
  }
}

// Mean absolute difference per channel over one region of two captures (0 = identical).
function regionDiff(a, b, { x, y, width, height }) {
  let sum = 0;
  for (let row = y; row < y + height; row += 1) {
    for (let col = x; col < x + width; col += 1) {
      const at = (row * STAGE.width + col) * 3;
      for (let c = 0; c < 3; c += 1) sum += Math.abs(a[at + c] - b[at + c]);
    }
  }
  return sum / (width * height * 3);
}

function isDark(rgb, x, y) {
  const at = (y * STAGE.width + x) * 3;
  return rgb[at] + rgb[at + 1] + rgb[at + 2] < 240;
}

// The first of two captures, a moment apart, that show the region alike: effects have faded.
async function settled(shot, region) {
  let last = shot();
  return until(() => {
    const next = shot();
    const still = last && next && regionDiff(last, next, region) < SAME;
    last = next ?? last;
    return still ? next : null;
  }, 15000, 'the stage to settle');
}

const CHANGED = 4;
const SAME = 1;

const skip = missingTools();

test('keys typed into the real stage window score test votes, ignore system shortcuts and restart with R', { skip: skip ?? false, timeout: 180000 }, async () => {
  const { xvfb, display } = startXvfb();
  const home = mkdtempSync(join(tmpdir(), 'voxa-stage-host-'));
  let host = null;
  try {
    const env = {
      ...process.env,
      DISPLAY: await display,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      GDK_BACKEND: 'x11',
      GSK_RENDERER: 'cairo',
      LIBGL_ALWAYS_SOFTWARE: '1',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      NO_AT_BRIDGE: '1',
      ...(process.getuid?.() === 0 ? { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' } : {}),
    };
    host = spawn(HOST, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    host.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve) => host.on('exit', (code, signal) => resolve({ code, signal })));

    const stage = await until(() => stageWindow(env, host.pid), 60000, 'the stage window');
    assert.deepEqual({ width: stage.width, height: stage.height }, STAGE);
    const shot = () => capture(env, stage.id);
    const xdo = (...args) => execFileSync('xdotool', args, { env });

    // The page is painted once the dark stage covers the window, and the boot round runs once the clock moves.
    let base = await until(() => {
      const next = shot();
      return next && isDark(next, 5, 400) && isDark(next, 425, 10) ? next : null;
    }, 60000, 'the stage to be painted');
    await until(() => {
      const next = shot();
      if (next && regionDiff(base, next, REGIONS.clock) > CHANGED) return next;
      return null;
    }, 60000, 'the round clock to move');
    await sleep(300);
    base = shot();

    xdo('windowfocus', '--sync', stage.id);
    xdo('key', '3');
    // A 3-unit rose is one vote: typed, confirmed and credited in about a second.
    const afterRose = await until(() => {
      const next = shot();
      return next && regionDiff(base, next, REGIONS.rightPoints) > CHANGED ? next : null;
    }, 20000, 'the right board to score');
    // A vote's flash tints the whole stage for a moment; a wrong credit would stay.
    await until(() => {
      const next = shot();
      return next && regionDiff(base, next, REGIONS.leftPoints) < SAME;
    }, 8000, 'key 3 to leave the left board alone');

    xdo('key', '1');
    await sleep(400);
    mkdirSync(dirname(SCREENSHOT), { recursive: true });
    execFileSync('import', ['-window', stage.id, SCREENSHOT], { env });
    await until(() => {
      const next = shot();
      return next && regionDiff(afterRose, next, REGIONS.leftPoints) > CHANGED ? next : null;
    }, 20000, 'the left board to score');

    const quiet = await settled(shot, REGIONS.rightPoints);
    for (const chord of ['ctrl+2', 'alt+2']) xdo('key', chord);
    await sleep(2500);
    const afterChords = await settled(shot, REGIONS.rightPoints);
    assert.ok(regionDiff(quiet, afterChords, REGIONS.rightPoints) < SAME, 'shortcuts send no gift');

    xdo('key', 'r');
    await until(() => {
      const next = shot();
      return next && regionDiff(base, next, REGIONS.leftPoints) < SAME && regionDiff(base, next, REGIONS.rightPoints) < SAME;
    }, 20000, 'the new round to show both boards at zero');

    host.kill('SIGTERM');
    assert.deepEqual(await exited, { code: 0, signal: null }, stderr);
    host = null;
  } finally {
    host?.kill('SIGKILL');
    xvfb.kill();
    removeTree(home);
  }
});
