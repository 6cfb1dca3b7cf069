// The live agent's share of a gift storm: turning connector messages into protocol lines
// in process (against bare JSON encoding of the same messages, measured side by side), and
// the rate the agent program sustains on its standard output with the storm source; and the size of
// the largest line the agent prints, a big room's gift catalogue, against the host's line cap.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { createGiftAdapter, toCatalogGifts } from '../bridge/connectorGift.mjs';
import { createStormGenerator } from '../bridge/simulatedSource.mjs';
import { normalizeLiveGift } from '../bridge/tiktokGiftPayload.mjs';

const MAPPING_TARGET_PER_S = 10_000; // five times the storm ceiling; a busy room sends tens per second
const STORM_RATE = 2000; // far above what one room delivers
const STORM_SECONDS = 4;
const STORM_TARGET_SHARE = 0.95;
const HOST_LINE_CAP = 1024 * 1024; // the host forwards agent lines up to 1 MiB whole
const CATALOG_GIFTS = 1000; // rooms offer a few hundred gifts
const CATALOG_TARGET_SHARE = 0.25;

function makeRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function mappingRates(count) {
  const next = createStormGenerator({ random: makeRandom(7), clock: () => 1718000000000 });
  const messages = Array.from({ length: count }, next);
  const context = { sessionId: 'sessao-bench', roomId: 'storm', account: 'conta.teste' };
  const time = (work) => {
    globalThis.gc?.();
    const started = process.hrtime.bigint();
    let bytes = 0;
    for (const raw of messages) bytes += work(raw).length;
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    return { perSecond: count / seconds, bytes };
  };
  time((raw) => JSON.stringify(raw)); // warm-up
  const bare = time((raw) => JSON.stringify(raw));
  const adapt = createGiftAdapter();
  const mapped = time((raw) => JSON.stringify({ type: 'gift', ...normalizeLiveGift(adapt(raw), context) }));
  return { bare: bare.perSecond, mapped: mapped.perSecond };
}

function stormRate() {
  const agent = fileURLToPath(new URL('../bridge/agent.mjs', import.meta.url));
  const child = spawn(process.execPath, [agent], { env: { ...process.env, VOXA_AGENT_SOURCE: `storm:${STORM_RATE}` } });
  return new Promise((resolve, reject) => {
    let first = null;
    let gifts = 0;
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (!line.startsWith('{"type":"gift"')) return;
      first ??= performance.now();
      gifts += 1;
    });
    child.on('error', reject);
    child.stdin.write('{"type":"connect","account":"conta.teste"}\n');
    setTimeout(
      () => {
        const seconds = (performance.now() - first) / 1000;
        child.kill('SIGKILL');
        resolve(gifts / seconds);
      },
      1500 + STORM_SECONDS * 1000,
    );
  });
}

// One gift of the room's list with the members the gift list service sends (pictures in two sizes,
// each on two of the platform's picture hosts); the agent keeps id, name, one picture and price.
function listedGift(i) {
  const key = `webcast-va/${(0x5a3c9e1f * (i + 1)).toString(16).padStart(12, '0')}${String(i).padStart(20, '0')}`;
  const picture = (ext) => ({
    uri: key,
    url_list: ['p16', 'p19'].map((host) => `https://${host}-webcast.tiktokcdn.com/img/maliva/${key}~tplv-obj.${ext}`),
  });
  return {
    id: 5000 + i * 7,
    name: `Presente de nome bem comprido número ${i}`,
    describe: `enviou Presente de nome bem comprido número ${i}`,
    diamond_count: 1 + (i % 40) * 250,
    type: i % 3 ? 2 : 1,
    combo: i % 3 !== 0,
    image: picture('webp'),
    icon: picture('png'),
  };
}

function catalogLine(count) {
  const list = Array.from({ length: count }, (_, i) => listedGift(i));
  const line = JSON.stringify({ type: 'catalog', gifts: toCatalogGifts(list), collectedAt: 1718000000000 });
  return { bytes: Buffer.byteLength(line), listBytes: Buffer.byteLength(JSON.stringify(list)) };
}

const { bare, mapped } = mappingRates(50_000);
console.log(
  `mapeamento de presentes: ${Math.round(mapped).toLocaleString('pt-BR')}/s (meta ${MAPPING_TARGET_PER_S.toLocaleString('pt-BR')}/s); ${(mapped / bare).toFixed(2)}× a codificação JSON pura da mesma mensagem`,
);
const delivered = await stormRate();
console.log(
  `agente com storm:${STORM_RATE}: ${Math.round(delivered)} linhas de presente/s na saída (${((delivered / STORM_RATE) * 100).toFixed(1)}% do pedido; meta ${STORM_TARGET_SHARE * 100}%)`,
);
const catalog = catalogLine(CATALOG_GIFTS);
const catalogShare = catalog.bytes / HOST_LINE_CAP;
console.log(
  `linha de catálogo com ${CATALOG_GIFTS} presentes: ${(catalog.bytes / 1024).toFixed(0)} KiB, ${(catalogShare * 100).toFixed(1)}% do limite de 1 MiB ` +
    `por linha no host (meta até ${CATALOG_TARGET_SHARE * 100}%); a lista do serviço tinha ${(catalog.listBytes / 1024).toFixed(0)} KiB`,
);
const ok = mapped >= MAPPING_TARGET_PER_S && delivered >= STORM_RATE * STORM_TARGET_SHARE && catalogShare <= CATALOG_TARGET_SHARE;
if (!ok) process.exitCode = 1;
