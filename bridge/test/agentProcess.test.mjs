import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseAgentEvent } from '../../web/js/liveProtocol.mjs';

const AGENT = fileURLToPath(new URL('../agent.mjs', import.meta.url));
const REPLAY = fileURLToPath(new URL('../fixtures/replay-gifts.jsonl', import.meta.url));
const PRELOAD = pathToFileURL(fileURLToPath(new URL('../fixtures/strayOutput.preload.mjs', import.meta.url))).href;

// The agent as the host runs it: piped streams, every line of both outputs collected.
function startAgent(env) {
  const child = spawn(process.execPath, [AGENT], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  const waiters = [];
  const collect = (stream, name) =>
    createInterface({ input: stream }).on('line', (line) => {
      lines.push({ stream: name, line, event: parseAgentEvent(line) });
      for (const waiter of [...waiters]) waiter();
    });
  collect(child.stdout, 'stdout');
  collect(child.stderr, 'stderr');
  return {
    child,
    lines,
    events: () => lines.map((entry) => entry.event),
    send: (command) => child.stdin.write(`${JSON.stringify(command)}\n`),
    until(predicate, what) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`sem ${what}; recebido ${JSON.stringify(lines.map((l) => l.line))}`)), 20000);
        const check = () => {
          if (!predicate(lines.map((entry) => entry.event))) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(undefined);
        };
        waiters.push(check);
        check();
      });
    },
    async end() {
      child.stdin.end();
      const [code] = await once(child, 'exit');
      return code;
    },
  };
}

test('the replay source runs the whole road: states, then the recorded gifts in order with their timing', async () => {
  const agent = startAgent({ VOXA_AGENT_SOURCE: `replay:${REPLAY}` });
  agent.send({ type: 'connect', account: 'conta.teste' });
  await agent.until((events) => events.filter((event) => event.type === 'gift').length === 6, 'seis presentes');
  agent.send({ type: 'disconnect' });
  await agent.until((events) => events.some((event) => event.state === 'disconnected'), 'desconexão');
  assert.equal(await agent.end(), 0);

  const events = agent.events();
  assert.ok(agent.lines.every((entry) => entry.stream === 'stdout'));
  const connected = events.find((event) => event.state === 'connected');
  assert.deepEqual(
    events.filter((event) => event.type !== 'gift').map((event) => event.state ?? event.message),
    ['validating', 'linha 4 do replay ignorada: JSON inválido', 'connecting', 'connected', 'disconnected'],
  );
  assert.equal(connected.roomId, 'replay');
  const gifts = events.filter((event) => event.type === 'gift');
  const streak = 'streak:6900000000000000022:5655:1';
  assert.deepEqual(
    gifts.map((gift) => [gift.id, gift.name, gift.units, gift.repeatEnd, gift.viewer]),
    [
      ['7391000000000001001', 'Perfume', 1, false, 'ana.souza'],
      [streak, 'Rosa', 1, false, 'joao_pedro'],
      [streak, 'Rosa', 2, false, 'joao_pedro'],
      [streak, 'Rosa', 3, false, 'joao_pedro'],
      [streak, 'Rosa', 3, true, 'joao_pedro'],
      ['streak:6900000000000000033:8352:1', 'Rosa Branca', 2, true, 'maria.live'],
    ],
  );
  assert.ok(gifts.every((gift) => gift.sessionId === connected.sessionId && gift.roomId === 'replay' && gift.account === 'conta.teste'));
  // Sent now, a second apart end to end as recorded, so a live round takes them as fresh.
  assert.ok(gifts.at(-1).timestamp - gifts[0].timestamp >= 990);
  assert.ok(Math.abs(Date.now() - gifts.at(-1).timestamp) < 60000);
});

test('a source setting that names nothing usable fails the connect with an error the operator can act on', async () => {
  const agent = startAgent({ VOXA_AGENT_SOURCE: 'storm:muitos' });
  agent.send({ type: 'connect', account: 'conta.teste' });
  await agent.until((events) => events.some((event) => event.type === 'error'), 'erro');
  assert.equal(await agent.end(), 0);
  const error = agent.events().at(-1);
  assert.equal(error.code, 'fonte-invalida');
  assert.match(
    error.message,
    /VOXA_AGENT_SOURCE esperado replay:<arquivo> ou storm:<presentes por segundo>, até 2000 por segundo; recebido "storm:muitos"$/,
  );
});

test('standard output and error carry protocol lines only, and the signing key never reaches them', async () => {
  const key = 'sk_live_4f3e2d1c0b9a8877';
  const agent = startAgent({ SIGN_API_KEY: key, NODE_OPTIONS: `--import=${PRELOAD}`, VOXA_AGENT_SOURCE: 'storm:50' });
  await agent.until((events) => events.some((event) => event.code === 'falha-interna'), 'a falha sem tratamento');
  agent.send({ type: 'connect', account: 'conta.teste' });
  await agent.until((events) => events.some((event) => event.type === 'gift'), 'presentes depois da falha');
  assert.equal(await agent.end(), 0);

  const protocolErrors = ['linha-vazia', 'json-invalido', 'evento-desconhecido', 'estado-desconhecido'];
  assert.deepEqual(
    agent.lines.filter((entry) => protocolErrors.includes(entry.event.code)),
    [],
  );
  assert.deepEqual(
    agent.lines.filter((entry) => entry.line.includes(key)),
    [],
  );
  const logs = agent
    .events()
    .filter((event) => event.type === 'log')
    .map((event) => event.message);
  const printed = ['conectando com a chave [redigido]', 'erro: [redigido]', 'escrita direta [redigido]', 'aviso com [redigido]'];
  const missing = printed.filter((text) => !logs.some((message) => message.includes(text)));
  assert.deepEqual(missing, [], `faltam em ${JSON.stringify(logs)}`);
});
