// The vote server's systemd unit, checked by systemd itself before any server binary exists:
// a stand-in program takes the server's place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { analyzeUnitAs } from './unitFile.mjs';

// The single service, and the template run once per port when several instances share PostgreSQL.
const UNITS = [
  ['voxa-server.service', 'voxa-server.service'],
  ['voxa-server@.service', 'voxa-server@8081.service'],
].map(([file, as]) => ({ file: fileURLToPath(new URL(`../server/${file}`, import.meta.url)), as }));
const ENV_FILE = fileURLToPath(new URL('../server/env', import.meta.url));

function standInRoot() {
  const root = mkdtempSync(join(tmpdir(), 'voxa-unit-root-'));
  mkdirSync(join(root, 'usr/bin'), { recursive: true });
  mkdirSync(join(root, 'etc/voxa-server'), { recursive: true });
  copyFileSync('/bin/true', join(root, 'usr/bin/voxa-server'));
  copyFileSync(ENV_FILE, join(root, 'etc/voxa-server/env'));
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

for (const unit of UNITS) {
  test(`systemd-analyze verify accepts ${unit.as} without a single complaint`, () => {
    const stand = standInRoot();
    try {
      const run = analyzeUnitAs(unit.as, unit.file, stand.root, 'verify');
      assert.deepEqual(run, { status: 0, stdout: '', stderr: '' });
    } finally {
      stand.remove();
    }
  });

  test(`systemd rates the sandbox of ${unit.as} as well hardened`, () => {
    const stand = standInRoot();
    try {
      const run = analyzeUnitAs(unit.as, unit.file, stand.root, 'security', '--offline=yes', '--threshold=20');
      assert.equal(run.status, 0, run.stdout + run.stderr);
      const level = Number(/Overall exposure level for \S+: ([\d.]+)/.exec(run.stdout)?.[1]);
      assert.ok(level <= 2, `exposure ${level}`);
      for (const setting of [
        'User=/DynamicUser=',
        'NoNewPrivileges=',
        'ProtectSystem=',
        'ProtectHome=',
        'PrivateTmp=',
        'RestrictAddressFamilies=~AF_PACKET',
        'CapabilityBoundingSet=~CAP_SYS_ADMIN',
        'SystemCallFilter=~@mount',
      ]) {
        assert.match(run.stdout, new RegExp(`^✓ ${setting.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`, 'm'), setting);
      }
    } finally {
      stand.remove();
    }
  });
}
