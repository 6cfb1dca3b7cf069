// The desktop package, extracted into a temporary root, runs there with no Node.js on PATH
// and no Node.js version manager at home: the host starts the packaged voxa-live-agent
// found beside its own executable, and the real panel connects it to a simulated gift storm.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, readFileSync, readdirSync, readlinkSync, symlinkSync, writeFileSync } from 'node:fs';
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

test(
  'the installed host starts the packaged agent beside it and the panel receives storm gifts without Node.js',
  { timeout: 240000 },
  async () => {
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
      await panel(`document.querySelector('[data-tab="conexao"]').click();`);
      // Until the tab has booted, a click can find no listener yet, or the configuration refills the
      // field: the handle is typed (focused, so no refill) and "Conectar" pressed again while idle.
      const connected = await driver.until(
        'panel',
        `const line = document.getElementById('live-status');
      if (line.classList.contains('ok')) return line.textContent;
      if (line.textContent === '' || line.textContent.startsWith('Sem live')) {
        const field = document.getElementById('live-account');
        field.focus();
        field.value = '@${ACCOUNT}';
        document.getElementById('live-connect').click();
      }
      return false;`,
        'the panel to report the live connected',
      );
      assert.equal(connected, `Ao vivo · @${ACCOUNT}`);

      const agents = childrenOf(running.child.pid).filter((child) => child.exe.endsWith('/voxa-live-agent'));
      assert.deepEqual(
        agents.map((agent) => agent.exe),
        [join(deb.root, 'usr/lib/voxa-plena/voxa-live-agent')],
      );

      // The stage's trail, mirrored in the Log tab, holds live gifts from the storm.
      await panel(`document.querySelector('[data-tab="registro"]').click();`);
      const gifts = await driver.until(
        'panel',
        `const rows = [...document.querySelectorAll('#log-list .log-row')]
      .filter((row) => row.querySelector('.log-kind').textContent === 'presente'
        && row.querySelector('.log-mode').textContent === 'LIVE');
      return rows.length >= 3 && rows.length;`,
        'live gifts in the log',
      );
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
  },
);

// The shipped host has no test hooks: it is operated by pointer, at the places where the test host's
// copy of the same panel page, opened the same way at the same size, shows the controls.
const CONTROLS = {
  conexao: '[data-tab="conexao"]',
  connect: '#live-connect',
  registro: '[data-tab="registro"]',
  export: '#log-export',
};

function homeWithAccount() {
  const home = makeHome();
  writeFileSync(join(home.dataDir, 'config.json'), JSON.stringify({ version: 1, account: ACCOUNT }));
  return home;
}

const viewablePanel = (pid) =>
  until(
    () => {
      const panel = x11Windows(pid)[PANEL_TITLE];
      return panel?.viewable && panel;
    },
    60000,
    { what: 'the panel window' },
  );

function clickAt(windowId, [x, y]) {
  execFileSync('xdotool', ['mousemove', '--window', windowId, String(x), String(y), 'click', '1']);
}

async function measurePanel(root) {
  const home = homeWithAccount();
  const driver = createPageDriver();
  const running = launch(installTestHost(root), {
    home,
    args: [`--account=${ACCOUNT}`],
    stdin: 'pipe',
    env: { PATH: packagedPath(root) },
    onLine: driver.onLine,
  });
  driver.attach(running.child);
  try {
    await driver.whenLoaded(['main', 'panel']);
    const window = await viewablePanel(running.child.pid);
    // Where a click inside the window lands in the page: the web view's offset in the window.
    await driver.evaluate(
      'panel',
      `window.__clicks = [];
      addEventListener('mousedown', (event) => window.__clicks.push([event.clientX, event.clientY]), true);`,
    );
    // Low in the middle: at the right edge the probe would land on the page's scroll bar and page down.
    const probe = [Math.round(window.width / 2), window.height - 20];
    clickAt(window.id, probe);
    const landed = await driver.until('panel', 'return window.__clicks[0]', 'the probe click');
    const offset = [probe[0] - landed[0], probe[1] - landed[1]];
    const places = {};
    for (const [name, selector] of Object.entries(CONTROLS)) {
      if (name === 'connect') await driver.evaluate('panel', `document.querySelector('${CONTROLS.conexao}').click();`);
      if (name === 'export') await driver.evaluate('panel', `document.querySelector('${CONTROLS.registro}').click();`);
      // The shipped host's page is measured unscrolled, as it opens.
      const box = await driver.evaluate(
        'panel',
        `document.scrollingElement.scrollTop = 0;
        const box = document.querySelector('${selector}').getBoundingClientRect();
        return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];`,
      );
      places[name] = [box[0] + offset[0], box[1] + offset[1]];
    }
    return { size: [window.width, window.height], places };
  } finally {
    running.child.kill('SIGKILL');
    await running.ended;
    home.remove();
  }
}

// Polls `step` (which may act on the window again) until `probe` answers, within `timeoutMs`.
async function retryUntil(step, probe, timeoutMs, what) {
  const started = Date.now();
  for (;;) {
    step();
    const found = await until(probe, 3000, { what }).catch(() => null);
    if (found) return found;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
  }
}

function exportedGiftLog(dataDir) {
  const folder = join(dataDir, 'exports');
  if (!existsSync(folder)) return null;
  for (const name of readdirSync(folder)) {
    const text = readFileSync(join(folder, name), 'utf8');
    if (/^\S+ \S+ (INFO|WARN) +LIVE +gift /m.test(text)) return text;
  }
  return null;
}

test(
  'the shipped host, started through its /usr/bin link with no Node.js, runs the packaged agent and logs live gifts',
  { timeout: 240000 },
  async () => {
    const deb = extractDeb(requiredDeb('VOXA_DESKTOP_DEB'));
    const home = homeWithAccount();
    let running = null;
    try {
      const host = join(deb.root, 'usr/bin/voxa-plena');
      assert.equal(readlinkSync(host), '../lib/voxa-plena/voxa-plena');
      const layout = await measurePanel(deb.root);
      running = launch(host, {
        home,
        args: [`--account=${ACCOUNT}`],
        env: { PATH: packagedPath(deb.root), VOXA_AGENT_SOURCE: 'storm:5' },
        timeoutMs: 200000,
      });
      const window = await viewablePanel(running.child.pid);
      assert.deepEqual([window.width, window.height], layout.size);
      assert.equal(x11Windows(running.child.pid)[STAGE_TITLE]?.viewable, true);

      // Conexão, then Conectar with the saved account in the field.
      const agents = await retryUntil(
        () => {
          clickAt(window.id, layout.places.conexao);
          clickAt(window.id, layout.places.connect);
        },
        () => {
          const found = childrenOf(running.child.pid).filter((child) => child.exe.endsWith('/voxa-live-agent'));
          return found.length > 0 && found;
        },
        90000,
        'the packaged agent to start',
      );
      assert.deepEqual(
        agents.map((agent) => agent.exe),
        [join(deb.root, 'usr/lib/voxa-plena/voxa-live-agent')],
      );

      // Registro, then Exportar until the exported trail holds live gifts.
      const exported = await retryUntil(
        () => {
          clickAt(window.id, layout.places.registro);
          clickAt(window.id, layout.places.export);
        },
        () => exportedGiftLog(home.dataDir),
        90000,
        'an export with live gifts',
      );
      assert.equal(exported.split('\n')[0], '# Voxa Plena — registro da live');

      // Quitting leaves no agent behind.
      running.child.kill('SIGTERM');
      await running.ended;
      await until(() => !existsSync(`/proc/${agents[0].pid}`), 15000, { what: 'the agent to end with the application' });
    } finally {
      running?.child.kill('SIGTERM');
      const ended = await running?.ended;
      home.remove();
      deb.remove();
      assert.equal(ended?.stderr.includes('error while loading shared libraries'), false, ended?.stderr);
    }
  },
);
