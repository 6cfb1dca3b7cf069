import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { openPanel, storedConfig, text } from '../helpers/panelPage.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const state = (changes = {}) => ({
  status: 'running',
  mode: 'live',
  clock: '05:42',
  left: { sequence: '22', color: '#55b7ff', points: 3 },
  right: { sequence: '13', color: '#ff6872', points: 5 },
  atStake: true,
  notice: '',
  ...changes,
});

const fromStage = (page, payload) => page.evaluate((s) => window.__host.broadcast('round:state', s), payload);
const commands = (page) =>
  page.evaluate(() => window.__host.emitted.filter(([name]) => name === 'round:command').map(([, payload]) => payload.action));

test('the General tab asks the stage for its round at once and mirrors score, clock, status and notice', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  await page.waitForFunction(() => window.__host.emitted.some(([name]) => name === 'round:command'));
  assert.deepEqual(await commands(page), ['report']);
  await fromStage(page, state({ notice: 'Configuração ajustada: cor esperada no formato #rrggbb; recebido "azul"' }));
  const mirror = await page.evaluate(() =>
    ['round-score', 'round-clock', 'round-status', 'stage-notice'].map((id) => document.getElementById(id).textContent),
  );
  assert.deepEqual(mirror, [
    'Voxa 22: 3 pontos × Voxa 13: 5 pontos',
    '05:42',
    'Rodada de live em andamento',
    'Aviso do palco: Configuração ajustada: cor esperada no formato #rrggbb; recebido "azul"',
  ]);
  await page.close();
});

const sends = [
  ['Nova rodada over a live score asks, and a cancel sends nothing', '#round-new', state(), 'no', ['report']],
  ['Nova rodada over a live score is sent once confirmed', '#round-new', state(), 'yes', ['report', 'new']],
  ['Encerrar rodada over a live score is sent once confirmed', '#round-end', state(), 'yes', ['report', 'end']],
  ['Nova rodada over a test round goes at once', '#round-new', state({ mode: 'test', atStake: false }), null, ['report', 'new']],
];

for (const [name, button, stage, answer, expected] of sends) {
  test(`round controls: ${name}`, async () => {
    const page = await openPanel(browser, { mode: 'desktop' });
    await page.waitForFunction(() => window.__host.emitted.some(([event]) => event === 'round:command'));
    await fromStage(page, stage);
    await page.click(button);
    if (answer) {
      assert.match(await text(page, '#geral-confirm-text'), /Confirmar\?$/);
      await page.click(`#geral-confirm-${answer}`);
    } else {
      assert.equal(await page.isVisible('#geral-confirm'), false);
    }
    await page.waitForFunction(
      (count) => window.__host.emitted.filter(([event]) => event === 'round:command').length >= count,
      expected.length,
    );
    assert.deepEqual(await commands(page), expected);
    await page.close();
  });
}

test('clean capture and the stage size are saved as soon as they change', async () => {
  const page = await openPanel(browser, { mode: 'desktop' });
  assert.deepEqual([await page.isChecked('#clean-capture'), await page.inputValue('#stage-scale')], [true, '1']);
  await page.selectOption('#stage-scale', '2.5');
  await page.waitForFunction(() => JSON.parse(window.__host.config ?? '{}').stage?.scale === 2.5);
  await page.uncheck('#clean-capture');
  await page.waitForFunction(() => JSON.parse(window.__host.config).stage.cleanCapture === false);
  assert.deepEqual((await storedConfig(page)).stage, { cleanCapture: false, scale: 2.5 });
  await page.close();
});

test('in the browser demonstration the round buttons are off and say where the round lives', async () => {
  const page = await openPanel(browser, { mode: 'browser' });
  assert.deepEqual(
    [await page.isDisabled('#round-new'), await page.isDisabled('#round-end'), await text(page, '#round-status')],
    [true, true, 'A rodada é controlada na janela do jogo; o painel a mostra no app desktop.'],
  );
  await page.close();
});
