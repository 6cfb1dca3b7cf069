import { spawnSync } from 'node:child_process';

// On CI (.ci/run sets VOXA_CI; most CI services set CI) a missing program is a failure, not a skip.
export function onCi(env = process.env) {
  return [env.VOXA_CI, env.CI].some((value) => Boolean(value) && value !== 'false' && value !== '0');
}

// Test options for a test that needs these programs: skipped while one is missing, except on CI,
// where the test runs and fails on `missing` instead of passing unnoticed.
/** @param {string[]} tools */
export function needsTools(tools, env = process.env) {
  const absent = tools.filter((tool) => spawnSync('sh', ['-c', 'command -v "$1"', 'sh', tool], { stdio: 'ignore' }).status !== 0);
  const missing = absent.length ? `${absent.join(', ')} not installed (scripts/bootstrap installs them)` : null;
  return { skip: missing && !onCi(env) ? missing : false, missing };
}
