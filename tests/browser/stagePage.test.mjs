import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

test('the stage page carries the structure the scripts and style sheets address', async () => {
  // Seen as authored: the entry script is held back so nothing is painted yet.
  const page = await browser.newPage(null);
  await page.route('**/js/desktopApp.mjs', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.goto(`${browser.baseUrl}/desktop.html`);
  const structure = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const describe = (node) =>
      node && `${node.tagName.toLowerCase()}.${[...node.classList].join('.')}:${node.textContent.trim().replace(/\s+/g, ' ')}`;
    return {
      lang: document.documentElement.lang,
      title: document.title,
      theme: document.querySelector('meta[name="theme-color"]').content,
      icon: document.querySelector('link[rel="icon"]').getAttribute('href'),
      sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      script: [...document.scripts].map((s) => `${s.type} ${s.getAttribute('src')}`),
      lastScript: document.body.lastElementChild.tagName,
      topbar: describe(document.querySelector('#stage > header.topbar')),
      drag: document.querySelector('.topbar').getAttribute('data-host-drag-region'),
      pills: ['mode-pill', 'mode-note', 'live-pill', 'open-panel'].map((id) => describe(el(id))),
      brand: describe(document.querySelector('.clock-row .brand')),
      brandEm: document.querySelector('.brand em').textContent,
      clock: `${describe(el('clock'))} role=${el('clock').getAttribute('role')}`,
      totals: ['total-points', 'total-diff', 'total-nulo', 'ahead-cell'].map((id) => describe(el(id))),
      captions: [...document.querySelectorAll('.total-cell')].map((c) => c.firstElementChild.textContent),
      caption: describe(document.querySelector('.arena-caption')),
      boards: `${document.querySelector('.boards').getAttribute('aria-label')}: ${describe(el('board-left'))} ${describe(el('board-right'))}`,
      table: document.querySelector('.table').getAttribute('aria-label'),
      wraps: [...document.querySelectorAll('.voxa-wrap')].map(
        (w) => `${w.dataset.voxa}: ${[...w.children].map((c) => `${c.id}.${c.className}`).join(' ')}`,
      ),
      arms: ['arm-left', 'arm-right'].map(
        (id) =>
          `${el(id).getAttribute('aria-hidden')} ${[...el(id).children].map((c) => `${c.className}${c.tagName === 'IMG' ? `[${c.getAttribute('src')}|${c.alt}]` : ''}`).join(' ')}`,
      ),
      tests: `${document.querySelector('nav.test-controls').getAttribute('aria-label')}: ${[...document.querySelectorAll('.test-controls button')].map((b) => `${b.dataset.gift}=${b.querySelector('span').textContent}|${b.textContent.replace(b.querySelector('span').textContent, '').replace(/\s+/g, ' ').trim()}`).join(', ')}`,
      hint: describe(el('hint')),
      notice: `${describe(el('config-notice'))} hidden=${el('config-notice').hidden}`,
      veil: `${el('winner-veil').className} ${el('winner-veil').getAttribute('role')} ${el('winner-veil').getAttribute('aria-modal')} ${el('winner-veil').getAttribute('aria-labelledby')} inCanvas=${el('stage').contains(el('winner-veil'))}`,
      veilContent: [...el('winner-veil').children].map(
        (c) => `${c.tagName.toLowerCase()}#${c.id}.${c.className}${c.hidden ? '[hidden]' : ''}:${c.textContent}`,
      ),
    };
  });
  assert.deepEqual(structure, {
    lang: 'pt-BR',
    title: 'Voxa Plena',
    theme: '#080f19',
    icon: 'favicon.svg',
    sheets: ['app.css'],
    script: ['module js/desktopApp.mjs'],
    lastScript: 'SCRIPT',
    topbar: 'header.topbar:Modo teste Simulação · jogo de entretenimento Sem live Painel',
    drag: '',
    pills: [
      'span.pill.test:Modo teste',
      'span.sim:Simulação · jogo de entretenimento',
      'span.pill.live.off:Sem live',
      'button.panel-button:Painel',
    ],
    brand: 'div.brand:Voxa Plena',
    brandEm: 'Plena',
    clock: 'div.clock:07:00 role=timer',
    totals: ['strong.:0', 'strong.:0', 'strong.:0', 'div.ahead-cell:Empate'],
    captions: ['Total', 'Diferença', 'Nulos'],
    caption: 'p.arena-caption:DOIS LADOS. QUEM LEVA ESSA?',
    boards: 'Placar da rodada: article.board.blue: article.board.red:',
    table: 'Voxas de votação',
    wraps: ['left: voxa-left.voxa arm-left.arm left', 'right: voxa-right.voxa arm-right.arm right'],
    arms: ['true sleeve hand-art[./assets/voting-hand-v2.png|]', 'true sleeve hand-art[./assets/voting-hand-v2.png|]'],
    tests: 'Simular presentes: white=♧|Rosa branca 1, rose=✿|Rosa 2, combo-white=♧ ×3|22 4, combo=✿ ×3|13 3',
    hint: 'p.hint:Presentes simulados · Nova rodada R',
    notice: 'p.hint.notice: hidden=true',
    veil: 'winner-veil hidden dialog true winner-title inCanvas=false',
    veilContent: [
      'p#.winner-kicker:Fim da rodada',
      'img#winner-portrait.winner-portrait[hidden]:',
      'h1#winner-title.:Empate',
      'p#winner-score.:',
      'p#winner-share.:',
      'button#again.:Nova rodada',
    ],
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the canvas keeps its 430 × 764 size, centred and scaled to fit any window', async () => {
  const cases = [
    { viewport: { width: 430, height: 764 }, box: { x: 0, y: 0, width: 430, height: 764 } },
    { viewport: { width: 1920, height: 1080 }, box: { x: (1920 - 430 * (1080 / 764)) / 2, y: 0, width: 430 * (1080 / 764), height: 1080 } },
  ];
  for (const { viewport, box } of cases) {
    const page = await browser.newPage('/desktop.html', { viewport });
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--stage-scale') !== '');
    const actual = await page.locator('#stage').boundingBox();
    for (const key of Object.keys(box))
      assert.ok(Math.abs(actual[key] - box[key]) < 0.5, `${viewport.width}×${viewport.height} ${key}: ${actual[key]}`);
    await page.close();
  }
});

test('the page plays a test round from the keys: 1 types a vote for 22 on the left machine', async () => {
  const page = await browser.newPage(null);
  await page.clock.install({ time: new Date('2025-05-01T20:00:00Z') });
  await page.goto(`${browser.baseUrl}/desktop.html`);
  await page.clock.pauseAt(new Date('2025-05-01T20:00:05Z'));
  await page.clock.runFor(100);
  await page.keyboard.press('1');
  await page.clock.runFor(100);
  const typing = await page.evaluate(() => ({
    feed: document.querySelector('#board-left .feed').textContent,
    digits: document.querySelector('#voxa-left .digits').textContent,
  }));
  await page.clock.runFor(3000);
  assert.deepEqual(typing, { feed: 'TESTE @teste1 · Rosa branca · +1', digits: '2' });
  assert.equal(await page.textContent('#board-left .pts'), '1');
  await page.keyboard.press('r');
  await page.clock.runFor(100);
  assert.equal(await page.textContent('#total-points'), '0');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('under the host content policy the stage plays a vote with its effect and no policy violation', async () => {
  const page = await browser.newPage(null);
  await page.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.route('**/desktop.html', async (route) => {
    const response = await route.fetch();
    const headers = {
      ...response.headers(),
      'content-security-policy': "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:",
    };
    await route.fulfill({ response, headers });
  });
  await page.clock.install({ time: new Date('2025-05-01T20:00:00Z') });
  await page.goto(`${browser.baseUrl}/desktop.html`);
  await page.clock.pauseAt(new Date('2025-05-01T20:00:05Z'));
  await page.keyboard.press('3');
  await page.clock.runFor(3000);
  assert.equal(await page.textContent('#board-right .pts'), '3');
  const seen = await page.evaluate(() => ({
    violations: window.violations,
    bar: document.querySelector('#board-right .bar i').style.width,
  }));
  assert.deepEqual(seen, { violations: [], bar: '100%' });
  await page.close();
});
