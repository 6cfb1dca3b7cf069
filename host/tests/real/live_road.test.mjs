// The road of live gifts through the real application: the real stage and panel pages in the
// test host, the development agent on a generated gift storm standing in for TikTok. The operator
// connects in the panel, the running test round gives way to a live round at once, gifts score, the Log tab mirrors
// and reconciles them while votes are queued, the host's ledger keeps every live gift beyond the
// 1000 entries the windows hold and the export writes them all, an imported picture reaches the
// board, and disconnecting leaves the running live round live until it ends. Screenshots of the windows go to build/reports/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, makeHome, stopCleanly, sleep, testHost, until, x11Windows } from './launch.mjs';
import { createPageDriver } from './pageDriver.mjs';

const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
const REPORTS = join(ROOT, 'build', 'reports');
const PICTURE = join(ROOT, 'web', 'assets', 'portrait-13.png');
const STAGE_TITLE = 'Voxa Plena';
const PANEL_TITLE = 'Voxa Plena — Painel';
const ACCOUNT = 'conta.teste';
const TABS = ['geral', 'conexao', 'presentes', 'voxas', 'audio', 'registro'];

const text = (id) => `(document.getElementById(${JSON.stringify(id)})?.textContent ?? null)`;
const click = (id) => `document.getElementById(${JSON.stringify(id)}).click();`;

// Rows of the Log tab as { kind, mode, message } records.
const LOG_ROWS = `return [...document.querySelectorAll('#log-list .log-row')].map((row) => ({
  kind: row.querySelector('.log-kind').textContent,
  mode: row.querySelector('.log-mode').textContent,
  level: row.querySelector('.log-level').textContent,
  message: row.querySelector('.log-message').textContent,
}));`;

const BOARDS = `return {
  left: Number(document.querySelector('#board-left .pts')?.textContent),
  right: Number(document.querySelector('#board-right .pts')?.textContent),
  total: Number(document.getElementById('total-points').textContent),
  leftFeed: document.querySelector('#board-left .feed')?.textContent ?? '',
  rightFeed: document.querySelector('#board-right .feed')?.textContent ?? '',
};`;

// The session's ledger file, as records; null until the host has created it.
function ledgerEntries(dataDir) {
  const dir = join(dataDir, 'ledger');
  const files = existsSync(dir) ? readdirSync(dir) : [];
  assert.ok(files.length <= 1, `one ledger file per session: ${files}`);
  if (files.length === 0) return null;
  assert.match(files[0], /^\d{8}T\d{6}\.\d{3}Z\.jsonl$/);
  const text = readFileSync(join(dir, files[0]), 'utf8');
  return text
    .split('\n')
    .filter((line) => line.endsWith('}'))
    .map((line) => JSON.parse(line));
}

// Records in the stage the id of every gift line the agent wrote, as the host relayed it.
const COUNT_AGENT_GIFTS = `window.__agentGifts = [];
window.__VOXA_HOST__.listen('live:event', (event) => {
  try {
    const line = JSON.parse(event.payload);
    if (line.type === 'gift') window.__agentGifts.push(String(line.id));
  } catch {}
});
return true;`;

function xdo(...args) {
  execFileSync('xdotool', args);
}

function grab(windowId) {
  return execFileSync('import', ['-window', windowId, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
}

// The window's picture once it differs from `before` and, with `still`, holds for a moment: a page
// repaints the X window a little after its own frame. The stage never holds still (clock, hands),
// nor do the General tab (the stage's clock and score mirrored) and the log tab during a live.
async function screenshot(windowId, name, { before, still = true }) {
  mkdirSync(REPORTS, { recursive: true });
  const started = Date.now();
  let last = grab(windowId);
  for (;;) {
    await sleep(250);
    const next = grab(windowId);
    if (!next.equals(before) && (!still || next.equals(last))) break;
    last = next;
    if (Date.now() - started > 20000) throw new Error(`${name}: the window did not settle on a new picture`);
  }
  const file = join(REPORTS, name);
  execFileSync('import', ['-window', windowId, file]);
  return file;
}

test(
  'a live gift goes from the panel connection through the stage round to the log, its reconciliation and its export',
  { timeout: 230000 },
  async () => {
    const home = makeHome();
    const driver = createPageDriver();
    const running = launch(testHost(), {
      home,
      stdin: 'pipe',
      timeoutMs: 225000,
      // Fast enough to outgrow the 1000 entries the windows keep within the live.
      env: { VOXA_AGENT_SOURCE: 'storm:20' },
      onLine: driver.onLine,
    });
    driver.attach(running.child);
    const stage = (body) => driver.evaluate('main', body);
    const panel = (body) => driver.evaluate('panel', body);
    const shots = [];
    try {
      // Boot: the stage runs its test round.
      await driver.whenLoaded(['main', 'panel']);
      await driver.until('main', `return ${text('clock')} !== '07:00' && ${text('mode-pill')} === 'Modo teste'`, 'the boot test round');
      const stageWindow = await until(
        () => x11Windows(running.child.pid)[STAGE_TITLE]?.viewable && x11Windows(running.child.pid)[STAGE_TITLE],
        60000,
      );
      // A gift of the test round, which the ledger keeps as a test entry.
      await stage(`${COUNT_AGENT_GIFTS.replace('return true;', '')}
      document.querySelector('.test-controls [data-gift]').click();`);

      // The stage's "Painel" button shows the panel; no window manager places it, so it goes beside the stage.
      await stage(click('open-panel'));
      const panelWindow = await until(
        () => x11Windows(running.child.pid)[PANEL_TITLE]?.viewable && x11Windows(running.child.pid)[PANEL_TITLE],
        60000,
      );
      xdo('windowmove', '--sync', panelWindow.id, '440', '0');

      // 1. Connection tab: the handle is typed into the field and "Conectar" pressed.
      await panel(`document.querySelector('[data-tab="conexao"]').click();`);
      xdo('windowfocus', '--sync', panelWindow.id);
      await panel("document.getElementById('live-account').focus();");
      xdo('type', '--delay', '60', `@${ACCOUNT}`);
      await driver.until('panel', `return document.getElementById('live-account').value === '@${ACCOUNT}'`, 'the typed handle');
      await panel(click('live-connect'));
      const connected = await driver.until(
        'panel',
        `const line = document.getElementById('live-status');
      return line.classList.contains('ok') && line.textContent;`,
        'the panel to report the live connected',
      );
      assert.equal(connected, `Ao vivo · @${ACCOUNT}`);

      // 2. The stage follows into live mode: the boot test round ends at once, without a winner veil,
      // and the live round that replaces it counts the gifts from the first one on.
      const liveMode = await driver.until(
        'main',
        `return ${text('live-pill')} === 'Ao vivo' && {
      pill: ${text('mode-pill')}, note: ${text('mode-note')}, veil: document.getElementById('winner-veil').classList.contains('hidden') }`,
        'the stage to follow the connection',
      );
      assert.deepEqual(liveMode, { pill: 'Modo live', note: 'Rodada de live', veil: true });
      await panel(`document.querySelector('[data-tab="registro"]').click();`);
      const firstGifts = await driver.until(
        'panel',
        `${LOG_ROWS.replace('return ', 'const rows = ')}
      return rows.some((row) => row.kind === 'presente' && row.mode === 'LIVE' && row.message.startsWith('presente aceito · ')) && rows;`,
        'a live gift accepted in the live round that started by itself',
      );
      assert.deepEqual(
        firstGifts.filter((row) => row.message.includes('live-event-in-test-mode')),
        [],
        'no live gift refused by the test round',
      );
      assert.ok(
        firstGifts.some((row) => row.kind === 'conexão' && row.mode === 'LIVE' && row.message.startsWith(`Ao vivo · @${ACCOUNT}`)),
        JSON.stringify(firstGifts.slice(-5)),
      );

      // 3. Live gifts score on both boards.
      const scored = await driver.until(
        'main',
        `${BOARDS.replace('return ', 'const b = ')}
      return b.left > 0 && b.right > 0 && b;`,
        'both boards to score live gifts',
        { timeoutMs: 90000 },
      );
      assert.equal(scored.left + scored.right, scored.total);

      // 6. A picture imported in the Voxas tab shows on the stage's left board.
      const picture = readFileSync(PICTURE).toString('base64');
      await panel(`document.querySelector('[data-tab="voxas"]').click();
      const bytes = Uint8Array.from(atob(${JSON.stringify(picture)}), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'Time Azul.png', { type: 'image/png' }));
      const input = document.getElementById('voxa-left-image');
      input.files = transfer.files;
      input.dispatchEvent(new Event('change'));`);
      const imported = await driver.until(
        'panel',
        `const line = ${text('voxas-status')};
      return line.includes(' importado (') && line;`,
        'the picture import',
      );
      const stored = /^(voxa-left-[0-9a-z]+-Time-Azul\.png) importado \(pronto para exibir\) · aplicado na próxima rodada$/.exec(imported);
      assert.ok(stored, imported);
      const emblem = await driver.until(
        'main',
        `const img = document.querySelector('#board-left img.voxa-emblem');
      return img && img.complete && img.naturalWidth > 0 && { src: img.src, width: img.naturalWidth };`,
        'the picture on the left board',
      );
      assert.equal(emblem.src, `asset://localhost/${encodeURIComponent(join(home.dataDir, 'assets', stored[1]))}`);
      assert.equal(await stage("return document.querySelector('#board-right img.voxa-emblem')"), null);
      const stageBefore = grab(stageWindow.id);

      // Screenshots during the live: the stage in its live round, then every panel tab.
      shots.push(await screenshot(stageWindow.id, 'live-road-stage.png', { before: stageBefore, still: false }));
      for (const tab of TABS) {
        const before = grab(panelWindow.id);
        await panel(`document.querySelector('[data-tab="${tab}"]').click();`);
        shots.push(
          await screenshot(panelWindow.id, `live-road-panel-${tab}.png`, { before, still: tab !== 'registro' && tab !== 'geral' }),
        );
      }

      // 4. The Log tab mirrors the stage's entries: gifts accepted on both sides (the connection was
      // among the first rows, long pushed beyond the shown ones by the storm).
      const rows = await panel(LOG_ROWS);
      for (const side of ['left', 'right']) {
        const label = side === 'left' ? 'voxa esquerda' : 'voxa direita';
        assert.ok(
          rows.some(
            (row) =>
              row.kind === 'presente' &&
              row.mode === 'LIVE' &&
              row.level === 'INFO' &&
              row.message.startsWith(`presente aceito · `) &&
              row.message.includes(label),
          ),
          `an accepted live gift on the ${side}`,
        );
      }

      // 4. Mid-round, with votes still queued for the board, the line refreshes by itself (nobody
      // presses "Atualizar") and agrees with the scoreboard: every line it showed meanwhile too.
      const midRound = await driver.until(
        'panel',
        `const line = ${text('log-reconcile')};
      (window.__reconcileLines ??= new Set()).add(line);
      const counts = /^Conferência do placar: (\\d+) pts no registro × (\\d+) no placar \\+ \\d+ na fila · confere/.exec(line);
      return counts !== null && Number(counts[1]) > Number(counts[2]) && line;`,
        'a matching reconciliation while votes are queued',
        { timeoutMs: 90000, everyMs: 300 },
      );
      const shownLines = await panel('return [...window.__reconcileLines];');
      assert.deepEqual(
        shownLines.filter((line) => line.includes('divergência')),
        [],
        midRound,
      );

      // 8. The host's ledger outgrows what the windows keep before the live ends.
      await until(() => (ledgerEntries(home.dataDir) ?? []).length > 1100, 120000, {
        what: 'over 1100 entries in the ledger',
        everyMs: 1000,
      });

      // 7. Disconnecting leaves the running live round live, with its score, until it ends.
      await panel(`document.querySelector('[data-tab="conexao"]').click(); ${click('live-disconnect')}`);
      const stillLive = await driver.until(
        'main',
        `return ${text('live-pill')} === 'Sem live' && {
      pill: ${text('mode-pill')}, note: ${text('mode-note')} }`,
        'the stage to show the live gone',
      );
      assert.deepEqual(stillLive, { pill: 'Modo live', note: 'Rodada de live' });
      // The agent's own "disconnected" line may name the account after the tab's immediate "Sem live".
      const after = await panel(`return [${text('live-status')}, document.getElementById('live-disconnect').disabled]`);
      assert.match(after[0], /^Sem live( · @conta\.teste)?$/);
      assert.equal(after[1], true, 'nothing left to disconnect');

      // 4. Once the queued votes are credited, the reconciliation of the log agrees with the scoreboard.
      await panel(`document.querySelector('[data-tab="registro"]').click();`);
      const reconciled = await driver.until(
        'panel',
        `${click('log-refresh')}
      await new Promise((done) => setTimeout(done, 300));
      const line = ${text('log-reconcile')};
      // The line of the panel's first snapshot (no gift yet) must not pass for the live round's, and
      // "confere" also holds while votes are queued: wait until the board has credited them all.
      const counts = /(\\d+) pts no registro × (\\d+) no placar/.exec(line);
      const credited = counts !== null && counts[1] === counts[2];
      return line.includes('· confere') && credited && !line.endsWith('(0 presentes na rodada atual)') && line;`,
        'the log to reconcile with the scoreboard',
        { timeoutMs: 90000, everyMs: 1000 },
      );
      const figures = /^Conferência do placar: (\d+) pts no registro × (\d+) no placar · confere \((\d+) presentes na rodada atual\)$/.exec(
        reconciled,
      );
      assert.ok(figures, reconciled);
      const final = await stage(BOARDS);
      assert.equal(Number(figures[2]), final.total);
      assert.equal(final.left + final.right, final.total);
      assert.ok(Number(figures[3]) > 0 && final.total >= scored.total, reconciled);

      // 3. The ledger holds every gift line the agent wrote, each once, the first one credited, the
      // test round's gift as a test entry, and no summary of refusals.
      const agentGifts = await stage('return window.__agentGifts;');
      const ledger = await until(
        () => {
          const entries = ledgerEntries(home.dataDir);
          return entries?.filter((entry) => entry.kind === 'gift' && !entry.test).length === agentGifts.length && entries;
        },
        10000,
        { what: `the ledger to hold the ${agentGifts.length} gifts the agent wrote` },
      );
      const ledgerGifts = ledger.filter((entry) => entry.kind === 'gift' && !entry.test);
      assert.ok(agentGifts.length > 1000, `${agentGifts.length} gifts`);
      assert.deepEqual(
        ledgerGifts.map((entry) => String(entry.eventId)),
        agentGifts,
        'every gift line, in order',
      );
      assert.deepEqual(
        ledger.filter((entry) => / × \d+$/.test(entry.message)),
        [],
      );
      assert.deepEqual(
        ledger.filter((entry) => entry.test).map((entry) => [entry.kind, entry.status]),
        [
          ['round', 'started'],
          ['gift', 'accepted'],
          ['round', 'ended'],
        ],
        'the boot test round, its gift and its end when the live took over',
      );
      // The storm also sends gifts no rule knows; the first one a rule knows is credited.
      const firstKnown = ledgerGifts.find((entry) => entry.reason !== 'unknown-gift');
      assert.ok(['accepted', 'grouped'].includes(firstKnown.status), JSON.stringify(firstKnown));
      assert.deepEqual(
        ledgerGifts.filter((entry) => entry.reason === 'live-event-in-test-mode'),
        [],
      );

      // 5. The export lands in the data directory's exports folder in the log's text format.
      await panel(click('log-export'));
      const saved = await driver.until(
        'panel',
        `const pill = ${text('storage-status')};
      return pill.startsWith('registro salvo em ') && pill.slice('registro salvo em '.length);`,
        'the export',
      );
      assert.equal(dirname(saved), join(home.dataDir, 'exports'));
      assert.match(saved, /\/registro-\d{8}-\d{4}\.txt$/);
      const lines = readFileSync(saved, 'utf8').split('\n');
      assert.equal(lines.pop(), '', 'the export ends with a line feed');
      assert.equal(lines[0], '# Voxa Plena — registro da live');
      assert.match(lines[1], /^# exportado em \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      // Entry lines begin with their date; round headers and the blank lines before them do not.
      const entryLines = lines.filter((line) => /^\d{4}-\d\d-\d\d /.test(line));
      assert.equal(lines[2], `# ${entryLines.length} entradas · filtro modo=all nível=all sessão=all`);
      assert.ok(
        lines.some((line) => /^Rodada \d+ · live · \d\d:\d\d:\d\d–/.test(line)),
        'a header for the live round',
      );
      const gift = lines.find((line) => / LIVE {2}gift {7}sessão=\S+ accepted /.test(line));
      assert.match(
        gift ?? '',
        /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  LIVE  gift {7}sessão=\S+ accepted presente aceito \(points=\d+, units=\d+, viewer=[^,]+, giftId=\d+, eventId=[^,]+, voxa=(left|right)\)$/,
      );
      // Every live gift credited on the scoreboard is in the exported trail, and nothing more.
      const exportedPoints = lines
        .filter((line) => / LIVE {2}gift {7}sessão=\S+ (accepted|grouped) /.test(line))
        .reduce((sum, line) => sum + Number(/\(points=(\d+),/.exec(line)[1]), 0);
      assert.equal(exportedPoints, final.total);
      for (const state of ['Ao vivo', 'Sem live']) {
        const line = new RegExp(` LIVE {2}connection sessão=\\S+ ${state} · @conta\\.teste \\(roomId=[^)]+\\)$`);
        assert.ok(
          lines.some((entry) => line.test(entry)),
          `the "${state}" connection line`,
        );
      }
      // The whole session from the ledger, beyond the 1000 entries the tab keeps.
      assert.ok(entryLines.length > 1000, lines[2]);
      assert.equal(lines.filter((line) => / LIVE {2}gift {7}/.test(line)).length, ledgerGifts.length);

      await stopCleanly(running);
    } finally {
      running.child.kill('SIGKILL');
      home.remove();
      if (shots.length > 0) console.log(`screenshots: ${shots.join(', ')}`);
    }
  },
);
