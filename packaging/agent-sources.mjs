// Lists the corresponding source of the bundled agent, one path per line relative to the
// project root: every file the bundle was built from, with the source map a package ships
// beside it (which carries the package's original sources), the bridge's package manifests,
// and the manifest and licence files of each npm package the bundle took code from.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const [root, metafile] = process.argv.slice(2);
const inputs = Object.keys(JSON.parse(readFileSync(metafile, 'utf8')).inputs);

// "bridge/node_modules/@scope/name/lib/x.js" -> "bridge/node_modules/@scope/name"
function packageFolder(path) {
  const parts = path.split('/');
  const at = parts.lastIndexOf('node_modules');
  if (at < 0) return null;
  const depth = parts[at + 1].startsWith('@') ? 3 : 2;
  return parts.slice(0, at + depth).join('/');
}

const legalFile = /^(package\.json|(licen[cs]e|copying|notice|authors)(\.[a-z]+)?)$/i;
const files = new Set(['bridge/package.json', 'bridge/package-lock.json', 'bridge/README.md', ...inputs]);
for (const input of inputs) {
  if (packageFolder(input) && existsSync(join(root, `${input}.map`))) files.add(`${input}.map`);
}
for (const folder of new Set(inputs.map(packageFolder).filter(Boolean))) {
  for (const name of readdirSync(join(root, folder))) {
    if (legalFile.test(name)) files.add(`${folder}/${name}`);
  }
}
process.stdout.write([...files].sort().join('\n') + '\n');
