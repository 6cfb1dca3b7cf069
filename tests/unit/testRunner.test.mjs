import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const fixtures = 'tests/fixtures/runner';
const absent = 'voxa-program-never-installed';

// A CTest folder with one plain test, one that needs a missing program and one real-binary test
// file (through its wrapper) whose test skips for the same reason.
function ctestFolder(dir) {
  writeFileSync(
    join(dir, 'CTestTestfile.cmake'),
    [
      'add_test(plain "sh" "-c" "exit 0")',
      `add_test(needs_program "${join(root, 'scripts/needs-tools')}" "${absent}")`,
      `add_test(real_file "bash" "${join(root, 'host/tests/real/run.sh')}" "${join(root, fixtures, 'skips/tool.test.mjs')}")`,
      'set_tests_properties(needs_program real_file PROPERTIES SKIP_RETURN_CODE 77)',
      '',
    ].join('\n'),
  );
  return dir;
}

// Runs scripts/test on the given suites with only the CI variables given, and answers its exit
// status and closing line.
function runner(args, ci, dir) {
  const env = { ...process.env, VOXA_TEST_REPORTS: join(dir, 'reports'), ...ci };
  for (const name of ['VOXA_CI', 'CI']) if (!(name in ci)) delete env[name];
  // Set for files run by node --test; inherited, it would make the inner runner report to its parent.
  delete env.NODE_TEST_CONTEXT;
  const run = spawnSync(join(root, 'scripts/test'), args, { cwd: root, env, encoding: 'utf8' });
  const lines = run.stdout.trim().split('\n');
  return { status: run.status, summary: lines.at(-1), output: run.stdout + run.stderr };
}

const cases = [
  ['node: a missing program skips off CI', ['--node', `skips=${fixtures}/skips`], {}, 0, '1 passed, 0 failed, 1 skipped'],
  ['node: a missing program fails on CI', ['--node', `skips=${fixtures}/skips`], { VOXA_CI: '1' }, 1, '1 passed, 1 failed, 0 skipped'],
  ['node: the usual CI variable counts too', ['--node', `skips=${fixtures}/skips`], { CI: 'true' }, 1, '1 passed, 1 failed, 0 skipped'],
  ['node: CI=false is not CI', ['--node', `skips=${fixtures}/skips`], { CI: 'false' }, 0, '1 passed, 0 failed, 1 skipped'],
  ['ctest: a missing program skips off CI', ['--ctest', '@'], {}, 0, '1 passed, 0 failed, 2 skipped'],
  ['ctest: a missing program fails on CI', ['--ctest', '@'], { VOXA_CI: '1' }, 1, '1 passed, 2 failed, 0 skipped'],
  ['both kinds add up', ['--node', `skips=${fixtures}/skips`, '--ctest', '@'], {}, 0, '2 passed, 0 failed, 3 skipped'],
  ['a test cancelled by its timeout counts as failed', ['--node', `hangs=${fixtures}/hangs`], {}, 1, '0 passed, 1 failed, 0 skipped'],
];

test('the runner counts skipped tests apart and fails them on CI', async (t) => {
  for (const [label, args, ci, status, summary] of cases) {
    await t.test(label, () => {
      const dir = mkdtempSync(join(tmpdir(), 'voxa-runner-'));
      try {
        const filled = args.map((arg) => (arg === '@' ? ctestFolder(dir) : arg));
        const run = runner(filled, ci, dir);
        assert.deepEqual({ status: run.status, summary: run.summary }, { status, summary }, run.output);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});

test('the runner refuses what it does not know', () => {
  const dir = mkdtempSync(join(tmpdir(), 'voxa-runner-'));
  try {
    for (const args of [['--node', 'no-folder'], ['--ctest'], ['--fast']]) {
      const run = runner(args, {}, dir);
      assert.equal(run.status, 2, `${args.join(' ')}: ${run.output}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
