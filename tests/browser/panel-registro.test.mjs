import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { DATA_DIR, failCommand, hostCalls, openPanel, text } from '../helpers/panelPage.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const EIGHT_PM = new Date(2024, 4, 1, 20, 0, 0).getTime();
const WAITING = 'Conferência do placar aparece quando a janela do jogo publica o registro.';

// A long live: 350 gifts, every fifth a test gift, every seventh a warning, two live sessions.
function longTrail() {
  return Array.from({ length: 350 }, (_, i) => {
    const test = i % 5 === 0;
    return {
      at: EIGHT_PM + i * 1000,
      kind: 'gift',
      level: i % 7 === 0 ? 'warn' : 'info',
      test,
      sessionId: test ? '' : i < 200 ? 's-1' : 's-2',
      message: `presente ${i}`,
      status: 'accepted',
      points: 1,
      units: 1,
    };
  });
}

// The stage's side of the channel, answering every request with the given snapshot.
function stageAnswering(snapshot) {
  return `window.__requests = 0;
window.__VOXA_HOST__.listen('log:request', () => {
  window.__requests += 1;
  window.__VOXA_HOST__.emit('log:snapshot', ${JSON.stringify(snapshot)});
});`;
}

async function openLog(options) {
  const page = await openPanel(browser, options);
  await page.click('[data-tab="registro"]');
  return page;
}

async function rows(page) {
  return page.$$eval('#log-list li', (items) => items.map((item) => [...item.children].map((cell) => cell.textContent)));
}

const rowClasses = (page) => page.$$eval('#log-list li', (items) => items.map((item) => item.className));
const sessionOptions = (page) => page.$$eval('#log-session option', (options) => options.map((o) => [o.value, o.textContent]));

// A real publisher in the page, as the stage runs it, whose snapshots carry the reconciliation;
// `trail` is what the stage had logged before it started publishing.
async function startPublisher(page, trail = []) {
  await page.evaluate(async (entries) => {
    const { createLiveLog, reconcileScore } = await import('/js/liveLog.mjs');
    const { createLogPublisher } = await import('/js/liveLogChannel.mjs');
    const host = window.__VOXA_HOST__;
    const log = createLiveLog();
    for (const entry of entries) log.push(entry);
    window.__stageLog = log;
    window.__stage = createLogPublisher({
      log,
      emit: host.emit,
      listen: host.listen,
      snapshotExtra: () => ({ reconcile: reconcileScore(log.entries(), { total: window.__scoreboard ?? 0 }) }),
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
  }, trail);
}

const publish = (page, entry) => page.evaluate((e) => window.__stage.publish(e), entry);

test('in the browser demonstration the buttons are off, the note shows and the line keeps waiting', async () => {
  const page = await openLog({ mode: 'browser' });
  assert.equal(await page.isDisabled('#log-refresh'), true);
  assert.equal(await page.isDisabled('#log-export'), true);
  assert.equal(await page.isVisible('#log-unavailable'), true);
  assert.equal(await text(page, '#log-reconcile'), WAITING);
  assert.deepEqual(await rows(page), []);
  assert.deepEqual(await sessionOptions(page), [['all', 'todas as sessões']]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a panel opened during a live shows the newest 300 entries at once, with the sessions and the reconciliation', async () => {
  const reconcile = { points: 280, units: 280, total: 280, matches: true, gifts: 280 };
  const page = await openLog({ mode: 'desktop', init: [stageAnswering({ entries: longTrail(), reconcile })] });
  await page.waitForFunction(() => document.querySelectorAll('#log-list li').length > 0);
  const shown = await rows(page);
  assert.equal(shown.length, 300);
  assert.deepEqual(shown[0], ['20:05:49', 'INFO', 'presente', 'LIVE', 'presente 349 · 1 un. · +1 pts · sessão s-2']);
  assert.deepEqual(shown[299], ['20:00:50', 'INFO', 'presente', 'TESTE', 'presente 50 · 1 un. · +1 pts']);
  assert.deepEqual((await rowClasses(page)).slice(5, 8), ['log-row info', 'log-row warn', 'log-row info'], 'entry 343 is a warning');
  assert.deepEqual(await sessionOptions(page), [
    ['all', 'todas as sessões'],
    ['s-2', 's-2'],
    ['s-1', 's-1'],
  ]);
  assert.equal(
    await text(page, '#log-reconcile'),
    'Conferência do placar: 280 pts no registro × 280 no placar · confere (280 presentes na rodada atual)',
  );
  assert.equal(await page.isHidden('#log-unavailable'), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

const filters = [
  ['só live hides every test entry', { '#log-mode': 'live' }, (row) => row[3] === 'LIVE', 280],
  ['só teste hides every live entry', { '#log-mode': 'test' }, (row) => row[3] === 'TESTE', 70],
  ['aviso keeps only warnings', { '#log-level': 'warn' }, (row) => row[1] === 'AVISO', 50],
  ['a session keeps only its entries', { '#log-session': 's-1' }, (row) => row[4].endsWith('sessão s-1'), 160],
];

for (const [name, choices, passes, count] of filters) {
  test(`filter: ${name}`, async () => {
    const page = await openLog({ mode: 'desktop', init: [stageAnswering({ entries: longTrail() })] });
    await page.waitForFunction(() => document.querySelectorAll('#log-list li').length > 0);
    for (const [select, value] of Object.entries(choices)) await page.selectOption(select, value);
    const shown = await rows(page);
    assert.equal(shown.length, count);
    assert.equal(shown.every(passes), true);
    await page.close();
  });
}

test('detail texts name the viewer once with "@", and the points only when a gift scored', async () => {
  const entries = [
    {
      at: EIGHT_PM,
      kind: 'gift',
      level: 'info',
      test: true,
      message: 'presente aceito',
      status: 'accepted',
      viewer: '@teste1',
      units: 1,
      points: 1,
      voxa: 'right',
      eventId: 'key-1',
    },
    {
      at: EIGHT_PM + 1000,
      kind: 'gift',
      level: 'warn',
      test: false,
      sessionId: 's-1',
      message: 'presente não pontuou: unknown-gift',
      status: 'ignored',
      reason: 'unknown-gift',
      viewer: 'fulano',
      units: 2,
      points: 0,
      giftId: '77',
    },
    {
      at: EIGHT_PM + 2000,
      kind: 'gift',
      level: 'info',
      test: false,
      sessionId: 's-1',
      message: 'presente aceito',
      status: 'accepted',
      viewer: 'ana',
      units: 3,
      points: 15,
      voxa: 'left',
      giftId: '5655',
    },
    {
      at: EIGHT_PM + 3000,
      kind: 'error',
      level: 'error',
      test: false,
      sessionId: 's-1',
      message: 'Erro na conexão · token=abc',
      reason: 'erro',
    },
  ];
  // The stage answers a bare list, after the request as the real host delivers events.
  const page = await openLog({ mode: 'desktop', init: [stageAnswering(entries)], syncEvents: false });
  await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 4);
  assert.deepEqual(
    (await rows(page)).map((row) => row[4]),
    [
      'Erro na conexão · token=[redigido] · sessão s-1',
      'presente aceito · @ana · 3 un. · +15 pts · voxa esquerda · gift 5655 · sessão s-1',
      'presente não pontuou: unknown-gift · @fulano · 2 un. · gift 77 · sessão s-1',
      'presente aceito · @teste1 · 1 un. · +1 pts · voxa direita',
    ],
  );
  assert.deepEqual(await rowClasses(page), ['log-row error', 'log-row info', 'log-row warn', 'log-row info']);
  assert.equal(await text(page, '#log-reconcile'), WAITING, 'a bare list carries no reconciliation');
  await page.close();
});

test('fed by the stage publisher: new entries go on top, and the reconciliation follows by itself', async () => {
  const page = await openLog({ mode: 'desktop', syncEvents: false });
  await startPublisher(page);
  const atStart = 'Conferência do placar: 0 pts no registro × 0 no placar · confere (0 presentes na rodada atual)';
  await page.waitForFunction((t) => document.getElementById('log-reconcile').textContent === t, atStart);
  const gift = (points, voxa) => ({
    kind: 'gift',
    level: 'info',
    test: false,
    sessionId: 's-9',
    status: 'accepted',
    points,
    units: 1,
    voxa,
    message: 'presente aceito',
  });
  await page.evaluate(() => {
    window.__scoreboard = 6;
  });
  await publish(page, gift(5, 'left'));
  await publish(page, gift(2, 'right'));
  await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 2);
  assert.deepEqual(
    (await rows(page)).map((row) => row[4]),
    ['presente aceito · 1 un. · +2 pts · voxa direita · sessão s-9', 'presente aceito · 1 un. · +5 pts · voxa esquerda · sessão s-9'],
  );
  // Without "Atualizar": the stage's figures arrive within a second of the entries.
  const mismatch = 'Conferência do placar: 7 pts no registro × 6 no placar · divergência (2 presentes na rodada atual)';
  await page.waitForFunction((t) => document.getElementById('log-reconcile').textContent === t, mismatch);
  assert.equal(await page.$eval('#log-reconcile', (line) => line.classList.contains('error')), true);

  await page.evaluate(() => {
    window.__scoreboard = 8;
  });
  await page.click('#log-refresh');
  assert.equal(await text(page, '#storage-status'), 'registro atualizado');
  await publish(page, gift(1, 'left'));
  const matching = 'Conferência do placar: 8 pts no registro × 8 no placar · confere (3 presentes na rodada atual)';
  await page.waitForFunction((t) => document.getElementById('log-reconcile').textContent === t, matching);
  assert.equal(await page.$eval('#log-reconcile', (line) => line.classList.contains('ok')), true);
  assert.equal((await rows(page)).length, 3);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('appended entries keep to the chosen filters, the 300-row cap and the session list', async () => {
  const page = await openLog({ mode: 'desktop', init: [stageAnswering({ entries: longTrail() })] });
  await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 300);
  await startPublisher(page, longTrail());
  await publish(page, { kind: 'gift', test: false, sessionId: 's-2', message: 'novo no topo' });
  await page.waitForFunction(() => document.querySelector('#log-list li .log-message').textContent.startsWith('novo'));
  const shown = await rows(page);
  assert.equal(shown.length, 300);
  assert.equal(shown[299][4], 'presente 51 · 1 un. · +1 pts · sessão s-1', 'the oldest row left');

  await page.selectOption('#log-mode', 'test');
  await publish(page, { kind: 'gift', test: false, sessionId: 's-2', message: 'live escondido' });
  await publish(page, { kind: 'gift', test: true, message: 'teste visível' });
  await page.waitForFunction(() => document.querySelector('#log-list li .log-message').textContent === 'teste visível');
  assert.equal(
    (await rows(page)).some((row) => row[4].startsWith('live escondido')),
    false,
  );

  await publish(page, { kind: 'round', test: true, sessionId: 's-3', message: 'rodada iniciada' });
  await page.waitForFunction(() => document.querySelectorAll('#log-session option').length === 4);
  assert.deepEqual(
    (await sessionOptions(page)).map(([value]) => value),
    ['all', 's-3', 's-2', 's-1'],
  );
  assert.equal((await rows(page))[0][4], 'rodada iniciada · sessão s-3');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a chosen session that left the log falls back to all sessions', async () => {
  const page = await openLog({ mode: 'desktop' });
  await startPublisher(page);
  await publish(page, { kind: 'round', sessionId: 's-old', message: 'rodada iniciada' });
  await page.waitForFunction(() => document.querySelectorAll('#log-session option').length === 2);
  await page.selectOption('#log-session', 's-old');

  // The stage's trail no longer holds that session.
  await page.evaluate(async () => {
    const { createLiveLog } = await import('/js/liveLog.mjs');
    const { createLogPublisher } = await import('/js/liveLogChannel.mjs');
    window.__stage.stop();
    const log = createLiveLog();
    log.push({ kind: 'round', sessionId: 's-new', message: 'rodada iniciada' });
    window.__stage = createLogPublisher({ log, emit: window.__VOXA_HOST__.emit, listen: window.__VOXA_HOST__.listen });
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  await page.click('#log-refresh');
  await page.waitForFunction(
    () => document.getElementById('log-session').value === 'all' && document.querySelectorAll('#log-session option').length === 2,
  );
  assert.deepEqual(await sessionOptions(page), [
    ['all', 'todas as sessões'],
    ['s-new', 's-new'],
  ]);
  assert.deepEqual(
    (await rows(page)).map((row) => row[4]),
    ['rodada iniciada · sessão s-new'],
  );
  await page.close();
});

test('a chosen session whose last entry drops beyond 1000 falls back to all sessions', async () => {
  const trail = Array.from({ length: 1000 }, (_, i) => ({ kind: 'gift', sessionId: i === 0 ? 's-old' : 's-new', message: `m${i}` }));
  const page = await openLog({ mode: 'desktop', init: [stageAnswering({ entries: trail })] });
  await page.waitForFunction(() => document.querySelectorAll('#log-session option').length === 3);
  await page.selectOption('#log-session', 's-old');
  assert.deepEqual(
    (await rows(page)).map((row) => row[4]),
    ['m0 · sessão s-old'],
  );
  await startPublisher(page, trail);
  await publish(page, { kind: 'gift', sessionId: 's-new', message: 'm1000' });
  await page.waitForFunction(() => document.getElementById('log-session').value === 'all');
  assert.deepEqual(await sessionOptions(page), [
    ['all', 'todas as sessões'],
    ['s-new', 's-new'],
  ]);
  assert.equal((await rows(page))[0][4], 'm1000 · sessão s-new');
  await page.close();
});

test('exporting with só live and aviso writes only live warnings, all of them, under a time-stamped name', async () => {
  const page = await openLog({ mode: 'desktop', init: [stageAnswering({ entries: longTrail() })] });
  await page.waitForFunction(() => document.querySelectorAll('#log-list li').length > 0);
  await page.selectOption('#log-mode', 'live');
  await page.selectOption('#log-level', 'warn');
  const before = Date.now();
  await page.click('#log-export');
  await page.waitForFunction(() => document.getElementById('storage-status').textContent.startsWith('registro salvo em'));
  const [call] = await hostCalls(page, 'export_save');
  assert.match(call.args.name, /^registro-\d{8}-\d{4}\.txt$/);
  const stamp = new Date(before);
  const day = `${stamp.getFullYear()}${String(stamp.getMonth() + 1).padStart(2, '0')}${String(stamp.getDate()).padStart(2, '0')}`;
  assert.equal(call.args.name.slice(9, 17), day);
  assert.equal(await text(page, '#storage-status'), `registro salvo em ${DATA_DIR}/exports/${call.args.name}`);

  const lines = call.args.contents.split('\n');
  assert.equal(lines[0], '# Voxa Plena — registro da live');
  assert.match(lines[1], /^# exportado em \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(lines[2], '# 40 entradas · filtro modo=live nível=warn sessão=all');
  const body = lines.slice(3, -1);
  assert.equal(body.length, 40);
  assert.equal(
    body.every((line) => / WARN {2}LIVE  gift {7}sessão=s-\d accepted presente \d+ /.test(line)),
    true,
    body[0],
  );
  assert.equal(body[0], '2024-05-01 20:00:07 WARN  LIVE  gift       sessão=s-1 accepted presente 7 (points=1, units=1)');
  assert.equal(lines.at(-1), '');
  await page.close();
});

test('an export the host refuses only shows the failure in the pill', async () => {
  const page = await openLog({ mode: 'desktop', init: [stageAnswering({ entries: longTrail().slice(0, 3) })] });
  await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 3);
  await failCommand(page, 'export_save', 'falha ao gravar /dados/exports/registro.txt: Permission denied (os error 13)');
  await page.click('#log-export');
  await page.waitForFunction(() => document.getElementById('storage-status').textContent.startsWith('falha'));
  assert.equal(
    await text(page, '#storage-status'),
    'falha ao exportar o registro: falha ao gravar /dados/exports/registro.txt: Permission denied (os error 13)',
  );
  assert.equal((await rows(page)).length, 3);
  await page.close();
});

test('the export holds the whole session from the host ledger, every test entry included, beyond the 1000 the tab keeps', async () => {
  const gift = (i, test = i % 5 < 2) => ({
    at: EIGHT_PM + i * 100,
    kind: 'gift',
    level: 'info',
    test,
    sessionId: test ? '' : 's-1',
    roundStartedAt: EIGHT_PM,
    message: `presente ${i}`,
    status: 'accepted',
    points: 1,
  });
  // 3000 entries written, 1200 of them test gifts; the stage's window keeps the last 1000 only,
  // the newest four of which have not reached the ledger yet.
  const ledger = Array.from({ length: 3000 }, (_, i) => gift(i));
  const fresh = [3000, 3001, 3002, 3003].map((i) => gift(i));
  const memory = [...ledger.slice(2004), ...fresh];
  const page = await openLog({ mode: 'desktop', init: [stageAnswering({ entries: memory })] });
  await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 300);
  await page.evaluate((entries) => window.__host.state.ledger.push(...entries), ledger);
  await page.click('#log-export');
  await page.waitForFunction(() => document.getElementById('storage-status').textContent.startsWith('registro salvo em'));
  const [call] = await hostCalls(page, 'export_save');
  const lines = call.args.contents.split('\n').slice(0, -1);
  assert.equal(lines[2], '# 3004 entradas · filtro modo=all nível=all sessão=all');
  const body = lines.slice(3);
  assert.deepEqual(
    body.map((line) => / (presente \d+)/.exec(line)[1]),
    [...ledger, ...fresh].map((e) => e.message),
    'every entry once, in order',
  );
  assert.equal(body.filter((line) => / TESTE gift /.test(line)).length, 1202);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('bursts of entries are painted together without losing or repeating a row, a grown summary in place', async () => {
  const page = await openLog({ mode: 'desktop', syncEvents: false });
  await startPublisher(page);
  const burst = (from, count) =>
    page.evaluate(
      ([first, n]) => {
        for (let i = first; i < first + n; i += 1) {
          const refused = i % 4 === 0;
          // Times of their own keep the refusals within one summary however slow the machine.
          window.__stage.publish({
            at: 1714604400000 + i,
            kind: 'gift',
            level: refused ? 'warn' : 'info',
            sessionId: 's-1',
            status: refused ? 'ignored' : 'accepted',
            reason: refused ? 'round-closed' : undefined,
            message: refused ? 'presente não pontuou: round-closed' : `presente ${i}`,
            points: refused ? 0 : 1,
          });
        }
      },
      [from, count],
    );
  const expected = () =>
    page.evaluate(async () => {
      const { detailText, shownEntries } = await import('/js/panelRegistro.mjs');
      return shownEntries(window.__stageLog.entries(), { mode: 'all', level: 'all', sessionId: 'all' }).map(detailText);
    });
  const painted = (top) => page.waitForFunction((text) => document.querySelector('#log-list li .log-message')?.textContent === text, top);
  await burst(0, 100);
  const first = await expected();
  await painted(first[0]);
  assert.equal(first.at(-1), 'presente não pontuou: round-closed × 25 · sessão s-1');
  // The summary's row is on screen when its count grows again.
  await burst(100, 200);
  const second = await expected();
  await painted(second[0]);
  assert.equal(second.length, 226);
  assert.deepEqual(
    (await rows(page)).map((row) => row[4]),
    second,
  );
  assert.equal(second.at(-1), 'presente não pontuou: round-closed × 75 · sessão s-1');
  assert.deepEqual(page.errors, []);
  await page.close();
});
