// The real programs answer --help and --version on standard output with status 0, and refuse a
// bad command line on standard error with status 2, before opening anything.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { serverBin, simBin } from './harness.mjs';

const run = (bin, args) => spawnSync(bin, args, { encoding: 'utf8', env: { PATH: process.env.PATH }, timeout: 10000 });

const cases = [
  { bin: serverBin, args: ['--help'], status: 0, out: ['uso: voxa-server', '--port N', '(padrão: 8080)', 'VOXA_DATABASE'] },
  { bin: serverBin, args: ['--version'], status: 0, out: [/^voxa-server \d+\.\d+\.\d+\n$/] },
  { bin: serverBin, args: ['admin-password', '--help'], status: 0, out: ['--email E-MAIL', 'VOXA_DATABASE'] },
  { bin: serverBin, args: ['--port=http'], status: 2, err: 'voxa-server: --port: esperado inteiro de 0 a 65535; recebido "http"\n' },
  { bin: serverBin, args: ['--colour', 'blue'], status: 2, err: 'voxa-server: opção desconhecida: --colour\n' },
  { bin: simBin, args: ['-h'], status: 0, out: ['uso: voxa-pix-sim', '--api-key CHAVE', 'VOXA_PIX_SIM_API_KEY'] },
  { bin: simBin, args: ['--version'], status: 0, out: [/^voxa-pix-sim \d+\.\d+\.\d+\n$/] },
  { bin: simBin, args: ['--port', '70000', '--api-key', 'k'], status: 2, err: /--port espera de 0 a 65535; recebido 70000\n/ },
];

for (const { bin, args, status, out = [], err } of cases) {
  test(`${bin.split('/').pop()} ${args.join(' ')}`, () => {
    const answer = run(bin, args);
    assert.equal(answer.status, status, answer.stderr);
    for (const part of out) {
      if (part instanceof RegExp) assert.match(answer.stdout, part);
      else assert.ok(answer.stdout.includes(part), `${part} missing from:\n${answer.stdout}`);
    }
    if (status === 0) assert.equal(answer.stderr, '');
    else assert.equal(answer.stdout, '');
    if (err instanceof RegExp) assert.match(answer.stderr, err);
    else if (err) assert.equal(answer.stderr, err);
  });
}
