import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { openPanel } from '../helpers/panelPage.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const choosers = [
  { tab: 'voxas', input: '#voxa-left-image', button: 'Escolher imagem', file: { name: 'time-azul.png', mimeType: 'image/png' } },
  { tab: 'voxas', input: '#voxa-right-image', button: 'Escolher imagem', file: { name: 'time-rubro.webp', mimeType: 'image/webp' } },
  { tab: 'audio', input: '#audio-file', button: 'Escolher som', file: { name: 'buzina.mp3', mimeType: 'audio/mpeg' } },
];

// What the operator sees of a chooser: the browser's own control must not show at all.
function chooserView(page, selector) {
  return page.evaluate((sel) => {
    const input = document.querySelector(sel);
    const picker = input.closest('.file-picker');
    const box = input.getBoundingClientRect();
    return {
      text: picker.innerText.replace(/\s+/g, ' ').trim(),
      nativeShown: box.width > 1 || box.height > 1 || getComputedStyle(input).opacity !== '0',
    };
  }, selector);
}

for (const { tab, input, button, file } of choosers) {
  test(`the ${input} chooser speaks Portuguese, opens the file dialog and names the chosen file`, async () => {
    const page = await openPanel(browser, { mode: 'desktop' });
    await page.click(`[data-tab="${tab}"]`);
    assert.deepEqual(await chooserView(page, input), { text: `${button} nenhum arquivo escolhido`, nativeShown: false });

    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.locator(input).locator('xpath=..').getByText(button, { exact: true }).click(),
    ]);
    assert.equal(await chooser.element().evaluate((el) => `#${el.id}`), input);
    // The audio chooser waits for "Importar som"; a picture is imported at once and the chooser empties.
    await chooser.setFiles({ ...file, buffer: Buffer.from('x') });
    const shown = await page.evaluate(
      (sel) => document.querySelector(sel).closest('.file-picker').querySelector('.file-name').textContent,
      input,
    );
    assert.ok([file.name, 'nenhum arquivo escolhido'].includes(shown), shown);
    if (tab === 'audio') assert.equal(shown, file.name);
    else
      await page.waitForFunction((sel) => document.querySelector(sel).closest('.file-picker').innerText.includes('nenhum arquivo'), input);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}
