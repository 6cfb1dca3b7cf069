// Runs systemd-analyze on a copy of the server's unit whose absolute paths point into `root`,
// so it checks the program and environment file the package would install.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A template unit is checked as one of its instances: `name` says which.
export function analyzeUnit(unitFile, root, ...command) {
  return analyzeUnitAs('voxa-server.service', unitFile, root, ...command);
}

export function analyzeUnitAs(name, unitFile, root, ...command) {
  const dir = mkdtempSync(join(tmpdir(), 'voxa-unit-'));
  try {
    const text = readFileSync(unitFile, 'utf8')
      .replaceAll('/usr/bin/voxa-server', join(root, 'usr/bin/voxa-server'))
      .replaceAll('/etc/voxa-server/env', join(root, 'etc/voxa-server/env'));
    const copy = join(dir, name);
    writeFileSync(copy, text);
    const run = spawnSync('systemd-analyze', [...command, copy], { encoding: 'utf8' });
    return { status: run.status, stdout: run.stdout, stderr: run.stderr };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
