// The packaged agent, a single executable run with an empty environment (no PATH, no Node.js),
// speaks the same line protocol as the agent script it was built from, on both simulated sources.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { parseAgentEvent } from '../../web/js/liveProtocol.mjs';
import { extractDeb, requiredDeb } from './debRoot.mjs';

const SCRIPT = fileURLToPath(new URL('../../bridge/agent.mjs', import.meta.url));
const REPLAY = fileURLToPath(new URL('../../bridge/fixtures/replay-gifts.jsonl', import.meta.url));
const CONNECT = '{"type":"connect","account":"conta.teste"}';

// Runs the agent, writes the command lines, waits until `enough` holds for the parsed
// events, then closes its input; answers every line of both outputs and the exit code.
async function converse(command, args, env, commands, enough) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  let satisfied;
  const done = new Promise((resolve) => {
    satisfied = resolve;
  });
  const collect = (stream, name) =>
    createInterface({ input: stream }).on('line', (line) => {
      lines.push({ stream: name, line });
      if (enough(lines.map((entry) => parseAgentEvent(entry.line)))) satisfied();
    });
  collect(child.stdout, 'stdout');
  collect(child.stderr, 'stderr');
  for (const line of commands) child.stdin.write(`${line}\n`);
  const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
  await Promise.race([done, once(child, 'exit')]);
  child.stdin.end();
  const [code] = child.exitCode === null ? await once(child, 'exit') : [child.exitCode];
  clearTimeout(timer);
  return { code, lines };
}

// Lines with the per-run session id and the arrival times replaced, so two runs compare equal.
const comparable = (lines) =>
  lines.map(({ stream, line }) => ({
    stream,
    line: line.replace(/"sessionId":"[^"]+"/g, '"sessionId":"*"').replace(/"timestamp":\d+/g, '"timestamp":0'),
  }));
let deb;
before(() => {
  deb = extractDeb(requiredDeb('VOXA_DESKTOP_DEB'));
});
after(() => deb?.remove());

const gifts = (events) => events.filter((event) => event.type === 'gift');

test('on the recorded live the packaged agent writes exactly what the agent script writes', async () => {
  const ends = (events) => gifts(events).length === 6;
  const commands = [CONNECT, '{"type":"ping"}', 'isto não é JSON'];
  const packaged = await converse(
    deb.at('usr/lib/voxa-plena/voxa-live-agent'),
    [],
    { VOXA_AGENT_SOURCE: `replay:${REPLAY}` },
    commands,
    ends,
  );
  const script = await converse(process.execPath, [SCRIPT], { VOXA_AGENT_SOURCE: `replay:${REPLAY}` }, commands, ends);
  assert.equal(packaged.code, 0);
  assert.deepEqual(comparable(packaged.lines), comparable(script.lines));
  assert.ok(
    packaged.lines.some(({ line }) => parseAgentEvent(line).type === 'error'),
    'the bad line is answered',
  );
});

test('on a gift storm the packaged agent connects and streams well-formed gifts of one session', async () => {
  const run = await converse(
    deb.at('usr/lib/voxa-plena/voxa-live-agent'),
    [],
    { VOXA_AGENT_SOURCE: 'storm:20' },
    [CONNECT],
    (events) => gifts(events).length >= 20,
  );
  assert.equal(run.code, 0);
  const events = run.lines.map(({ line }) => parseAgentEvent(line));
  assert.deepEqual(
    events
      .filter((event) => event.type === 'state')
      .slice(0, 3)
      .map((event) => event.state),
    ['validating', 'connecting', 'connected'],
  );
  const session = events.find((event) => event.state === 'connected').sessionId;
  assert.ok(gifts(events).length >= 20);
  for (const gift of gifts(events)) {
    assert.equal(gift.sessionId, session);
    assert.equal(gift.account, 'conta.teste');
    assert.ok(Number.isInteger(gift.units) && gift.units > 0, JSON.stringify(gift));
  }
  assert.ok(run.lines.every(({ stream }) => stream === 'stdout'));
});
