import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { defaultConfig, serializeConfig } from '../../web/js/configSchema.mjs';
import { fakeHostScript } from '../helpers/fakeHostBridge.mjs';
import { hostCalls, openPanel } from '../helpers/panelPage.mjs';

// What the tests drive and read over the in-memory host: the agent's lines, the panel's saves and
// requests, and the log entries and snapshots the stage publishes.
function installTestHooks() {
  const host = window.__host;
  const published = (event) => host.emitted.filter(([name]) => name === event).map(([, payload]) => payload);
  window.__hostTest = {
    entries: () => published('log:entry'),
    snapshots: () => published('log:snapshot'),
    agent: (line) => host.broadcast('live:event', line),
    save: (text) => host.bridge('panel').invoke('config_save', { contents: text }),
    request: () => host.broadcast('log:request', null),
  };
}

const PICTURE = '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#f0c"/></svg>';

function configText(change = (c) => c) {
  return serializeConfig(change(defaultConfig()));
}

const stateLine = (state, extra = {}) => JSON.stringify({ type: 'state', state, account: 'conta.teste', ...extra });
const giftLine = (gift) =>
  JSON.stringify({
    type: 'gift',
    giftId: null,
    repeatEnd: false,
    viewerId: null,
    account: 'conta.teste',
    sessionId: 's-1',
    roomId: '740',
    timestamp: null,
    ...gift,
  });

describe('stage application with the desktop host', () => {
  let browser;
  before(async () => {
    browser = await openBrowser();
    await browser.context.clock.install();
  });
  after(async () => browser?.close());

  async function openStage({ config = null, panelFails = false } = {}) {
    const page = await browser.newPage(null);
    const failures = panelFails ? { panel_open: 'janela panel não configurada' } : {};
    await page.addInitScript(fakeHostScript({ text: config, dataDir: '/dados/voxa-plena', failures }));
    await page.addInitScript(installTestHooks);
    await page.route('**/__asset__/**', (route) => route.fulfill({ contentType: 'image/svg+xml', body: PICTURE }));
    await page.goto(`${browser.baseUrl}/desktop.html`);
    await page.waitForFunction(() => window.__hostTest.entries().some((e) => e.kind === 'round'));
    return page;
  }

  const entries = (page) => page.evaluate(() => window.__hostTest.entries());
  const agent = (page, line) => page.evaluate((l) => window.__hostTest.agent(l), line);
  const text = (page, id) => page.locator(`#${id}`).textContent();

  async function goLive(page, sessionId = 's-1', roomId = '740') {
    await agent(page, stateLine('validating'));
    await agent(page, stateLine('connecting', { attempt: 1 }));
    await agent(page, stateLine('connected', { sessionId, roomId }));
    await page.waitForFunction(() => document.getElementById('live-pill').textContent === 'Ao vivo');
  }

  test('the first key 3 queues Rosa with 3 units on the rose side and logs viewer @teste1 and key-1', async () => {
    const page = await openStage();
    await page.keyboard.press('3');
    await page.waitForFunction(() => window.__hostTest.entries().some((e) => e.kind === 'gift'));
    const [round, gift] = await entries(page);
    assert.deepEqual([round.kind, round.test, round.message], ['round', true, 'rodada começou (07:00)']);
    assert.deepEqual(
      { ...gift, seq: 0, at: 0 },
      {
        seq: 0,
        at: 0,
        kind: 'gift',
        level: 'info',
        test: true,
        sessionId: '',
        roundStartedAt: round.roundStartedAt,
        message: 'presente aceito',
        status: 'accepted',
        points: 3,
        units: 3,
        viewer: '@teste1',
        eventId: 'key-1',
        voxa: 'right',
      },
    );
    await page.clock.fastForward(2000);
    await page.waitForFunction(() => document.getElementById('total-points').textContent === '3');
    // Test entries reach the session's ledger too, so an export holds every one of them.
    await page.clock.fastForward(500);
    await page.waitForFunction(() => window.__host.state.ledger.length === 2);
    assert.deepEqual(
      (await page.evaluate(() => window.__host.state.ledger)).map((e) => [e.kind, e.test, e.eventId ?? e.status]),
      [
        ['round', true, 'started'],
        ['gift', true, 'key-1'],
      ],
    );
    assert.deepEqual(
      page.errors.filter((e) => !e.includes('404')),
      [],
    );
    await page.close();
  });

  test('test buttons send their gifts like the keys', async () => {
    const page = await openStage();
    for (const gift of ['white', 'rose', 'combo', 'combo-white']) await page.click(`[data-gift="${gift}"]`);
    const gifts = (await entries(page)).filter((e) => e.kind === 'gift');
    assert.deepEqual(
      gifts.map((e) => [e.eventId, e.viewer, e.units, e.voxa, e.points]),
      [
        ['key-1', '@teste1', 1, 'left', 1],
        ['key-2', '@teste2', 1, 'right', 1],
        ['key-3', '@teste3', 3, 'right', 3],
        ['key-4', '@teste4', 3, 'left', 3],
      ],
    );
    await page.close();
  });

  test('held keys and keys with Cmd, Ctrl or Alt send nothing', async () => {
    const page = await openStage();
    await page.keyboard.down('3');
    await page.keyboard.down('3');
    await page.keyboard.down('3');
    await page.keyboard.up('3');
    for (const chord of ['Control+1', 'Meta+1', 'Alt+1', 'Control+r']) await page.keyboard.press(chord);
    await page.keyboard.press('5');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    const gifts = (await entries(page)).filter((e) => e.kind === 'gift');
    assert.deepEqual(
      gifts.map((e) => e.eventId),
      ['key-1'],
    );
    assert.equal((await entries(page)).filter((e) => e.kind === 'round').length, 1);
    await page.close();
  });

  test('R restarts a running round at zero, logging the end of the old round with its score and the new start', async () => {
    const page = await openStage();
    await page.keyboard.press('2');
    await page.clock.fastForward(3000);
    await page.waitForFunction(() => document.getElementById('total-points').textContent === '1');
    await page.clock.fastForward(30000);
    await page.keyboard.press('R');
    await page.waitForFunction(() => document.getElementById('clock').textContent === '07:00');
    assert.equal(await text(page, 'total-points'), '0');
    const rounds = (await entries(page)).filter((e) => e.kind === 'round');
    assert.deepEqual(
      rounds.map((e) => [e.round, e.message]),
      [
        [1, 'rodada começou (07:00)'],
        [1, 'rodada encerrada: 0 × 1 · substituída por nova rodada'],
        [2, 'rodada começou (07:00)'],
      ],
    );
    assert.equal(rounds[1].roundStartedAt, rounds[0].roundStartedAt);
    assert.notEqual(rounds[2].roundStartedAt, rounds[0].roundStartedAt);
    await page.close();
  });

  test('a round replaced mid-way reaches the ledger, and the panel exports it as two headed groups', async () => {
    const stage = await openStage();
    await stage.keyboard.press('3');
    await stage.clock.fastForward(3000);
    await stage.waitForFunction(() => document.getElementById('total-points').textContent === '3');
    await stage.clock.fastForward(30000);
    await stage.keyboard.press('R');
    await stage.waitForFunction(() => document.getElementById('clock').textContent === '07:00');
    await stage.keyboard.press('2');
    await stage.clock.fastForward(1000);
    await stage.waitForFunction(() => window.__host.state.ledger.filter((e) => e.kind === 'gift').length === 2);
    const ledger = await stage.evaluate(() => window.__host.state.ledger);
    await stage.close();

    // A panel opened after the stage closed has nothing in memory: the export is the ledger alone.
    const panel = await openPanel(browser);
    await panel.evaluate((entries) => window.__host.state.ledger.push(...entries), ledger);
    await panel.click('[data-tab="registro"]');
    await panel.click('#log-export');
    await panel.waitForFunction(() => document.getElementById('storage-status').textContent.startsWith('registro salvo em'));
    const [call] = await hostCalls(panel, 'export_save');
    const lines = call.args.contents.split('\n');
    const hhmmss = (at) => new Date(at).toTimeString().slice(0, 8);
    const [first, , second] = ledger.filter((e) => e.kind === 'round');
    assert.deepEqual(
      lines.filter((line) => line.startsWith('Rodada')),
      [
        `Rodada 1 · teste · ${hhmmss(first.at)}–${hhmmss(second.at)} · 0 × 3 · substituída por nova rodada`,
        `Rodada 2 · teste · ${hhmmss(second.at)}–… · em andamento`,
      ],
    );
    const group = (n) => {
      const from = lines.findIndex((line) => line.startsWith(`Rodada ${n} `));
      const to = lines.findIndex((line, i) => i > from && line === '');
      return lines.slice(from + 1, to === -1 ? -1 : to);
    };
    assert.deepEqual(
      group(1).map((line) => / (round|gift) +(\S+)/.exec(line)?.slice(1)),
      [
        ['round', 'started'],
        ['gift', 'accepted'],
        ['round', 'ended'],
      ],
    );
    assert.match(group(2).at(-1), /gift {7}accepted presente aceito \(points=1, .*eventId=key-2, voxa=right\)/);
    assert.deepEqual(panel.errors, []);
    await panel.close();
  });

  test('while the connection is connecting a key shows the paused notice and logs nothing', async () => {
    const page = await openStage({ config: configText((c) => ({ ...c, stage: { cleanCapture: false, scale: 1 } })) });
    await agent(page, stateLine('connecting', { attempt: 2 }));
    await page.waitForFunction(() => document.getElementById('mode-pill').textContent === 'Modo live');
    const before = (await entries(page)).length;
    await page.keyboard.press('1');
    await page.click('[data-gift="rose"]');
    const notice = page.locator('#config-notice');
    assert.equal(await notice.isVisible(), true);
    assert.equal(
      await notice.textContent(),
      'Presentes simulados pausados: a rodada atual é de live. Desconecte no painel para voltar ao modo teste.',
    );
    assert.equal((await entries(page)).length, before);
    await page.close();
  });

  test('in a clean capture the paused notice stays off the stage and reaches the panel with the round state', async () => {
    const page = await openStage();
    await agent(page, stateLine('connecting', { attempt: 2 }));
    await page.waitForFunction(() => document.body.classList.contains('clean-capture'));
    await page.keyboard.press('1');
    await page.waitForFunction(() => window.__host.emitted.some(([name, s]) => name === 'round:state' && s.notice !== ''));
    assert.equal(await page.locator('#config-notice').isVisible(), false);
    assert.equal(
      (await mirrored(page)).at(-1).notice,
      'Presentes simulados pausados: a rodada atual é de live. Desconecte no painel para voltar ao modo teste.',
    );
    await page.close();
  });

  test('agent state lines move the pills, log each connection change and start a live round once connected', async () => {
    const page = await openStage();
    await agent(page, stateLine('validating'));
    await page.waitForFunction(() => document.getElementById('live-pill').textContent === 'Conferindo @');
    assert.equal(await page.locator('#live-pill').getAttribute('class'), 'pill live pending');
    assert.equal(await page.locator('#live-pill').getAttribute('title'), 'Conferindo @ · @conta.teste');
    assert.equal(await page.locator('#mode-pill').getAttribute('class'), 'pill live-on');
    await goLive(page, 's-9', '741');
    assert.equal(await page.locator('#live-pill').getAttribute('class'), 'pill live on');
    // Connecting ends the boot test round at once, with no veil, and the live round starts.
    await page.waitForFunction(() => window.__hostTest.entries().filter((e) => e.kind === 'round').length === 3);
    assert.equal(await text(page, 'mode-note'), 'Rodada de live');
    const log = await entries(page);
    const rounds = log.filter((e) => e.kind === 'round');
    assert.deepEqual(
      rounds.map((e) => [e.test, e.sessionId, e.message]),
      [
        [true, '', 'rodada começou (07:00)'],
        [true, '', 'rodada encerrada: 0 × 0 · sem votos · encerrada para a rodada de live'],
        [false, 's-9', 'rodada começou (07:00)'],
      ],
    );
    const connection = log.filter((e) => e.kind === 'connection');
    assert.deepEqual(
      connection.map((e) => [e.level, e.test, e.sessionId, e.roomId ?? '', e.message]),
      [
        ['info', false, '', '', 'Conferindo @ · @conta.teste'],
        ['info', false, '', '', 'Conectando · @conta.teste · tentativa 1'],
        ['info', false, 's-9', '741', 'Ao vivo · @conta.teste'],
      ],
    );
    await page.close();
  });

  test('a state the agent repeats while retrying is logged once, and its notes and catalogues are logged as what they are', async () => {
    const page = await openStage();
    const note = 'falha ao conferir o @ de @conta.teste (sem-rede): Failed to retrieve live status from all sources.';
    const lines = [
      stateLine('validating'),
      stateLine('waiting-live', { retryInMs: 30000 }),
      stateLine('waiting-live', { retryInMs: 30000 }),
      stateLine('waiting-live', { retryInMs: 30000 }),
      JSON.stringify({ type: 'log', message: note }),
      stateLine('validating', { message: 'sem internet: confira a conexão deste computador', retryInMs: 2000 }),
      JSON.stringify({ type: 'log', message: note }),
      stateLine('validating', { message: 'sem internet: confira a conexão deste computador', retryInMs: 2000 }),
      JSON.stringify({
        type: 'catalog',
        gifts: [
          { giftId: '1', name: 'Rosa' },
          { giftId: '2', name: 'Leão' },
        ],
        collectedAt: 1,
      }),
    ];
    for (const line of lines) await agent(page, line);
    await page.waitForFunction(() => window.__hostTest.entries().some((e) => e.message.startsWith('catálogo')));
    const connection = (await entries(page)).filter((e) => e.kind === 'connection').map((e) => e.message);
    assert.deepEqual(connection, [
      'Conferindo @ · @conta.teste',
      'Aguardando live · @conta.teste · nova tentativa em 30s',
      `agente: ${note}`,
      'Conferindo @ · @conta.teste · sem internet: confira a conexão deste computador · nova tentativa em 2s',
      `agente: ${note}`,
      'Conferindo @ · @conta.teste · sem internet: confira a conexão deste computador · nova tentativa em 2s',
      'catálogo recebido: 2 presentes',
    ]);
    await page.close();
  });

  test('live gift lines score in a live round and every refusal is logged with its reason', async () => {
    const page = await openStage();
    await goLive(page);
    // Connected, the new-round key replaces the boot test round with a live round at once.
    await page.keyboard.press('R');
    const lines = [
      giftLine({ id: 'm-1', name: 'Rosa', units: 2, viewer: 'fulano', giftId: '5655' }),
      giftLine({ id: 'm-1', name: 'Rosa', units: 2, viewer: 'fulano', giftId: '5655' }),
      giftLine({ id: 'm-2', name: 'Rosa branca', units: 1, viewer: '' }),
      giftLine({ id: 'm-3', name: 'Rosa', units: 1, sessionId: 's-2' }),
      giftLine({ id: 'm-4', name: 'Leão', units: 1 }),
      giftLine({ id: 7, name: 'Rosa', units: 1 }),
      giftLine({ id: 'm-5', name: 'Rosa', units: 0 }),
      '{ isto não é json',
    ];
    for (const line of lines) await agent(page, line);
    await page.waitForFunction(() => window.__hostTest.entries().length >= 12);
    const log = (await entries(page)).slice(-8);
    assert.deepEqual(
      log.map((e) => [e.kind, e.level, e.test, e.status ?? null, e.reason ?? null, e.points ?? null, e.eventId ?? null, e.voxa ?? null]),
      [
        ['gift', 'info', false, 'accepted', null, 2, 'm-1', 'right'],
        ['gift', 'warn', false, 'duplicate', 'duplicate', 0, 'm-1', null],
        ['gift', 'info', false, 'accepted', null, 1, 'm-2', 'left'],
        ['gift', 'warn', false, 'ignored', 'session-mismatch', 0, 'm-3', null],
        ['gift', 'warn', false, 'ignored', 'unknown-gift', 0, 'm-4', null],
        ['gift', 'warn', false, 'ignored', 'missing-id', 0, 7, null],
        ['gift', 'warn', false, 'ignored', 'invalid-units', 0, 'm-5', null],
        ['error', 'error', false, null, 'json-invalido', null, null, null],
      ],
    );
    // The operator reads why in Portuguese; the code stays in `reason` for the export.
    assert.deepEqual(
      log.slice(0, 7).map((e) => e.message),
      [
        'presente aceito',
        'presente não pontuou: presente repetido',
        'presente aceito',
        'presente não pontuou: de outra conexão da live',
        'presente não pontuou: presente sem regra',
        'presente não pontuou: presente sem identificação',
        'presente não pontuou: quantidade inválida',
      ],
    );
    assert.equal(log[2].viewer, '@anon');
    assert.equal(log[3].sessionId, 's-2');
    assert.equal(await page.locator('#live-pill').textContent(), 'Erro na conexão');
    assert.equal(await page.locator('#live-pill').getAttribute('class'), 'pill live error');
    // The live round still running stays live, whatever the connection says.
    assert.equal(await text(page, 'mode-pill'), 'Modo live');
    await page.close();
  });

  test('a saved configuration shows a new picture at once and a new vote number only from the next round', async () => {
    const page = await openStage();
    const saved = configText((c) => {
      c.urns.left.imagePath = 'bandeira.png';
      c.urns.left.sequence = '77';
      c.urns.left.label = 'Sim';
      return c;
    });
    await page.evaluate((t) => window.__hostTest.save(t), saved);
    const emblem = page.locator('#board-left img.voxa-emblem');
    await emblem.waitFor();
    assert.equal(await emblem.getAttribute('src'), `${browser.baseUrl}/__asset__/dados/voxa-plena/assets/bandeira.png`);
    assert.match(await text(page, 'board-left'), /22/);
    assert.doesNotMatch(await text(page, 'board-left'), /77/);
    await page.keyboard.press('r');
    await page.waitForFunction(() => /77/.test(document.getElementById('board-left').textContent));
    // Removing the picture clears it at once.
    await page.evaluate((t) => window.__hostTest.save(t), configText());
    await page.waitForFunction(() => !document.querySelector('#board-left img.voxa-emblem'));
    await page.close();
  });

  const noticeCases = [
    { name: 'a readable configuration hides the notice', config: configText(), want: null },
    {
      name: 'an unreadable configuration falls back to the defaults with a notice',
      config: '{ quebrado',
      want: /^Configuração ilegível: recuperada dos padrões\. arquivo de configuração ilegível/,
    },
    {
      name: 'a repaired configuration names the first repair',
      config: configText((c) => ({ ...c, round: { ...c.round, durationMs: 5 } })),
      want: /^Configuração ajustada: esperado inteiro entre 60000 e 3600000; recebido 5$/,
    },
  ];
  for (const { name, config, want } of noticeCases) {
    test(name, async () => {
      const page = await openStage({ config });
      const notice = page.locator('#config-notice');
      if (want === null) assert.equal(await notice.isVisible(), false);
      else assert.match(await notice.textContent(), want);
      await page.close();
    });
  }

  const panelCases = [
    { panelFails: false, notice: null },
    { panelFails: true, notice: 'Falha ao abrir o painel: janela panel não configurada' },
  ];
  for (const { panelFails, notice } of panelCases) {
    test(`the panel button asks the host to open the panel${panelFails ? ' and shows its refusal' : ''}`, async () => {
      const page = await openStage({ panelFails });
      await page.click('#open-panel');
      await page.waitForFunction(() => window.__host.calls.some((c) => c.command === 'panel_open'));
      const calls = await page.evaluate(() => window.__host.calls.filter((c) => c.command === 'panel_open'));
      assert.equal(calls.length, 1);
      if (notice) await page.waitForFunction((t) => document.getElementById('config-notice').textContent === t, notice);
      else assert.equal(await page.locator('#config-notice').isVisible(), false);
      await page.close();
    });
  }

  test('after a mixed storm the reconciliation in the log snapshot matches the scoreboard', async () => {
    const page = await openStage();
    await goLive(page);
    // Connected, the new-round key replaces the boot test round with a live round at once.
    await page.keyboard.press('R');
    const lines = [];
    for (let i = 0; i < 60; i += 1) {
      const name = ['Rosa', 'Rosa branca', 'Leão'][i % 3];
      lines.push(giftLine({ id: `s-${i % 25}`, name, units: 1 + (i % 4), viewer: `v${i}` }));
      if (i % 7 === 0) lines.push(giftLine({ id: `x-${i}`, name: 'Rosa', units: 2, sessionId: 'outra' }));
    }
    await page.evaluate((all) => {
      for (const l of all) window.__hostTest.agent(l);
    }, lines);
    await page.waitForFunction((n) => window.__hostTest.entries().filter((e) => e.kind === 'gift').length === n, lines.length);
    // Let every queued vote reach the board before comparing.
    await page.clock.fastForward(60000);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.clock.fastForward(1000);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const before = await page.evaluate(() => window.__hostTest.snapshots().length);
    await page.evaluate(() => window.__hostTest.request());
    await page.waitForFunction((n) => window.__hostTest.snapshots().length === n + 1, before);
    const snapshot = await page.evaluate(() => window.__hostTest.snapshots().at(-1));
    const shown = Number(await text(page, 'total-points'));
    const log = await entries(page);
    const accepted = log.filter((e) => e.kind === 'gift' && (e.status === 'accepted' || e.status === 'grouped'));
    assert.ok(
      accepted.some((e) => e.status === 'grouped'),
      'the storm folds votes',
    );
    assert.ok(log.some((e) => e.status === 'duplicate') && log.some((e) => e.reason === 'session-mismatch'));
    // A refusal summary comes back under the same seq each time its count grows.
    assert.equal(snapshot.entries.length, new Set(log.map((e) => e.seq)).size);
    assert.deepEqual(snapshot.reconcile, {
      points: accepted.reduce((sum, e) => sum + e.points, 0),
      units: accepted.reduce((sum, e) => sum + e.units, 0),
      total: shown,
      queued: 0,
      matches: true,
      gifts: accepted.length,
    });
    // The host's ledger got every gift one by one, in order, and no summary of repeated refusals.
    const ledger = await page.evaluate(() => window.__host.state.ledger);
    assert.deepEqual(
      ledger.filter((e) => e.kind === 'gift').map((e) => e.eventId),
      lines.map((line) => JSON.parse(line).id),
    );
    assert.deepEqual(
      ledger.filter((e) => / × \d+$/.test(e.message)),
      [],
    );
    assert.ok(ledger.some((e) => e.kind === 'connection') && ledger.some((e) => e.kind === 'round' && !e.test));
    await page.close();
  });

  const roundCommand = (page, action) => page.evaluate((a) => window.__host.broadcast('round:command', { action: a }), action);
  const mirrored = (page) =>
    page.evaluate(() => window.__host.emitted.filter(([name]) => name === 'round:state').map(([, state]) => state));
  const shown = (page, selector) => page.locator(selector).isVisible();

  test("the panel's round commands reach the stage: end settles and shows the winner, new starts afresh; the score is mirrored", async () => {
    const page = await openStage();
    await page.keyboard.press('3');
    await page.waitForFunction(() =>
      window.__host.emitted.some(([name, s]) => name === 'round:state' && s.atStake === false && s.right.points === 3),
    );
    await roundCommand(page, 'end');
    await page.waitForFunction(() => !document.getElementById('winner-veil').classList.contains('hidden'));
    assert.equal(await text(page, 'winner-title'), '13 venceu');
    const finished = (await mirrored(page)).at(-1);
    assert.deepEqual(
      {
        status: finished.status,
        mode: finished.mode,
        score: [finished.left.points, finished.right.points],
        numbers: [finished.left.sequence, finished.right.sequence],
      },
      { status: 'finished', mode: 'test', score: [0, 3], numbers: ['22', '13'] },
    );
    await roundCommand(page, 'new');
    await page.waitForFunction(() => document.getElementById('winner-veil').classList.contains('hidden'));
    assert.equal(await text(page, 'total-points'), '0');
    // Ended by hand, then a new round: each boundary is logged once, the end with its result.
    assert.deepEqual(
      (await entries(page)).filter((e) => e.kind === 'round').map((e) => [e.status, e.round, e.message]),
      [
        ['started', 1, 'rodada começou (07:00)'],
        ['ended', 1, 'rodada encerrada: 0 × 3 · 13 venceu · encerrada pelo operador'],
        ['started', 2, 'rodada começou (07:00)'],
      ],
    );
    await page.close();
  });

  test('R during a live round with points starts a new one only on a second press within 3 s; the first shows a note', async () => {
    const page = await openStage({ config: configText((c) => ({ ...c, stage: { cleanCapture: false, scale: 1 } })) });
    await goLive(page);
    await agent(page, giftLine({ id: 'm-9', name: 'Rosa', units: 2, viewer: 'ana' }));
    await page.waitForFunction(() => document.getElementById('total-points').textContent === '2', null, { timeout: 10000 });
    await page.keyboard.press('r');
    assert.equal(await shown(page, '#restart-note'), true);
    assert.equal(await text(page, 'restart-note'), 'Rodada de live com pontos: pressione R de novo em 3 s para começar outra.');
    assert.equal(await text(page, 'total-points'), '2', 'one press keeps the live score');
    await page.keyboard.press('r');
    await page.waitForFunction(() => document.getElementById('total-points').textContent === '0');
    assert.equal(await shown(page, '#restart-note'), false);
    // The live round thrown away ends in the log with the score it had; the new one starts.
    const live = (await entries(page)).filter((e) => e.kind === 'round' && !e.test);
    assert.deepEqual(
      live.map((e) => [e.status, e.sessionId, e.message]),
      [
        ['started', 's-1', 'rodada começou (07:00)'],
        ['ended', 's-1', 'rodada encerrada: 0 × 2 · substituída por nova rodada'],
        ['started', 's-1', 'rodada começou (07:00)'],
      ],
    );
    await page.close();
  });

  test('in a clean capture the second-press note stays off the stage and reaches the panel instead', async () => {
    const page = await openStage();
    await goLive(page);
    await agent(page, giftLine({ id: 'm-9', name: 'Rosa', units: 2, viewer: 'ana' }));
    await page.waitForFunction(() => document.getElementById('total-points').textContent === '2', null, { timeout: 10000 });
    await page.keyboard.press('r');
    const note = 'Rodada de live com pontos: pressione R de novo em 3 s para começar outra.';
    await page.waitForFunction((t) => window.__host.emitted.some(([name, s]) => name === 'round:state' && s.notice === t), note);
    assert.equal(await shown(page, '#restart-note'), false);
    assert.equal(await text(page, 'total-points'), '2');
    await page.close();
  });

  test("clean capture keeps the operator's controls off the stage in live mode only, and the stage asks the host for its size", async () => {
    const page = await openStage({ config: configText((c) => ({ ...c, stage: { cleanCapture: true, scale: 2.5 } })) });
    const operatorOnly = ['.test-controls', '#hint', '#open-panel'];
    const visible = async () => Promise.all(operatorOnly.map((selector) => shown(page, selector)));
    assert.deepEqual(await visible(), [true, true, true], 'test mode keeps them');
    const sized = await page.evaluate(() => window.__host.calls.filter((c) => c.command === 'stage_resize').map((c) => c.args));
    assert.deepEqual(sized, [{ scale: 2.5 }]);
    await goLive(page);
    assert.deepEqual(await visible(), [false, false, false], 'live mode hides them');
    await page.evaluate(
      (t) => window.__hostTest.save(t),
      configText((c) => ({ ...c, stage: { cleanCapture: false, scale: 2.5 } })),
    );
    await page.waitForFunction(() => !document.body.classList.contains('clean-capture'));
    assert.deepEqual(await visible(), [true, true, true], 'switched off, they come back');
    await page.close();
  });
});

describe('stage application as the browser demonstration', () => {
  let browser;
  before(async () => {
    browser = await openBrowser();
  });
  after(async () => browser?.close());

  test('without the host the pill explains the demonstration and Painel opens the panel page', async () => {
    const page = await browser.newPage('/desktop.html');
    await page.waitForFunction(() => document.getElementById('clock').textContent !== '07:00' || document.querySelector('#voxa-left *'));
    assert.equal(await page.locator('#live-pill').getAttribute('title'), 'A demonstração web não conecta uma conta real');
    const [popup] = await Promise.all([browser.context.waitForEvent('page'), page.click('#open-panel')]);
    await popup.waitForLoadState('domcontentloaded');
    assert.equal(new URL(popup.url()).pathname, '/panel.html');
    assert.equal(await popup.evaluate(() => window.opener), null);
    await page.keyboard.press('2');
    await page.waitForFunction(() => document.getElementById('total-points').textContent === '1', null, { timeout: 5000 });
    await popup.close();
    await page.close();
  });
});
