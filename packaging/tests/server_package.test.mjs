// The vote server package: what it installs, what lintian and systemd say of it, and the
// server extracted into a temporary root answering on a loopback port.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { removeTree, sleep } from '../../host/tests/real/launch.mjs';
import { archiveEntries, extractDeb, requiredDeb } from './debRoot.mjs';
import { analyzeUnit } from './unitFile.mjs';

// The server's settings as the unit passes them: the data folder and the port.
const serverArgs = ({ dataDir, port }) => ['--data-dir', dataDir, '--port', String(port)];

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
    probe.on('error', reject);
  });
}

// The first answer of the server at `url`, polling until it listens; fails at once if it exits.
async function firstAnswer(url, server, output) {
  const started = Date.now();
  for (;;) {
    const response = await fetch(url).catch(() => null);
    if (response) return response;
    if (server.exitCode !== null) throw new Error(`the server exited with ${server.exitCode}: ${output()}`);
    if (Date.now() - started > 30000) throw new Error(`no answer from ${url}: ${output()}`);
    await sleep(100);
  }
}

test('lintian reports no errors on the server package', () => {
  const run = spawnSync('lintian', ['--tag-display-limit', '0', requiredDeb('VOXA_SERVER_DEB')], { encoding: 'utf8' });
  assert.deepEqual(run.stdout.split('\n').filter((line) => line.startsWith('E: ')), []);
  assert.equal(run.status, 0);
});

test('the secrets file is a root-only conffile and the unit and both programs are installed', () => {
  const deb = requiredDeb('VOXA_SERVER_DEB');
  const entries = archiveEntries(deb);
  assert.deepEqual(entries['etc/voxa-server/env'], { mode: '-rw-------', owner: 'root/root', target: null });
  assert.deepEqual(entries['lib/systemd/system/voxa-server.service'], { mode: '-rw-r--r--', owner: 'root/root', target: null });
  for (const program of ['usr/bin/voxa-server', 'usr/bin/voxa-pix-sim']) {
    assert.deepEqual(entries[program], { mode: '-rwxr-xr-x', owner: 'root/root', target: null }, program);
  }
  const conffiles = spawnSync('dpkg-deb', ['--info', deb, 'conffiles'], { encoding: 'utf8' }).stdout;
  assert.equal(conffiles, '/etc/voxa-server/env\n');
});

test('systemd-analyze verify accepts the installed unit with the installed server', () => {
  const deb = extractDeb(requiredDeb('VOXA_SERVER_DEB'));
  try {
    const run = analyzeUnit(deb.at('lib/systemd/system/voxa-server.service'), deb.root, 'verify');
    assert.deepEqual(run, { status: 0, stdout: '', stderr: '' });
  } finally {
    deb.remove();
  }
});

test('the extracted server starts, serves the public page and answers the round', { timeout: 60000 }, async () => {
  const deb = extractDeb(requiredDeb('VOXA_SERVER_DEB'));
  const dataDir = mkdtempSync(join(tmpdir(), 'voxa-server-data-'));
  const port = await freePort();
  const server = spawn(deb.at('usr/bin/voxa-server'), serverArgs({ dataDir, port }), {
    env: { PATH: '/usr/bin:/bin' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  server.stdout.on('data', (chunk) => { output += chunk; });
  server.stderr.on('data', (chunk) => { output += chunk; });
  const base = `http://127.0.0.1:${port}`;
  try {
    const first = await firstAnswer(`${base}/`, server, () => output);
    assert.equal(first.status, 200);
    assert.match(first.headers.get('content-type'), /^text\/html/);
    assert.match(await first.text(), /<html/i);

    const round = await fetch(`${base}/api/round`);
    assert.equal(round.status, 200);
    assert.match(round.headers.get('content-type'), /^application\/json/);
    assert.equal(typeof (await round.json()), 'object');
  } finally {
    server.kill('SIGTERM');
    deb.remove();
    removeTree(dataDir);
  }
});
