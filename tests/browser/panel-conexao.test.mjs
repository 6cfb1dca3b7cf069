import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { failCommand, hostCalls, openPanel, storedConfig, text } from '../helpers/panelPage.mjs';
import { defaultConfig } from '../../web/js/configSchema.mjs';
import { TEST_GIFTS, testGiftAction } from '../../web/js/testGiftAction.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

async function openConnection(options) {
  const page = await openPanel(browser, options);
  await page.click('[data-tab="conexao"]');
  return page;
}

async function lineBecomes(page, expected) {
  await page.waitForFunction((t) => document.getElementById('live-status').textContent === t, expected);
}

async function view(page) {
  return page.evaluate(() => {
    const line = document.getElementById('live-status');
    return {
      text: line.textContent,
      tone: line.classList.contains('error') ? 'error' : line.classList.contains('ok') ? 'ok' : null,
      connect: !document.getElementById('live-connect').disabled,
      cancel: !document.getElementById('live-cancel').disabled,
      disconnect: !document.getElementById('live-disconnect').disabled,
    };
  });
}

const sentLines = async (page) => (await hostCalls(page, 'live_agent_send')).map((call) => call.args.command);
const pushAgentLine = (page, event) => page.evaluate((line) => window.__VOXA_HOST__.emit('live:event', line), JSON.stringify(event));

async function connect(page, handle) {
  await page.fill('#live-account', handle);
  await page.click('#live-connect');
  await page.waitForFunction(() => window.__host.calls.some((c) => c.command === 'live_agent_send'));
}

test('in the browser demonstration the three buttons are off and the note explains why', async () => {
  const page = await openConnection({ mode: 'browser' });
  assert.deepEqual(await view(page), {
    text: 'Sem live · a demonstração web nunca conecta uma conta real',
    tone: null,
    connect: false,
    cancel: false,
    disconnect: false,
  });
  assert.equal(await page.isVisible('#live-unavailable'), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('in the desktop app the field shows the stored account and all three buttons start enabled', async () => {
  const page = await openConnection({ mode: 'desktop', config: JSON.stringify({ ...defaultConfig(), account: 'conta.teste' }) });
  assert.equal(await page.inputValue('#live-account'), '@conta.teste');
  assert.deepEqual(await view(page), { text: 'Sem live', tone: null, connect: true, cancel: true, disconnect: true });
  assert.equal(await page.isHidden('#live-unavailable'), true);
  await page.close();
});

test('connecting with @@Conta.Teste and a space sends the bare handle and stores it', async () => {
  const page = await openConnection({ mode: 'desktop' });
  await connect(page, '@@Conta.Teste ');
  assert.deepEqual(await sentLines(page), ['{"type":"connect","account":"Conta.Teste"}']);
  assert.equal((await hostCalls(page, 'live_agent_start')).length, 1);
  assert.equal((await view(page)).text, 'Conferindo @ · @Conta.Teste');
  await page.waitForFunction(() => window.__host.config !== null);
  assert.equal((await storedConfig(page)).account, 'Conta.Teste');
  await page.close();
});

const refusedHandles = [
  ['an empty field', '', 'Erro na conexão · @ obrigatório para conectar; recebido vazio. — Informe o @ da live e tente de novo'],
  [
    'a handle with a space',
    'conta nova',
    'Erro na conexão · @ esperado com letras, números, ponto ou sublinhado (sem espaço); recebido "conta nova" — Informe o @ da live e tente de novo',
  ],
];

for (const [name, handle, expected] of refusedHandles) {
  test(`connecting with ${name} shows the refusal in red and sends nothing`, async () => {
    const page = await openConnection({ mode: 'desktop' });
    await page.fill('#live-account', handle);
    await page.click('#live-connect');
    await lineBecomes(page, expected);
    assert.equal((await view(page)).tone, 'error');
    assert.deepEqual(await hostCalls(page, 'live_agent_send'), []);
    assert.equal(await storedConfig(page), null);
    await page.close();
  });
}

test('the line and the buttons follow every state the agent reports', async () => {
  const page = await openConnection({ mode: 'desktop' });
  await connect(page, 'conta.teste');
  const course = [
    [
      { type: 'state', state: 'waiting-live', account: 'conta.teste', retryInMs: 30000 },
      { text: 'Aguardando live · @conta.teste · nova tentativa em 30s', tone: null, cancel: true, disconnect: true },
    ],
    [
      { type: 'state', state: 'connecting', attempt: 3 },
      { text: 'Conectando · @conta.teste · tentativa 3', tone: null, cancel: true, disconnect: true },
    ],
    [
      { type: 'state', state: 'connected', sessionId: 's-1', roomId: '77' },
      { text: 'Ao vivo · @conta.teste', tone: 'ok', cancel: false, disconnect: true },
    ],
    [
      { type: 'error', code: 'sala-fechada', message: 'a sala fechou; cookie=abc123', action: 'Conecte de novo' },
      {
        text: 'Erro na conexão · @conta.teste · a sala fechou; cookie=[redigido] — Conecte de novo',
        tone: 'error',
        cancel: false,
        disconnect: true,
      },
    ],
    [
      { type: 'state', state: 'disconnected' },
      { text: 'Sem live · @conta.teste', tone: null, cancel: false, disconnect: false },
    ],
  ];
  for (const [event, expected] of course) {
    await pushAgentLine(page, event);
    await lineBecomes(page, expected.text);
    assert.deepEqual(await view(page), { ...expected, connect: true }, event.state ?? event.type);
  }
  await page.close();
});

test('cancelling while waiting for the live tells the agent to disconnect and shows Sem live at once', async () => {
  const page = await openConnection({ mode: 'desktop' });
  await connect(page, 'conta.teste');
  await pushAgentLine(page, { type: 'state', state: 'waiting-live', retryInMs: 5000 });
  await lineBecomes(page, 'Aguardando live · @conta.teste · nova tentativa em 5s');
  await page.click('#live-cancel');
  await lineBecomes(page, 'Sem live');
  assert.deepEqual(await view(page), { text: 'Sem live', tone: null, connect: true, cancel: false, disconnect: false });
  assert.deepEqual(await sentLines(page), ['{"type":"connect","account":"conta.teste"}', '{"type":"disconnect"}']);
  await page.close();
});

test('the wait before the next try counts down each second and disappears when it is over', async () => {
  const page = await openConnection({ mode: 'desktop' });
  await page.clock.install();
  await connect(page, 'conta.teste');
  await pushAgentLine(page, { type: 'state', state: 'validating', account: 'conta.teste', message: 'sem internet', retryInMs: 5000 });
  const course = [
    [0, 'Conferindo @ · @conta.teste · sem internet · nova tentativa em 5s'],
    [1000, 'Conferindo @ · @conta.teste · sem internet · nova tentativa em 4s'],
    [2500, 'Conferindo @ · @conta.teste · sem internet · nova tentativa em 2s'],
    [1000, 'Conferindo @ · @conta.teste · sem internet · nova tentativa em 1s'],
    [1000, 'Conferindo @ · @conta.teste · sem internet'],
  ];
  for (const [elapsed, line] of course) {
    await page.clock.runFor(elapsed);
    await lineBecomes(page, line);
  }
  await page.close();
});

test('an agent that cannot start shows the cause and points at the Node.js install', async () => {
  const page = await openConnection({ mode: 'desktop' });
  await failCommand(page, 'live_agent_start', 'Node 22 não encontrado no PATH');
  await page.fill('#live-account', 'conta.teste');
  await page.click('#live-connect');
  await lineBecomes(
    page,
    'Erro na conexão · @conta.teste · não foi possível falar com o agente da live: Node 22 não encontrado no PATH' +
      ' — O app aberto pelo Finder não acha o Node 22. Atualize o app ou rode npm run dev no projeto.',
  );
  assert.equal(await storedConfig(page), null, 'a handle the agent never took is not stored');
  await page.close();
});

test('an agent log line shows in the storage pill without credentials', async () => {
  const page = await openConnection({ mode: 'desktop' });
  await connect(page, 'conta.teste');
  await pushAgentLine(page, { type: 'log', message: 'sinal   pedido\ncom sessionid=xyz789' });
  await page.waitForFunction(() => document.getElementById('storage-status').textContent.startsWith('ponte:'));
  assert.equal(await text(page, '#storage-status'), 'ponte: sinal pedido com sessionid=[redigido]');
  await page.close();
});

test('a change made elsewhere refills the field, but not while the operator is typing in it', async () => {
  const page = await openConnection({ mode: 'desktop' });
  const announce = (account) =>
    page.evaluate((contents) => window.__VOXA_HOST__.emit('config:changed', contents), JSON.stringify({ ...defaultConfig(), account }));
  await page.fill('#live-account', '@dig');
  await announce('outra.conta');
  await page.waitForFunction(() => document.getElementById('account').value === 'outra.conta');
  assert.equal(await page.inputValue('#live-account'), '@dig');

  await page.click('[data-tab="geral"]');
  await announce('terceira');
  await page.waitForFunction(() => document.getElementById('live-account').value === '@terceira');
  await page.close();
});

test('launched with a handle, the field is filled and the operator is asked to connect; nothing is sent', async () => {
  const page = await openConnection({ mode: 'desktop', startup: 'conta.teste' });
  await lineBecomes(page, 'aberto com @conta.teste · confira e clique em Conectar');
  assert.equal(await page.inputValue('#live-account'), '@conta.teste');
  assert.deepEqual(await hostCalls(page, 'live_agent_start'), []);
  assert.deepEqual(await hostCalls(page, 'live_agent_send'), []);
  await page.close();
});

test('the General tab reads the session state for its update check', async () => {
  const page = await openConnection({ mode: 'desktop' });
  await connect(page, 'conta.teste');
  await pushAgentLine(page, { type: 'state', state: 'connected' });
  await lineBecomes(page, 'Ao vivo · @conta.teste');
  await page.click('[data-tab="geral"]');
  await page.click('#updates-check');
  assert.equal(await text(page, '#updates-status'), 'adiada: live conectada: atualização adiada até desconectar');
  await page.close();
});

test('the help names every key the stage answers in test mode, each with what it sends', async () => {
  const page = await openConnection({ mode: 'browser' });
  const help = await page.evaluate(() => {
    const note = [...document.querySelectorAll('[data-panel="conexao"] .soon')].find((p) => p.querySelector('kbd'));
    // Each key with the words that follow it, up to the next key.
    return [...note.querySelectorAll('kbd')].map((kbd) => {
      let words = '';
      for (let node = kbd.nextSibling; node && node.nodeName !== 'KBD'; node = node.nextSibling) words += node.textContent;
      return [kbd.textContent, words.replace(/\s+/g, ' ').trim()];
    });
  });
  const keys = help.map(([key]) => key);
  assert.deepEqual(keys.filter((key) => key !== 'R').sort(), Object.keys(TEST_GIFTS).sort());
  assert.equal(testGiftAction({ key: 'R' }), 'restart');
  for (const [key, words] of help) {
    if (key === 'R') continue;
    const gift = testGiftAction({ key });
    const named = gift.units === 1 ? gift.name : `três ${gift.name.replace(/^(\S+)/, '$1s').replace(/ branca$/, ' brancas')}`;
    assert.ok(words.startsWith(named), `${key}: "${words}" should name ${named}`);
  }
  await page.close();
});
