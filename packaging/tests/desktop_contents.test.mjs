// What the desktop package holds and what the Debian and freedesktop checkers say of it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { archiveEntries, controlField, extractDeb, requiredDeb } from './debRoot.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const APP_ID = 'br.com.voxaplena.voxa-plena';
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

// Lintian's tags by severity letter; "E" must stay empty.
function lintianTags(deb) {
  const run = spawnSync('lintian', ['--tag-display-limit', '0', deb], { encoding: 'utf8', maxBuffer: 16 << 20 });
  const tags = { E: [], W: [], I: [] };
  for (const line of run.stdout.split('\n')) {
    const match = /^([EWI]): (.*)$/.exec(line);
    if (match) tags[match[1]].push(match[2]);
  }
  return { status: run.status, tags };
}

let deb;
before(() => {
  deb = extractDeb(requiredDeb('VOXA_DESKTOP_DEB'));
});
after(() => deb?.remove());

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('lintian reports no errors on the desktop package', () => {
  const { status, tags } = lintianTags(requiredDeb('VOXA_DESKTOP_DEB'));
  assert.deepEqual(tags.E, []);
  assert.equal(status, 0);
});

test('the desktop entry and the AppStream data pass their validators', () => {
  execFileSync('desktop-file-validate', [deb.at(`usr/share/applications/${APP_ID}.desktop`)], { stdio: 'pipe' });
  const appstream = spawnSync('appstreamcli', ['validate', '--no-net', deb.at(`usr/share/metainfo/${APP_ID}.metainfo.xml`)], {
    encoding: 'utf8',
  });
  assert.equal(appstream.status, 0, appstream.stdout + appstream.stderr);
  assert.doesNotMatch(appstream.stdout, /^[EW]: /m);
  const metainfo = readFileSync(deb.at(`usr/share/metainfo/${APP_ID}.metainfo.xml`), 'utf8');
  assert.match(
    metainfo,
    new RegExp(`<release version="${controlField(requiredDeb('VOXA_DESKTOP_DEB'), 'Version')}" date="\\d{4}-\\d\\d-\\d\\d"/>`),
  );
  const entry = readFileSync(deb.at(`usr/share/applications/${APP_ID}.desktop`), 'utf8');
  assert.match(entry, /^Exec=voxa-plena$/m);
  assert.match(entry, new RegExp(`^Icon=${APP_ID.replaceAll('.', '\\.')}$`, 'm'));
});

test('the host and the agent sit side by side under /usr/lib/voxa-plena, linked from /usr/bin', () => {
  const entries = archiveEntries(requiredDeb('VOXA_DESKTOP_DEB'));
  assert.deepEqual(entries['usr/bin/voxa-plena'], { mode: 'lrwxrwxrwx', owner: 'root/root', target: '../lib/voxa-plena/voxa-plena' });
  for (const program of ['usr/lib/voxa-plena/voxa-plena', 'usr/lib/voxa-plena/voxa-live-agent']) {
    assert.deepEqual(entries[program], { mode: '-rwxr-xr-x', owner: 'root/root', target: null }, program);
  }
  const owners = new Set(Object.values(entries).map((entry) => entry.owner));
  assert.deepEqual([...owners], ['root/root']);
});

test('the icons come in every usual hicolor size at their stated dimensions, plus the scalable one', () => {
  for (const size of ICON_SIZES) {
    assert.deepEqual(pngSize(deb.at(`usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`)), [size, size]);
  }
  assert.match(readFileSync(deb.at(`usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`), 'utf8'), /^<svg /);
});

test('the dependencies are computed from both binaries: the web view for the host, the C++ runtime for the agent', () => {
  const depends = controlField(requiredDeb('VOXA_DESKTOP_DEB'), 'Depends')
    .split(', ')
    .map((item) => item.split(' ')[0]);
  for (const library of ['libc6', 'libstdc++6', 'libgtk-4-1', 'libwebkitgtk-6.0-4', 'libbrotli1']) {
    assert.ok(depends.includes(library), `${library} in ${depends}`);
  }
  assert.equal(depends.includes('nodejs'), false);
});

test('the agent licence is stated and its corresponding source ships with the package', () => {
  const copyright = readFileSync(deb.at('usr/share/doc/voxa-plena/copyright'), 'utf8');
  assert.match(copyright, /^Files: usr\/lib\/voxa-plena\/voxa-live-agent\n(.+\n)*License: AGPL-3\.0-only$/m);
  assert.match(copyright, /^License: AGPL-3\.0-only\n +GNU AFFERO GENERAL PUBLIC LICENSE\n +Version 3, 19 November 2007$/m);
  assert.match(readFileSync(deb.at('usr/share/doc/voxa-plena/node-LICENSE'), 'utf8'), /^Node\.js is licensed for use as follows:/);

  const listing = execFileSync('tar', ['-tJf', deb.at('usr/share/doc/voxa-plena/voxa-live-agent-source.tar.xz')], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line && !line.endsWith('/'))
    .map((line) => line.replace(/^voxa-live-agent-source\//, ''));
  const bridge = [
    'agent.mjs',
    'liveAgent.mjs',
    'connectorErrors.mjs',
    'connectorGift.mjs',
    'simulatedSource.mjs',
    'tiktokGiftPayload.mjs',
    'package.json',
    'package-lock.json',
  ];
  for (const file of [
    ...bridge.map((name) => `bridge/${name}`),
    'web/js/liveProtocol.mjs',
    'web/js/liveAccount.mjs',
    'web/js/valueText.mjs',
    'packaging/build-agent',
    'LEIA-ME.md',
    'bridge/node_modules/tiktok-live-connector/LICENSE',
    'bridge/node_modules/tiktok-live-connector/package.json',
  ]) {
    assert.ok(listing.includes(file), `${file} in the source tarball`);
  }
  // The connector ships compiled; its source maps carry the original sources.
  const connectorCode = listing.filter((file) => /^bridge\/node_modules\/tiktok-live-connector\/dist\/.*\.js$/.test(file));
  const shippedMaps = connectorCode.filter((file) => existsSync(join(ROOT, `${file}.map`)));
  assert.ok(shippedMaps.includes('bridge/node_modules/tiktok-live-connector/dist/index.js'));
  for (const file of shippedMaps) assert.ok(listing.includes(`${file}.map`), `${file}.map in the source tarball`);
  assert.equal(
    listing.some((file) => file.startsWith('bridge/test/')),
    false,
    'only what the bundle was built from',
  );
});
