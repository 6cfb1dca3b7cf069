// A live under chaos: the real stage and panel pages in the test host, the development agent on a
// gift storm of 20 gifts per second for VOXA_CHAOS_MINUTES (default 10) minutes. The agent is
// killed with SIGKILL every minute and the operator presses "Reconectar" three times at random
// moments. Prints the gifts the agent printed (every gift line the stage received), how many were
// credited, how many were refused and why, and how many were neither; and the longest time the
// stage said "Ao vivo" after an agent died. Fails when a gift is unexplained, when one is refused
// as another session's, or when the stage said "Ao vivo" for more than 2 s with no agent.
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { agentsMarked, launch, ledgerEntries, makeHome, sleep, stopCleanly } from '../host/tests/real/launch.mjs';
import { createPageDriver } from '../host/tests/real/pageDriver.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TEST_HOST = join(ROOT, 'build/host/tests/voxa-plena-testhost');
const MINUTES = Number(process.env.VOXA_CHAOS_MINUTES ?? 10);
const KILL_EVERY_MS = 60000;
const RECONNECTS = 3;
const MARK = `chaos-${process.pid}`;
const LIVE_WITHOUT_AGENT_LIMIT_MS = 2000;
const CREDITED = ['accepted', 'grouped'];
const text = (id) => `(document.getElementById(${JSON.stringify(id)})?.textContent ?? null)`;

// Every gift line the host relayed to the stage, by id and session, as the agent printed it.
const COUNT_AGENT_GIFTS = `window.__agentGifts = [];
window.__VOXA_HOST__.listen('live:event', (event) => {
  try {
    const line = JSON.parse(event.payload);
    if (line.type === 'gift') window.__agentGifts.push([String(line.sessionId), String(line.id), Number(line.units)]);
  } catch {}
});
return true;`;

// A refusal summary ("… × 12") stands for that many refused lines.
const repeatOf = (entry) => Number(/ × (\d+)$/.exec(entry.message ?? '')?.[1] ?? 1);

async function main() {
  const home = makeHome();
  const driver = createPageDriver();
  const running = launch(TEST_HOST, {
    home,
    stdin: 'pipe',
    timeoutMs: (MINUTES + 3) * 60000,
    env: { VOXA_AGENT_SOURCE: 'storm:20', VOXA_TEST_AGENT_MARK: MARK },
    onLine: driver.onLine,
  });
  driver.attach(running.child);
  const stage = (body) => driver.evaluate('main', body);
  const panel = (body) => driver.evaluate('panel', body);
  let failed = false;
  try {
    await driver.whenLoaded(['main', 'panel']);
    // Both pages have booted: the stage runs its test round and the panel has read the configuration.
    await driver.until('main', `return ${text('clock')} !== '07:00' && ${text('mode-pill')} === 'Modo teste'`, 'the boot test round');
    await driver.until('panel', `return ${text('storage-status')} !== 'Carregando…'`, 'the panel booted');
    await stage(COUNT_AGENT_GIFTS);
    await panel(`document.querySelector('[data-tab="conexao"]').click();
      document.getElementById('live-account').value = '@conta.teste';
      document.getElementById('live-connect').click();`);
    await driver.until('main', `return ${text('live-pill')} === 'Ao vivo'`, 'the stage live', { timeoutMs: 60000 });

    const endAt = Date.now() + MINUTES * 60000;
    const reconnectAt = Array.from({ length: RECONNECTS }, () => Date.now() + Math.random() * MINUTES * 60000).sort((a, b) => a - b);
    let nextKill = Date.now() + KILL_EVERY_MS;
    let killedAt = 0;
    let kills = 0;
    let reconnects = 0;
    const liveWithoutAgent = [];
    while (Date.now() < endAt) {
      const now = Date.now();
      if (now >= nextKill) {
        for (const pid of agentsMarked(MARK)) process.kill(pid, 'SIGKILL');
        killedAt = Date.now();
        kills += 1;
        nextKill += KILL_EVERY_MS;
      }
      if (reconnectAt.length > 0 && now >= reconnectAt[0]) {
        reconnectAt.shift();
        await panel(`document.getElementById('live-connect').click();`);
        reconnects += 1;
      }
      const pill = await stage(`return ${text('live-pill')}`);
      if (killedAt && pill !== 'Ao vivo') {
        liveWithoutAgent.push(Date.now() - killedAt);
        killedAt = 0;
      }
      await sleep(100);
    }
    // The storm stops with the agent; the stage keeps the last lines.
    await panel(`document.getElementById('live-disconnect').click();`);
    await sleep(3000);
    const printed = await stage('return window.__agentGifts;');
    const ledger = ledgerEntries(home.dataDir).filter((entry) => entry.kind === 'gift');
    const seen = new Set();
    const reasons = new Map();
    let credited = 0;
    let refused = 0;
    for (const entry of ledger) {
      seen.add(`${entry.sessionId}|${entry.eventId}|${entry.units}`);
      if (CREDITED.includes(entry.status)) credited += 1;
      else {
        const count = repeatOf(entry);
        refused += count;
        reasons.set(entry.reason, (reasons.get(entry.reason) ?? 0) + count);
      }
    }
    // By count, and line by line: a printed gift with no entry of its own is unexplained too.
    const missing = printed.filter(([sessionId, id, units]) => !seen.has(`${sessionId}|${id}|${units}`)).length;
    const unexplained = Math.max(printed.length - credited - refused, missing);
    const worstMs = liveWithoutAgent.length ? Math.max(...liveWithoutAgent) : 0;
    console.log(`liveChaos: ${MINUTES} min, storm 20/s, ${kills} agent kills (SIGKILL), ${reconnects} reconnect clicks`);
    console.log(`  gifts printed by the agent: ${printed.length}`);
    console.log(`  credited: ${credited} (${((credited / Math.max(1, printed.length)) * 100).toFixed(1)}%)`);
    console.log(`  refused: ${refused}${[...reasons].map(([reason, count]) => ` · ${reason} ${count}`).join('')}`);
    console.log(`  printed but neither credited nor refused: ${unexplained}`);
    console.log(
      `  "Ao vivo" after an agent died: worst ${worstMs} ms over ${liveWithoutAgent.length} deaths (limit ${LIVE_WITHOUT_AGENT_LIMIT_MS} ms)`,
    );
    const mismatch = reasons.get('session-mismatch') ?? 0;
    if (unexplained !== 0 || mismatch !== 0 || worstMs > LIVE_WITHOUT_AGENT_LIMIT_MS || liveWithoutAgent.length !== kills) {
      console.log('liveChaos: FALHOU');
      failed = true;
    }
    await stopCleanly(running);
  } finally {
    running.child.kill('SIGKILL');
    home.remove();
  }
  if (failed) process.exitCode = 1;
}

await main();
