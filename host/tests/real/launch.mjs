// Starts a host binary with a fresh home folder and collects what it prints.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
  symlinkSync,
  rmSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export { needsTools } from '../../../tests/helpers/tools.mjs';

// The web processes may go on writing their cache for a while after the host exits on a busy
// machine; a temporary folder they keep filling is left behind rather than failing the test.
export function removeTree(path) {
  try {
    rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (error) {
    if (error.code !== 'ENOTEMPTY' && error.code !== 'EBUSY') throw error;
  }
}

export const IDENTIFIER = 'br.com.voxaplena.voxa-plena';
export const PNG_1X1 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const required = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run through ctest`);
  return value;
};
export const shippedHost = () => required('VOXA_HOST');
export const testHost = () => required('VOXA_TEST_HOST');

// A home folder whose data directory holds an escaping symlink, plus a picture outside it.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'voxa-real-'));
  const dataHome = join(home, 'data');
  const assets = join(dataHome, IDENTIFIER, 'assets');
  mkdirSync(assets, { recursive: true });
  const outside = join(dataHome, 'outside.png');
  writeFileSync(outside, PNG_1X1);
  symlinkSync(outside, join(assets, 'escape.png'));
  return {
    home,
    dataHome,
    dataDir: join(dataHome, IDENTIFIER),
    outside,
    remove: () => removeTree(home),
  };
}

// Resolves when the process ends (or is killed after `timeoutMs`) with its output.
// `stdin: 'pipe'` keeps the child's input open for the test host's page driver.
export function launch(binary, { args = [], env = {}, home, timeoutMs = 60000, onLine, stdin = 'ignore' } = {}) {
  const child = spawn(binary, args, {
    env: { ...process.env, HOME: home.home, XDG_DATA_HOME: home.dataHome, ...env },
    stdio: [stdin, 'pipe', 'pipe'],
  });
  const lines = [];
  let buffered = '';
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let at;
    while ((at = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, at);
      buffered = buffered.slice(at + 1);
      lines.push(line);
      onLine?.(line, child);
    }
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  const ended = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, lines, stderr, reports: reportsOf(lines) });
    });
  });
  return { child, ended };
}

// "REPORT {window, check, value}" lines as { 'window|check': value }; a check seen twice keeps a list.
export function reportsOf(lines) {
  const reports = {};
  for (const line of lines) {
    if (!line.startsWith('REPORT ')) continue;
    const { window, check, value } = JSON.parse(line.slice('REPORT '.length));
    const key = `${window}|${check}`;
    reports[key] = key in reports ? [].concat(reports[key], [value]) : value;
  }
  return reports;
}

// X11 windows of a process, by title: { title: { width, height, viewable, id } }.
// `env` names another X server than this process's own.
export function x11Windows(pid, env = process.env) {
  let ids;
  try {
    ids = execFileSync('xdotool', ['search', '--pid', String(pid), '--name', ''], { env, encoding: 'utf8' })
      .trim()
      .split('\n');
  } catch {
    return {};
  }
  const windows = {};
  for (const id of ids.filter(Boolean)) {
    let info;
    try {
      info = execFileSync('xwininfo', ['-id', id], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      continue; // GTK creates and drops helper windows while starting
    }
    const title = /xwininfo: Window id: \S+ "(.*)"/.exec(info)?.[1];
    if (!title) continue;
    windows[title] = {
      id,
      x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
      y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
      width: Number(/Width:\s+(\d+)/.exec(info)[1]),
      height: Number(/Height:\s+(\d+)/.exec(info)[1]),
      viewable: /Map State:\s+IsViewable/.test(info),
    };
  }
  return windows;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until the probe answers a truthy value, and answers it; `what` names it in the failure.
export async function until(probe, timeoutMs = 30000, { what = 'a condition', everyMs = 100 } = {}) {
  const started = Date.now();
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

// Ends a launched host as a desktop session does and expects it to quit cleanly.
export async function stopCleanly(running) {
  running.child.stdin?.end();
  running.child.kill('SIGTERM');
  const ended = await running.ended;
  assert.deepEqual({ code: ended.code, signal: ended.signal }, { code: 0, signal: null }, ended.stderr);
}

const STAND_IN = fileURLToPath(new URL('../agents/scripted.sh', import.meta.url));

// Agent processes of this run (the stand-in ends as "sleep"), found by a mark in their environment.
export function agentsMarked(mark) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8');
      if (/agent\.mjs|voxa-live-agent|^sleep/.test(cmdline) && environ.split('\0').includes(`VOXA_TEST_AGENT_MARK=${mark}`)) {
        found.push(Number(pid));
      }
    } catch {
      // Gone while listed.
    }
  }
  return found;
}

// A copy of the test host with the stand-in agent beside it, which outlives its input:
// only the host's kill ends it.
export function hostWithStandIn() {
  const dir = mkdtempSync(join(tmpdir(), 'voxa-packaged-'));
  const binary = join(dir, 'voxa-plena-testhost');
  copyFileSync(testHost(), binary);
  chmodSync(binary, 0o755);
  symlinkSync(STAND_IN, join(dir, 'voxa-live-agent'));
  return { binary, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Every entry of the session ledgers in the data directory, in file order.
export function ledgerEntries(dataDir) {
  const dir = join(dataDir, 'ledger');
  const files = existsSync(dir) ? readdirSync(dir).sort() : [];
  return files.flatMap((file) =>
    readFileSync(join(dir, file), 'utf8')
      .split('\n')
      .filter((line) => line.endsWith('}'))
      .map((line) => JSON.parse(line)),
  );
}
