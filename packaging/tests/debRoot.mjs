// Extracts a .deb into a temporary root, as dpkg would lay it out, without installing it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { removeTree } from '../../host/tests/real/launch.mjs';

export function requiredDeb(variable) {
  const deb = process.env[variable];
  if (!deb) throw new Error(`${variable} is not set; run through ctest`);
  if (!existsSync(deb)) throw new Error(`${deb} is missing; the package_build test builds it`);
  return deb;
}

export function extractDeb(deb) {
  const root = mkdtempSync(join(tmpdir(), 'voxa-deb-'));
  try {
    execFileSync('dpkg-deb', ['-x', deb, root]);
  } catch (error) {
    removeTree(root);
    throw error;
  }
  return { root, at: (path) => join(root, path), remove: () => removeTree(root) };
}

// Field of the package's control file.
export function controlField(deb, field) {
  return execFileSync('dpkg-deb', ['-f', deb, field], { encoding: 'utf8' }).trim();
}

// "mode owner/group path" for every entry of the archive, keyed by path without "./".
export function archiveEntries(deb) {
  const entries = {};
  for (const line of execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8', maxBuffer: 16 << 20 }).split('\n')) {
    const match = /^(\S+) (\S+)\s+\d+ \S+ \S+ \.\/(.*?)(?: -> (.*))?$/.exec(line);
    if (match) entries[match[3].replace(/\/$/, '')] = { mode: match[1], owner: match[2], target: match[4] ?? null };
  }
  return entries;
}
