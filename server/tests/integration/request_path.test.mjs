// The request path with two network threads: each listens on the port, time limits end idle and
// slow connections, and the access log stays whole.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { serverBin, startStack } from './harness.mjs';

const READ_TIMEOUT_MS = 600;
// The limit is checked by a pass a quarter of it apart, so a connection ends within 1.25 limits
// (and some slack for a loaded machine).
const CUT_BY_MS = READ_TIMEOUT_MS * 1.25 + 1500;

function listenersOn(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  let count = 0;
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const row of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = row.trim().split(/\s+/);
      if (fields.length > 3 && fields[1].endsWith(`:${hex}`) && fields[3] === '0A') count += 1;
    }
  }
  return count;
}

// A kept-alive connection may be ended by the time limit just as a request goes out on it: like
// a browser, the request is sent again once, on a new connection.
function get(agent, port, path, again = true) {
  return new Promise((done, fail) => {
    const request = http.get({ host: '127.0.0.1', port, path, agent }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => {
        body += chunk;
      });
      response.on('end', () => done({ status: response.statusCode, body }));
    });
    request.on('error', (error) => {
      if (again && request.reusedSocket && error.code === 'ECONNRESET') done(get(agent, port, path, false));
      else fail(error);
    });
  });
}

// A raw connection: what it has read, and when the server closed it.
function rawConnection(port) {
  const socket = net.connect(port, '127.0.0.1');
  const state = { text: '', closedAfter: null };
  const opened = Date.now();
  socket.setEncoding('utf8');
  socket.on('data', (chunk) => {
    state.text += chunk;
  });
  socket.on('error', () => {});
  state.closed = new Promise((done) => {
    socket.on('close', () => {
      state.closedAfter = Date.now() - opened;
      done();
    });
  });
  state.socket = socket;
  return state;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

describe('the request path on two threads', () => {
  let stack;
  before(async () => {
    stack = await startStack({
      serverArgs: ['--threads', '2', '--access-log', 'on', '--read-timeout-ms', String(READ_TIMEOUT_MS)],
    });
  });
  after(() => stack?.close());

  test('every thread listens on the port and answers the connections the kernel gives it', async () => {
    assert.equal(listenersOn(stack.serverPort), 2);
    const agent = new http.Agent({ keepAlive: true, maxSockets: 48 });
    const rounds = await Promise.all(Array.from({ length: 48 * 4 }, () => get(agent, stack.serverPort, '/api/round')));
    agent.destroy();
    for (const round of rounds) {
      assert.equal(round.status, 200);
      assert.equal(JSON.parse(round.body).round, null);
    }
  });

  test('a second server on the same port is refused instead of sharing it', () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'voxa-port-taken-'));
    try {
      const second = spawnSync(serverBin, ['--port', String(stack.serverPort), '--data-dir', dataDir], {
        encoding: 'utf8',
        env: { PATH: process.env.PATH, ASAAS_API_KEY: 'x', ASAAS_WEBHOOK_TOKEN: 'token-do-webhook-de-teste-0123' },
        timeout: 10000,
      });
      assert.equal(second.status, 2, second.stdout + second.stderr);
      assert.match(second.stderr, /não foi possível ouvir em 127\.0\.0\.1:\d+/);
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

  test('connections that send nothing, send too slowly or idle after an answer are ended', async (t) => {
    const cases = [
      ['silent', async () => {}],
      [
        'a request that trickles in',
        async (connection) => {
          connection.socket.write('GET /api/round HTTP/1.1\r\nHost: x\r\n');
          for (let i = 0; i < 30 && connection.closedAfter === null; i += 1) {
            connection.socket.write(`x-slow-${i}: 1\r\n`);
            await sleep(100);
          }
        },
      ],
      [
        'idle after one answer',
        async (connection) => {
          connection.socket.write('GET /api/round HTTP/1.1\r\nHost: x\r\n\r\n');
        },
      ],
    ];
    for (const [label, act] of cases) {
      await t.test(label, async () => {
        const connection = rawConnection(stack.serverPort);
        await act(connection);
        await Promise.race([connection.closed, sleep(CUT_BY_MS + 2000)]);
        assert.notEqual(connection.closedAfter, null, 'still open');
        assert.ok(connection.closedAfter >= READ_TIMEOUT_MS - 50, `ended after ${connection.closedAfter} ms`);
        assert.ok(connection.closedAfter <= CUT_BY_MS, `ended after ${connection.closedAfter} ms`);
        const answers = connection.text.match(/HTTP\/1\.1 200 OK/g) ?? [];
        assert.equal(answers.length, label === 'idle after one answer' ? 1 : 0);
      });
    }
  });

  test('a connection that keeps asking, longer than the limit in all, is never cut', async () => {
    const connection = rawConnection(stack.serverPort);
    const asks = 10;
    for (let i = 0; i < asks; i += 1) {
      connection.socket.write('GET /api/round HTTP/1.1\r\nHost: x\r\n\r\n');
      await sleep(READ_TIMEOUT_MS / 4);
    }
    assert.equal(connection.closedAfter, null);
    assert.equal((connection.text.match(/HTTP\/1\.1 200 OK/g) ?? []).length, asks);
    connection.socket.destroy();
  });

  // Last: it stops the server, whose threads send what they gathered as they end.
  test('access log lines from both threads reach the output whole, each once', async () => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 32 });
    const count = 400;
    const answers = await Promise.all(Array.from({ length: count }, (_, i) => get(agent, stack.serverPort, `/registro/${i}`)));
    agent.destroy();
    assert.ok(answers.every((answer) => answer.status === 404));
    await stack.stopServer();
    const shape = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 "GET \/registro\/(\d+)" 404 \d+ \d+\.\dms$/;
    const seen = new Map();
    for (const line of stack.server.output().split('\n')) {
      if (!line.includes('/registro/')) continue;
      const match = shape.exec(line);
      assert.ok(match, `linha partida: ${line}`);
      seen.set(match[1], (seen.get(match[1]) ?? 0) + 1);
    }
    assert.equal(seen.size, count);
    assert.ok([...seen.values()].every((times) => times === 1));
  });
});
