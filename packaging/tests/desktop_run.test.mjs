// The desktop package, extracted into a temporary root, runs there with no Node.js on PATH
// and no Node.js version manager at home: the host starts the packaged voxa-live-agent
// found beside its own executable, and the real panel connects it to a simulated gift storm.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, readFileSync, readdirSync, readlinkSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';

import { launch, makeHome, testHost, until, x11Windows } from '../../host/tests/real/launch.mjs';
import { createPageDriver } from '../../host/tests/real/pageDriver.mjs';
import { extractDeb, requiredDeb } from './debRoot.mjs';

const ACCOUNT = 'conta.teste';
const STAGE_TITLE = 'Voxa Plena';
const PANEL_TITLE = 'Voxa Plena — Painel';

// Processes whose parent is `pid`, with the program each one runs.
function childrenOf(pid) {
  const found = [];
  for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push({ pid: Number(entry), exe: readlinkSync(`/proc/${entry}/exe`) });
    } catch {
      // Gone while listed.
    }
  }
  return found;
}

// Only the package's own programs on PATH: no node, nor anything else that could run the agent script.
function packagedPath(root) {
  const bin = join(root, 'usr/bin');
  assert.equal(existsSync(join(bin, 'node')), false);
  return bin;
}

// The real stage and panel pages are driven through a copy of the test host installed in the
// package's folder, beside the packaged agent, and started through a link in usr/bin as the
// shipped host is.
function installTestHost(root) {
  const binary = join(root, 'usr/lib/voxa-plena/voxa-plena-testhost');
  copyFileSync(testHost(), binary);
  chmodSync(binary, 0o755);
  symlinkSync('../lib/voxa-plena/voxa-plena-testhost', join(root, 'usr/bin/voxa-plena-testhost'));
  return join(root, 'usr/bin/voxa-plena-testhost');
}

test('the installed host starts the packaged agent beside it and the panel receives storm gifts without Node.js', { timeout: 240000 }, async () => {
  const deb = extractDeb(requiredDeb('VOXA_DESKTOP_DEB'));
  const home = makeHome();
  const driver = createPageDriver();
  const running = launch(installTestHost(deb.root), {
    home,
    stdin: 'pipe',
    timeoutMs: 200000,
    env: { PATH: packagedPath(deb.root), VOXA_AGENT_SOURCE: 'storm:5' },
    onLine: driver.onLine,
  });
  driver.attach(running.child);
  const panel = (body) => driver.evaluate('panel', body);
  try {
    await driver.whenLoaded(['main', 'panel']);
    await driver.until('main', "return document.getElementById('mode-pill')?.textContent === 'Modo teste'", 'the stage to boot');
    // The panel page runs from the start, its window hidden; it needs no showing to connect.

    await panel(`document.querySelector('[data-tab="conexao"]').click();
      document.getElementById('live-account').value = '@${ACCOUNT}';
      document.getElementById('live-connect').click();`);
    const connected = await driver.until('panel', `const line = document.getElementById('live-status');
      return line.classList.contains('ok') && line.textContent;`, 'the panel to report the live connected');
    assert.equal(connected, `Ao vivo · @${ACCOUNT}`);

    const agents = childrenOf(running.child.pid).filter((child) => child.exe.endsWith('/voxa-live-agent'));
    assert.deepEqual(agents.map((agent) => agent.exe), [join(deb.root, 'usr/lib/voxa-plena/voxa-live-agent')]);

    // The stage's trail, mirrored in the Log tab, holds live gifts from the storm.
    await panel(`document.querySelector('[data-tab="registro"]').click();`);
    const gifts = await driver.until('panel', `const rows = [...document.querySelectorAll('#log-list .log-row')]
      .filter((row) => row.querySelector('.log-kind').textContent === 'gift'
        && row.querySelector('.log-mode').textContent === 'LIVE');
      return rows.length >= 3 && rows.length;`, 'live gifts in the log');
    assert.ok(gifts >= 3);

    // Closing both windows quits the application, which ends the agent it started.
    await panel("await window.__VOXA_HOST__.invoke('test_close_window', { label: 'panel' });");
    await driver.evaluate('main', "await window.__VOXA_HOST__.invoke('test_close_window', { label: 'main' });").catch(() => null);
    const ended = await running.ended;
    assert.deepEqual({ code: ended.code, signal: ended.signal }, { code: 0, signal: null });
    assert.equal(existsSync(`/proc/${agents[0].pid}`), false, 'the agent outlived the application');
  } finally {
    running.child.kill('SIGKILL');
    await running.ended;
    home.remove();
    deb.remove();
  }
});

test('the shipped host starts from the installed link with no Node.js on PATH and opens both windows', { timeout: 120000 }, async () => {
  const deb = extractDeb(requiredDeb('VOXA_DESKTOP_DEB'));
  const home = makeHome();
  const host = join(deb.root, 'usr/bin/voxa-plena');
  assert.equal(readlinkSync(host), '../lib/voxa-plena/voxa-plena');
  const running = launch(host, { home, args: [`--account=${ACCOUNT}`], env: { PATH: packagedPath(deb.root) }, timeoutMs: 100000 });
  try {
    const windows = await until(() => {
      const found = x11Windows(running.child.pid);
      return found[STAGE_TITLE]?.viewable && found[PANEL_TITLE]?.viewable && found;
    }, 60000, { what: 'the stage and the panel' });
    assert.deepEqual([windows[STAGE_TITLE].width, windows[STAGE_TITLE].height], [430, 764]);
  } finally {
    running.child.kill('SIGTERM');
    const ended = await running.ended;
    home.remove();
    deb.remove();
    assert.equal(ended.stderr.includes('error while loading shared libraries'), false, ended.stderr);
  }
});
