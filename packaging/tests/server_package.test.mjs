// The vote server package: what it installs, what lintian and systemd say of it, and the
// server extracted into a temporary root answering on a loopback port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { removeTree } from '../../host/tests/real/launch.mjs';
import { archiveEntries, extractDeb, requiredDeb } from './debRoot.mjs';
import { analyzeUnitAs } from './unitFile.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));

// Stand-in secrets: the server refuses to start without a gateway key and a webhook token.
const TEST_SECRETS = { ASAAS_API_KEY: 'chave-de-teste', ASAAS_WEBHOOK_TOKEN: 'token-de-teste-0123456789' };

// The address the server prints once it listens; fails at once if it exits first.
function listeningAddress(server, output) {
  return new Promise((resolve, reject) => {
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const address = /voxa-server ouvindo em (http:\/\/\S+)/.exec(seen)?.[1];
      if (address) resolve(address);
    });
    server.on('exit', (code) => reject(new Error(`the server exited with ${code}: ${output()}`)));
  });
}

test('lintian reports no errors on the server package', () => {
  const run = spawnSync('lintian', ['--tag-display-limit', '0', requiredDeb('VOXA_SERVER_DEB')], { encoding: 'utf8' });
  assert.deepEqual(
    run.stdout.split('\n').filter((line) => line.startsWith('E: ')),
    [],
  );
  assert.equal(run.status, 0);
});

test('the secrets file is a root-only conffile and the unit and both programs are installed', () => {
  const deb = requiredDeb('VOXA_SERVER_DEB');
  const entries = archiveEntries(deb);
  assert.deepEqual(entries['etc/voxa-server/env'], { mode: '-rw-------', owner: 'root/root', target: null });
  for (const unit of ['voxa-server.service', 'voxa-server@.service']) {
    assert.deepEqual(entries[`lib/systemd/system/${unit}`], { mode: '-rw-r--r--', owner: 'root/root', target: null }, unit);
  }
  for (const program of ['usr/bin/voxa-server', 'usr/bin/voxa-pix-sim']) {
    assert.deepEqual(entries[program], { mode: '-rwxr-xr-x', owner: 'root/root', target: null }, program);
  }
  const conffiles = spawnSync('dpkg-deb', ['--info', deb, 'conffiles'], { encoding: 'utf8' }).stdout;
  assert.equal(conffiles, '/etc/voxa-server/env\n');
});

test('systemd-analyze verify accepts the installed units with the installed server', () => {
  const deb = extractDeb(requiredDeb('VOXA_SERVER_DEB'));
  try {
    for (const [unit, as] of [
      ['voxa-server.service', 'voxa-server.service'],
      ['voxa-server@.service', 'voxa-server@8081.service'],
    ]) {
      const run = analyzeUnitAs(as, deb.at(`lib/systemd/system/${unit}`), deb.root, 'verify');
      assert.deepEqual(run, { status: 0, stdout: '', stderr: '' }, unit);
    }
  } finally {
    deb.remove();
  }
});

test('the extracted server starts, serves the embedded pages and answers the round', { timeout: 60000 }, async (t) => {
  const deb = extractDeb(requiredDeb('VOXA_SERVER_DEB'));
  const dataDir = mkdtempSync(join(tmpdir(), 'voxa-server-data-'));
  // The desktop edition's pages are served only in demonstration mode.
  const server = spawn(deb.at('usr/bin/voxa-server'), ['--port', '0', '--data-dir', dataDir, '--demo', 'on'], {
    env: { PATH: '/usr/bin:/bin', ...TEST_SECRETS },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  server.stdout.on('data', (chunk) => {
    output += chunk;
  });
  server.stderr.on('data', (chunk) => {
    output += chunk;
  });
  try {
    const base = await listeningAddress(server, () => output);
    // Pages come from the content embedded in the binary, byte for byte.
    const stage = await fetch(`${base}/desktop.html`);
    assert.equal(stage.status, 200);
    assert.match(stage.headers.get('content-type'), /^text\/html/);
    assert.equal(await stage.text(), readFileSync(join(ROOT, 'web/desktop.html'), 'utf8'));
    // "/" is the public stage, index.html, once the web edition's pages are in the tree.
    const home = await fetch(`${base}/`);
    if (existsSync(join(ROOT, 'web/index.html'))) {
      assert.equal(home.status, 200);
      // The server writes its public address into the sharing metadata.
      const page = readFileSync(join(ROOT, 'web/index.html'), 'utf8').replaceAll('%VOXA_PUBLIC_URL%', base);
      assert.equal(await home.text(), page);
    } else {
      t.diagnostic('web/index.html is not in the tree yet: "/" answers 404');
      assert.equal(home.status, 404);
      assert.equal(typeof (await home.json()).error, 'string');
    }

    const round = await fetch(`${base}/api/round`);
    assert.equal(round.status, 200, output);
    assert.match(round.headers.get('content-type'), /^application\/json/);
    const body = await round.json();
    assert.ok('round' in body, JSON.stringify(body));
    assert.deepEqual(Object.keys(body.score).sort(), ['left', 'nulo', 'right']);
    assert.ok(Object.values(body.score).every(Number.isInteger), JSON.stringify(body.score));
  } finally {
    server.kill('SIGTERM');
    await once(server, 'exit').catch(() => null);
    deb.remove();
    removeTree(dataDir);
  }
});
