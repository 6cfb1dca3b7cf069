// Runs the real voxa-server and voxa-pix-sim on loopback ports with a temporary data folder.
import { execFile, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.VOXA_BUILD_DIR ?? join(root, 'build');
export const serverBin = join(build, 'voxa-server');
export const simBin = join(build, 'voxa-pix-sim');

export const API_KEY = 'chave-de-teste-do-simulador';
export const WEBHOOK_TOKEN = 'token-do-webhook-de-teste-0123';
export const ADMIN = { email: 'op@example.com', password: 'uma senha de teste bem longa' };

export function freePort() {
  return new Promise((done, fail) => {
    const probe = net.createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

// Starts a program and waits for its "ouvindo em http://127.0.0.1:<port>" line.
function launch(bin, args, env) {
  const child = spawn(bin, args, { env: { PATH: process.env.PATH, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const ready = new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`${bin} não abriu a porta:\n${output}`)), 10000);
    const watch = (chunk) => {
      output += chunk;
      const match = /ouvindo em http:\/\/127\.0\.0\.1:(\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        done(Number(match[1]));
      }
    };
    child.stdout.on('data', watch);
    child.stderr.on('data', (chunk) => {
      output += chunk;
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`${bin} saiu (${code}):\n${output}`));
    });
  });
  return { child, ready, output: () => output };
}

function stopped(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once('exit', done);
    child.kill(signal);
  });
}

// The backend under test: SQLite in the data folder, or with VOXA_TEST_DATABASE=postgres a
// fresh database on a throw-away PostgreSQL cluster started once per test process.
export const backend = process.env.VOXA_TEST_DATABASE === 'postgres' ? 'postgres' : 'sqlite';
const clusterScript = join(root, 'scripts/pg-cluster');
let cluster = null;

export function postgresCluster() {
  if (cluster) return cluster;
  const folder = join(tmpdir(), `voxa-pg-${process.pid}-${Date.now()}`);
  const started = spawnSync(clusterScript, ['start', folder], { encoding: 'utf8' });
  if (started.status !== 0) throw new Error(`pg-cluster: ${started.stderr}`);
  const act = (action) => {
    const done = spawnSync(clusterScript, [action, folder], { encoding: 'utf8' });
    if (done.status !== 0) throw new Error(`pg-cluster ${action}: ${done.stderr}`);
  };
  // Without blocking this process, so requests in flight keep being answered meanwhile.
  const actAsync = (action) =>
    new Promise((done, fail) => {
      execFile(clusterScript, [action, folder], (error, _out, stderr) =>
        error ? fail(new Error(`pg-cluster ${action}: ${stderr}`)) : done(),
      );
    });
  cluster = {
    folder,
    url: started.stdout.trim(),
    restart: () => act('restart'),
    halt: () => actAsync('halt'),
    resume: () => actAsync('resume'),
  };
  process.once('exit', () => spawnSync(clusterScript, ['stop', folder]));
  return cluster;
}

let databases = 0;
function freshDatabase() {
  const { url } = postgresCluster();
  const name = `voxa_test_${++databases}`;
  const made = spawnSync('psql', [url, '-q', '-c', `CREATE DATABASE ${name}`], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`psql: ${made.stderr}`);
  return url.replace(/\/postgres$/, `/${name}`);
}

function serverInstance(port, { dataDir, database, simPort, serverArgs }) {
  const args = ['--port', String(port), '--data-dir', dataDir, '--asaas-url', `http://127.0.0.1:${simPort}/v3`];
  if (database) args.push('--database', database);
  return {
    port,
    base: `http://127.0.0.1:${port}`,
    process: null,
    async start() {
      this.process = launch(serverBin, [...args, '--access-log', 'off', ...serverArgs], {
        ASAAS_API_KEY: API_KEY,
        ASAAS_WEBHOOK_TOKEN: WEBHOOK_TOKEN,
      });
      await this.process.ready;
    },
    stop(signal) {
      return stopped(this.process.child, signal);
    },
  };
}

// A simulator, an operator account and `instances` servers sharing one database (several need
// PostgreSQL). The simulator's webhooks go to the instance numbered `webhookTo`.
export async function startStack({ serverArgs = [], simArgs = [], instances = 1, webhookTo = 0, database } = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'voxa-server-test-'));
  const shared = database ?? (backend === 'postgres' || instances > 1 ? freshDatabase() : undefined);
  const ports = [];
  for (let i = 0; i < instances; ++i) ports.push(await freePort());
  const sim = launch(simBin, [
    '--port',
    '0',
    '--api-key',
    API_KEY,
    '--webhook-url',
    `http://127.0.0.1:${ports[webhookTo]}/webhooks/asaas`,
    '--webhook-token',
    WEBHOOK_TOKEN,
    ...simArgs,
  ]);
  const simPort = await sim.ready;
  const where = shared ? ['--database', shared] : ['--data-dir', dataDir];
  // `voxa-server admin-password`, as the operator runs it beside the running server.
  const setAdminPassword = (password) => {
    const set = spawnSync(serverBin, ['admin-password', '--email', ADMIN.email, ...where], {
      input: `${password}\n`,
      encoding: 'utf8',
    });
    if (set.status !== 0) throw new Error(set.stderr);
  };
  setAdminPassword(ADMIN.password);
  const servers = ports.map((port) => serverInstance(port, { dataDir, database: shared, simPort, serverArgs }));
  const stack = {
    setAdminPassword,
    dataDir,
    database: shared,
    servers,
    serverPort: ports[0],
    simPort,
    sim,
    base: servers[0].base,
    simBase: `http://127.0.0.1:${simPort}`,
    get server() {
      return servers[0].process;
    },
    startServer: () => servers[0].start(),
    stopServer: (signal) => servers[0].stop(signal),
    async close() {
      await Promise.all([...servers.map((server) => server.process && server.stop()), stopped(sim.child)]);
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
  await Promise.all(servers.map((server) => server.start()));
  return stack;
}

export async function call(base, method, path, { body, token, headers = {}, raw } = {}) {
  const init = { method, headers: { ...headers } };
  if (token) init.headers.authorization = `Bearer ${token}`;
  if (raw !== undefined) init.body = raw;
  else if (body !== undefined && method !== 'GET') {
    init.body = JSON.stringify(body);
    init.headers['content-type'] = 'application/json';
  }
  const response = await fetch(base + path, init);
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    /* pages and empty bodies */
  }
  return { status: response.status, json, text, headers: response.headers };
}

export async function login(base) {
  const answer = await call(base, 'POST', '/admin/login', { body: ADMIN });
  if (answer.status !== 200) throw new Error(`login: ${answer.status} ${answer.text}`);
  return answer.json.token;
}

export function session(minutes = 7, loop = false) {
  return { leftLabel: '22', rightLabel: '13', durationMs: minutes * 60000, loop };
}

export const sim = {
  call: (stack, method, path, body) => call(stack.simBase, method, path, { body, headers: { access_token: API_KEY } }),
  async chargeOf(stack, paymentId) {
    const list = await this.call(stack, 'GET', '/_sim/payments');
    return list.json.data.find((charge) => charge.externalReference === paymentId);
  },
  async pay(stack, paymentId) {
    const charge = await this.chargeOf(stack, paymentId);
    const paid = await this.call(stack, 'POST', `/_sim/payments/${charge.id}/pay`);
    if (paid.status !== 200) throw new Error(`pagar: ${paid.status} ${paid.text}`);
    return charge;
  },
  configure: (stack, changes) => sim.call(stack, 'POST', '/_sim/config', changes),
};

// An open event stream that keeps every frame it has read.
export function openStream(base, lastEventId) {
  const frames = [];
  const waiters = [];
  const headers = lastEventId === undefined ? {} : { 'last-event-id': String(lastEventId) };
  let buffer = '';
  const request = http.get(`${base}/api/events`, { headers }, (response) => {
    response.setEncoding('utf8');
    response.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const id = /^id: (\d+)$/m.exec(block);
        const data = /^data: (.*)$/m.exec(block);
        if (data) frames.push({ id: Number(id[1]), event: JSON.parse(data[1]) });
      }
      for (const waiter of [...waiters]) waiter();
    });
  });
  request.on('error', () => {});
  return {
    frames,
    close: () => request.destroy(),
    // Resolves with the frames once `test` holds for them; fails after `ms`.
    until(test, ms = 5000) {
      return new Promise((done, fail) => {
        const check = () => {
          if (!test(frames)) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          done(frames);
        };
        const timer = setTimeout(() => fail(new Error(`evento não chegou: ${JSON.stringify(frames)}`)), ms);
        waiters.push(check);
        check();
      });
    },
  };
}

export async function eventually(read, test, ms = 8000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (test(value)) return value;
    if (Date.now() > deadline) throw new Error(`não aconteceu: ${JSON.stringify(value)}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

// The server's own count of work done: webhooks answered after their commit, background checks
// and refund passes finished.
export const activity = (stack, token) => call(stack.base, 'GET', '/admin/activity', { token }).then((a) => a.json);

// Waits until the server did `more` of each kind of work since `start` (an activity read before):
// what should have changed nothing has then had its turn.
export function workDone(stack, token, start, more) {
  return eventually(
    () => activity(stack, token),
    (now) => Object.entries(more).every(([kind, count]) => now[kind] >= start[kind] + count),
    15000,
  );
}

export const VOTER = { voterName: 'Fulano de Tal', voterCpf: '12345678909' };
