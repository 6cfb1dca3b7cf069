// Load client for the confirmation benchmarks: opens event streams, makes pending payments through
// checkout, then delivers every charge the gateway simulator holds as a webhook confirmation, spread
// over the instances given, as fast as they answer. Afterwards it redelivers a share of them to
// another instance and reads the round back: every paid vote must be credited exactly once, every
// stream must get every vote, and nothing may fail.
//   node bench/confirmLoad.mjs PORTS SIM_PORT ADMIN_TOKEN STREAMS PAYMENTS CONNS
// PORTS is a comma-separated list; CONNS connections in all, shared out among them, so that one
// instance and several are measured under the same offered load. ASAAS_WEBHOOK_TOKEN holds the
// webhook token.
import { fork } from 'node:child_process';
import http from 'node:http';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const sleep = (/** @type {number} */ ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(/** @type {() => boolean} */ test, /** @type {number} */ seconds) {
  const end = Date.now() + seconds * 1000;
  while (!test() && Date.now() < end) await sleep(20);
  return test();
}

// The stream side: each stream counts its vote frames, and whether the server ended it.
async function watchStreams(/** @type {number[]} */ ports, /** @type {number} */ count) {
  const seen = { opened: 0, closed: 0, votes: 0, errors: 0 };
  /** @type {http.ClientRequest[]} */
  const open = [];
  let finishing = false;
  for (let i = 0; i < count; ++i) {
    const req = http.get({
      host: '127.0.0.1',
      port: ports[i % ports.length],
      path: '/api/events',
      // Many source addresses, as many viewers would come from.
      localAddress: `127.0.0.${2 + (i % 200)}`,
      agent: false,
      headers: { accept: 'text/event-stream' },
    });
    let tail = '';
    let opened = false;
    req.on('response', (res) => {
      res.setEncoding('utf8');
      res.on('data', (/** @type {string} */ chunk) => {
        const text = tail + chunk;
        if (!opened && text.includes('"type":"round"')) {
          opened = true;
          seen.opened += 1;
        }
        // A frame split over two chunks counts once: what the kept tail held was counted before.
        seen.votes += text.split('"type":"vote"').length - tail.split('"type":"vote"').length;
        tail = text.slice(-16);
      });
      res.on('close', () => {
        if (opened && !finishing) seen.closed += 1;
      });
    });
    req.on('error', () => {
      if (!finishing) seen.errors += 1;
    });
    open.push(req);
  }
  await waitFor(() => seen.opened === count, 60);
  process.send?.({ type: 'opened', opened: seen.opened });
  const expected = await new Promise((resolve) => process.on('message', (/** @type {any} */ message) => resolve(message.expected)));
  // Deliveries still arriving are waited for; ten seconds without any ends the wait.
  for (let last = -1; last !== seen.votes && seen.votes < expected;) {
    last = seen.votes;
    await waitFor(() => seen.votes >= expected, 10);
  }
  finishing = true;
  for (const req of open) req.destroy();
  process.send?.({ type: 'counts', ...seen });
}

if (process.argv[2] === 'streams') {
  await watchStreams(process.argv[3].split(',').map(Number), Number(process.argv[4]));
  process.exit(0);
}

const [portList, simPort, token, streamCount, paymentCount, connCount] = process.argv.slice(2);
const ports = portList.split(',').map(Number);
const streams = Number(streamCount);
const payments = Number(paymentCount);
const conns = Number(connCount);
const webhookToken = process.env.ASAAS_WEBHOOK_TOKEN ?? '';

const perPort = Math.ceil(conns / ports.length);
const agents = new Map(ports.map((port) => [port, new http.Agent({ keepAlive: true, maxSockets: perPort })]));
const failures = { errors: 0, non200: 0 };

/**
 * One request; resolves with the status and body, or status 0 when the connection failed.
 * @param {number} port
 * @param {string} method
 * @param {string} path
 * @param {string} [body]
 * @param {Record<string, string>} [headers]
 * @returns {Promise<{ status: number, body: string }>}
 */
function request(port, method, path, body = '', headers = {}) {
  return new Promise((resolve) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port,
        method,
        path,
        agent: agents.get(port) ?? false,
        headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body), ...headers },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body: text }));
        res.on('error', () => resolve({ status: 0, body: '' }));
      },
    );
    req.on('error', () => resolve({ status: 0, body: '' }));
    req.end(body);
  });
}

/**
 * Runs job(i) for i in 0..count-1, `width` at a time.
 * @param {number} count
 * @param {number} width
 * @param {(i: number) => Promise<void>} job
 */
async function spread(count, width, job) {
  let next = 0;
  const worker = async () => {
    for (let i; (i = next++) < count;) await job(i);
  };
  await Promise.all(Array.from({ length: width }, worker));
}

// ---- streams, in a process of their own so that reading them never slows the requests down.
const watcher = fork(fileURLToPath(import.meta.url), ['streams', portList, String(streams)]);
/** @type {(type: string) => Promise<any>} */
const fromWatcher = (type) =>
  new Promise((resolve) => {
    const hear = (/** @type {any} */ message) => {
      if (message.type !== type) return;
      watcher.off('message', hear);
      resolve(message);
    };
    watcher.on('message', hear);
  });
const { opened } = await fromWatcher('opened');
console.log(`streams_open ${opened} of ${streams}`);

// ---- checkouts, spread over the instances.
const sides = ['left', 'right', 'nulo'];
let expectedVotes = 0;
let expectedCents = 0;
let checkoutRefused = 0;
await spread(payments, conns, async (i) => {
  const reais = 5 + (i % 20);
  const body = JSON.stringify({ voxa: sides[i % 3], reais, voterName: `Pagante ${i}`, voterCpf: '52998224725' });
  const answer = await request(ports[i % ports.length], 'POST', '/api/votes', body);
  if (answer.status === 201) {
    expectedVotes += reais;
    expectedCents += reais * 100;
  } else {
    checkoutRefused += 1;
  }
});
console.log(`checkouts ${payments - checkoutRefused} of ${payments}`);

// ---- the confirmations, timed.
// The simulator's charges; a failed listing is tried again, then reported.
let listed = null;
for (let tries = 0; tries < 3 && !listed; ++tries) {
  const answer = await request(Number(simPort), 'GET', '/_sim/payments', '', { access_token: 'bench' });
  if (answer.status === 200) listed = JSON.parse(answer.body);
  else await sleep(1000);
}
if (!listed) {
  console.log('errors 1 (o simulador não listou as cobranças)');
  watcher.kill();
  process.exit(1);
}
/** @type {string[]} */
const bodies = listed.data.map((/** @type {any} */ charge) =>
  JSON.stringify({
    id: `evt_bench_${charge.id}`,
    event: 'PAYMENT_RECEIVED',
    payment: { id: charge.id, status: 'RECEIVED', value: charge.value, externalReference: charge.externalReference },
  }),
);
const hook = { 'asaas-access-token': webhookToken };
/** @type {(i: number, port: number) => Promise<void>} */
const deliver = async (i, port) => {
  const answer = await request(port, 'POST', '/webhooks/asaas', bodies[i], hook);
  if (answer.status === 0) failures.errors += 1;
  else if (answer.status !== 200) failures.non200 += 1;
};
const started = process.hrtime.bigint();
const cpuBefore = process.cpuUsage();
await spread(bodies.length, conns, (i) => deliver(i, ports[i % ports.length]));
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
const clientCpu = process.cpuUsage(cpuBefore);
console.log(`confirmations ${bodies.length} in ${seconds.toFixed(2)} s`);
console.log(`confirmations_per_s ${(bodies.length / seconds).toFixed(0)}`);
console.log(`client_cpu_s ${((clientCpu.user + clientCpu.system) / 1e6).toFixed(2)}`);

// ---- a gateway delivers again now and then, to whichever instance: nothing may count twice.
const again = bodies.length / 10;
await spread(again, conns, (i) => deliver(i, ports[(i + 1) % ports.length]));

// ---- the round as every instance reads it back.
let credited = true;
for (const port of ports) {
  const answer = await request(port, 'GET', '/admin/round', '', { authorization: `Bearer ${token}` });
  const round = answer.status === 200 ? JSON.parse(answer.body).round : null;
  const votes = round ? round.score.left + round.score.right + round.score.nulo : -1;
  const cents = round ? round.amountCents : -1;
  console.log(`credited_votes ${votes} of ${expectedVotes} (porta ${port})`);
  console.log(`credited_cents ${cents} of ${expectedCents} (porta ${port})`);
  if (votes !== expectedVotes || cents !== expectedCents) credited = false;
}

const expectedDeliveries = opened * (payments - checkoutRefused);
watcher.send({ type: 'finish', expected: expectedDeliveries });
const listeners = await fromWatcher('counts');
console.log(`streams_closed ${listeners.closed} of ${opened}`);
console.log(`vote_deliveries ${listeners.votes} of ${expectedDeliveries}`);
console.log(`webhook_non200 ${failures.non200}`);
console.log(`errors ${failures.errors + listeners.errors}`);
for (const agent of agents.values()) agent.destroy();

const missed =
  opened !== streams ||
  checkoutRefused > 0 ||
  bodies.length !== payments - checkoutRefused ||
  !credited ||
  listeners.closed > 0 ||
  listeners.votes !== expectedDeliveries ||
  failures.non200 > 0 ||
  failures.errors + listeners.errors > 0;
process.exit(missed ? 1 : 0);
