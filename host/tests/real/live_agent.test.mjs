// The real host runs the development agent on the recorded live: the page starts it,
// connects and receives every state and gift line as live:event, in the order written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { agentsMarked, hostWithStandIn, launch, makeHome, testHost } from './launch.mjs';

const REPLAY = fileURLToPath(new URL('../../../bridge/fixtures/replay-gifts.jsonl', import.meta.url));
const PAGE = 'teste da live';
const STREAK = 'streak:6900000000000000022:5655:1';

async function runScenario(scenario, binary) {
  const home = makeHome();
  const mark = randomUUID();
  let agentsWhileRunning = null;
  const run = await launch(binary, {
    home,
    env: {
      VOXA_TEST_MAIN_PAGE: '/__test/live.html',
      VOXA_TEST_PANEL_PAGE: '/__test/panel.html',
      VOXA_TEST_SCENARIO: scenario,
      VOXA_AGENT_SOURCE: `replay:${REPLAY}`,
      VOXA_TEST_AGENT_MARK: mark,
    },
    onLine(line) {
      if (!line.startsWith('REPORT ') || !line.includes('"agent-running"')) return;
      agentsWhileRunning = agentsMarked(mark);
      writeFileSync(join(home.dataDir, 'assets', 'sinal.txt'), 'segue');
    },
  }).ended;
  home.remove();
  const seen = (check) => run.reports[`${PAGE}|${check}`];
  assert.equal(seen('error'), undefined, seen('error'));
  assert.equal(seen('done'), true, run.lines.join('\n') + run.stderr);
  assert.deepEqual({ code: run.code, signal: run.signal }, { code: 0, signal: null });
  return { seen, agentsWhileRunning, agentsAfterExit: agentsMarked(mark) };
}

// What a line says, in short: the state, the log text or the gift's id, units and end flag.
function summary(line) {
  const event = JSON.parse(line);
  if (event.type === 'state') return `state ${event.state}`;
  if (event.type === 'gift') return `gift ${event.id} ${event.units}${event.repeatEnd ? ' fim' : ''}`;
  return `${event.type} ${event.message}`;
}

test('a page starts the agent once, connects and receives the states and gifts in order; stop ends it', async () => {
  const { seen, agentsWhileRunning, agentsAfterExit } = await runScenario('stop', testHost());
  assert.deepEqual(seen('start'), { ok: true, value: null });
  assert.deepEqual(seen('start:again'), { ok: true, value: null });
  assert.deepEqual(seen('connect'), { ok: true, value: null });
  assert.deepEqual(seen('lines').map(summary), [
    'state validating',
    'log linha 4 do replay ignorada: JSON inválido',
    'state connecting',
    'state connected',
    'gift 7391000000000001001 1',
    `gift ${STREAK} 1`,
    `gift ${STREAK} 2`,
    `gift ${STREAK} 3`,
    `gift ${STREAK} 3 fim`,
    'gift streak:6900000000000000033:8352:1 2 fim',
  ]);
  assert.equal(agentsWhileRunning.length, 1, 'one agent for two starts');
  assert.deepEqual(seen('stop'), { ok: true, value: null });
  assert.deepEqual(seen('stop:again'), { ok: true, value: null });
  assert.deepEqual(seen('send:after-stop'), {
    ok: false,
    error: 'agente da live não está rodando; esperado live_agent_start antes do comando',
  });
  assert.deepEqual(agentsAfterExit, []);
});

test('quitting the application kills the agent it started, even one that outlives its input', async () => {
  const host = hostWithStandIn();
  try {
    const { seen, agentsWhileRunning, agentsAfterExit } = await runScenario('quit', host.binary);
    assert.deepEqual(seen('start:again'), { ok: true, value: null });
    assert.equal(seen('lines').filter((line) => line.startsWith('pid ')).length, 1, 'one agent for two starts');
    assert.equal(agentsWhileRunning.length, 1);
    assert.deepEqual(agentsAfterExit, []);
  } finally {
    host.remove();
  }
});
