import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { openPanel, storedConfig, text } from '../helpers/panelPage.mjs';
import { defaultConfig } from '../../web/js/configSchema.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

// A document unlike the defaults in every area a restore can clear.
function seeded() {
  const config = defaultConfig();
  config.account = 'conta.teste';
  config.round.durationMs = 900000;
  config.urns.left.label = 'Anil';
  config.rules = [
    { id: 'leao', giftId: null, names: ['leao'], voxa: 'left', pointsPerUnit: 7 },
    { id: 'rosa', giftId: null, names: ['rosa'], voxa: 'right', pointsPerUnit: 2 },
    { id: 'galaxia', giftId: null, names: ['galaxia'], voxa: 'left', pointsPerUnit: 9 },
  ];
  return config;
}

const restores = [
  {
    tab: 'geral',
    button: '#restore',
    box: 'restore-confirm',
    question:
      'Restaurar padrões troca toda a configuração: o @ da live (@conta.teste) é apagado; rodada, voxas e imagens, regras de presente, ' +
      'catálogo, sons importados, captura e canal de versões voltam ao padrão. Confirmar?',
    restored: (config) => config.account === '' && config.rules.length === 2 && config.urns.left.label === 'Azul',
  },
  {
    tab: 'presentes',
    button: '#rules-restore',
    box: 'rules-restore-confirm',
    question:
      'Restaurar padrões apaga as 3 regras de presente salvas e volta às regras padrão (Rosa → direita, Rosa branca → esquerda). Confirmar?',
    restored: (config) => config.rules.length === 2 && config.account === 'conta.teste' && config.urns.left.label === 'Anil',
  },
  {
    tab: 'voxas',
    button: '#voxas-restore',
    box: 'voxas-restore-confirm',
    question:
      'Restaurar padrões volta rótulo, cor, sequência e imagem das duas voxas ao padrão (Azul 22 e Vermelho 13); as imagens importadas deixam de aparecer. Confirmar?',
    restored: (config) => config.urns.left.label === 'Azul' && config.rules.length === 3 && config.account === 'conta.teste',
  },
];

for (const { tab, button, box, question, restored } of restores) {
  test(`"Restaurar padrões" of the ${tab} tab asks beside its button, keeps everything when cancelled and restores once confirmed`, async () => {
    const config = seeded();
    const page = await openPanel(browser, { mode: 'browser', config: JSON.stringify(config) });
    const before = await storedConfig(page, 'browser');
    await page.click(`[data-tab="${tab}"]`);
    await page.click(button);
    assert.equal(await page.isVisible(`#${box}`), true);
    assert.equal(await text(page, `#${box}-text`), question);
    // The question opens right under the button's row, not somewhere else on the page.
    const [buttonBox, questionBox] = await Promise.all([page.locator(button).boundingBox(), page.locator(`#${box}`).boundingBox()]);
    const gap = questionBox.y - (buttonBox.y + buttonBox.height);
    assert.ok(gap >= 0 && gap <= 24, `question ${gap}px below its button`);

    await page.click(`#${box}-no`);
    assert.equal(await page.isVisible(`#${box}`), false);
    assert.deepEqual(await storedConfig(page, 'browser'), before, 'cancelled: nothing written');

    await page.click(button);
    await page.click(`#${box}-yes`);
    await page.waitForFunction(
      ({ key, want }) => {
        const stored = JSON.parse(localStorage.getItem(key) ?? 'null');
        return stored !== null && JSON.stringify(stored) !== want;
      },
      { key: 'voxa-plena:config', want: JSON.stringify(before) },
    );
    assert.equal(restored(await storedConfig(page, 'browser')), true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('the General question says the @ stays empty when there is none to clear', async () => {
  const config = seeded();
  config.account = '';
  const page = await openPanel(browser, { mode: 'browser', config: JSON.stringify(config) });
  await page.click('#restore');
  assert.match(await text(page, '#restore-confirm-text'), /^Restaurar padrões troca toda a configuração: o @ da live fica vazio; /);
  await page.close();
});
