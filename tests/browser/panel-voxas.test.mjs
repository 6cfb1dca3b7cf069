import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from '../helpers/browser.mjs';
import { failCommand, hostCalls, issues, openPanel, storedConfig, text } from '../helpers/panelPage.mjs';
import { defaultConfig, normalizeConfig } from '../../web/js/configSchema.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const MB = 1024 * 1024;
const DISK_FULL = 'falha ao escrever /dados/config.json.tmp: No space left on device (os error 28)';
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

async function openVoxas(options) {
  const page = await openPanel(browser, options);
  await page.click('[data-tab="voxas"]');
  return page;
}

async function statusBecomes(page, predicate) {
  await page.waitForFunction(`(${predicate})(document.getElementById('voxas-status').textContent)`);
  return text(page, '#voxas-status');
}

const changed = (status) => (t) => t !== status;

function seededWithPicture(side, name) {
  const config = defaultConfig();
  config.urns[side].imagePath = name;
  return JSON.stringify(config);
}

test('in the desktop app the picture controls work and the status names where the identity shows', async () => {
  const page = await openVoxas({ mode: 'desktop' });
  assert.equal(await text(page, '#voxas-status'), 'o placar, a liderança e o resultado usam a identidade configurada');
  assert.equal(await page.isHidden('#voxas-unavailable'), true);
  assert.equal(await page.isEnabled('#voxa-left-image'), true);
  assert.equal(await page.isEnabled('#voxa-right-image-remove'), true);
  assert.equal(await text(page, '#voxa-left-preview'), 'Azul · voto 22 · #55b7ff · sem imagem');
  assert.equal(await text(page, '#voxa-right-preview'), 'Vermelho · voto 13 · #ff6872 · sem imagem');
  await page.close();
});

test('in the browser demonstration pictures are disabled with the note, and label, colour and sequence still save', async () => {
  const page = await openVoxas({ mode: 'browser' });
  for (const id of ['#voxa-left-image', '#voxa-right-image', '#voxa-left-image-remove', '#voxa-right-image-remove']) {
    assert.equal(await page.isDisabled(id), true, id);
  }
  assert.equal(await page.isVisible('#voxas-unavailable'), true);
  assert.equal(await text(page, '#voxas-status'), 'na demonstração, imagem importada fica indisponível; rótulo, cor e sequência funcionam');
  await page.fill('#voxa-right-label', 'Rubro');
  await page.fill('#voxa-right-color', '#aa0011');
  await page.fill('#voxa-right-sequence', '0045');
  await page.click('#voxas-save');
  assert.equal(await statusBecomes(page, (t) => t.startsWith('identidade')), 'identidade salva; aplicada quando a próxima rodada começar');
  assert.deepEqual((await storedConfig(page, 'browser')).urns.right, { label: 'Rubro', color: '#aa0011', sequence: '0045', imagePath: '' });
  assert.equal(await text(page, '#voxa-right-preview'), 'Rubro · voto 0045 · #aa0011 · sem imagem');
  await page.close();
});

test('typing repaints the preview line from the unsaved draft', async () => {
  const page = await openVoxas({ mode: 'browser' });
  await page.fill('#voxa-left-label', 'Anil');
  await page.fill('#voxa-left-sequence', '7');
  assert.equal(await text(page, '#voxa-left-preview'), 'Anil · voto 7 · #55b7ff · sem imagem');
  assert.equal(await storedConfig(page, 'browser'), null);
  await page.close();
});

test('a sequence typed as 7a is saved as the default 22 and the status line names the adjustment', async () => {
  const page = await openVoxas({ mode: 'desktop' });
  await page.fill('#voxa-left-sequence', '7a');
  await page.click('#voxas-save');
  const message = 'sequência esperada com 1 a 4 dígitos; recebido "7a"';
  assert.equal(await statusBecomes(page, (t) => t.startsWith('salvo')), `salvo com ajustes: ${message}`);
  assert.equal((await storedConfig(page)).urns.left.sequence, '22');
  assert.equal(await page.inputValue('#voxa-left-sequence'), '22');
  assert.deepEqual(await issues(page), [{ text: `urns.left.sequence ${message}`, error: false }]);
  await page.close();
});

const refusals = [
  [
    'a gif picture is refused with the format message',
    { name: 'foto.gif', mimeType: 'image/gif', buffer: PNG },
    'formato esperado png, jpg, jpeg, webp; recebido ".gif"',
  ],
  [
    'a 9 MB picture is refused with the size message naming 8 MB',
    { name: 'grande.png', mimeType: 'image/png', buffer: Buffer.alloc(9 * MB, 1) },
    'imagem de até 8 MB; recebido 9 MB',
  ],
  [
    'an empty picture is refused with the size message',
    { name: 'vazia.png', mimeType: 'image/png', buffer: Buffer.alloc(0) },
    'tamanho esperado maior que zero; recebido 0',
  ],
];

for (const [name, file, message] of refusals) {
  test(`picture check: ${name}, and nothing reaches the host`, async () => {
    const page = await openVoxas({ mode: 'desktop' });
    const status = await text(page, '#voxas-status');
    await page.setInputFiles('#voxa-left-image', file);
    assert.equal(await statusBecomes(page, changed(status)), message);
    assert.equal(await page.$eval('#voxas-status', (node) => node.classList.contains('error')), true);
    assert.deepEqual(await hostCalls(page, 'asset_store'), []);
    assert.equal(await storedConfig(page), null);
    await page.close();
  });
}

test('an imported picture is stored under its cleaned name and saved with the unsaved edits of both sides', async () => {
  const page = await openVoxas({ mode: 'desktop' });
  await page.fill('#voxa-right-label', 'Rubro');
  await page.setInputFiles('#voxa-left-image', { name: 'Time Azul 2024 (final).PNG', mimeType: 'image/png', buffer: PNG });
  const status = await statusBecomes(page, (t) => t.includes('importado'));
  const [call] = await hostCalls(page, 'asset_store');
  assert.match(call.args.name, /^voxa-left-[0-9a-z]+-Time-Azul-2024--final-\.PNG$/);
  assert.equal(call.args.bytes, PNG.toString('base64'));
  assert.equal(status, `${call.args.name} importado (pronto para exibir) · aplicado na próxima rodada`);
  const urns = (await storedConfig(page)).urns;
  assert.equal(urns.left.imagePath, call.args.name);
  assert.equal(urns.right.label, 'Rubro');
  assert.equal(await page.inputValue('#voxa-left-image'), '');
  assert.equal(await text(page, '#voxa-left-preview'), `Azul · voto 22 · #55b7ff · imagem ${call.args.name}`);
  await page.close();
});

test('a picture the host cannot copy leaves the configuration untouched and says so', async () => {
  const page = await openVoxas({ mode: 'desktop' });
  const failure = 'falha ao gravar /dados/assets/x.png: Permission denied (os error 13)';
  await failCommand(page, 'asset_store', failure);
  await page.setInputFiles('#voxa-right-image', { name: 'capa.webp', mimeType: 'image/webp', buffer: PNG });
  assert.equal(
    await statusBecomes(page, (t) => t.startsWith('não foi')),
    `não foi possível importar: ${failure} · o placar segue sem imagem`,
  );
  assert.equal(await storedConfig(page), null);
  assert.equal(await page.inputValue('#voxa-right-image'), '');
  await page.close();
});

test('removing a picture deletes its file and clears it from the configuration', async () => {
  const page = await openVoxas({ mode: 'desktop', config: seededWithPicture('left', 'voxa-left-abc-foto.png') });
  await page.click('#voxa-left-image-remove');
  assert.equal(await statusBecomes(page, (t) => t.startsWith('imagem')), 'imagem removida; o placar segue com rótulo e cor');
  assert.deepEqual(
    (await hostCalls(page, 'asset_remove')).map((call) => call.args),
    [{ name: 'voxa-left-abc-foto.png' }],
  );
  assert.equal((await storedConfig(page)).urns.left.imagePath, '');
  assert.deepEqual(await issues(page), []);
  await page.close();
});

test('a picture whose file cannot be deleted still leaves the configuration, with the removal issue marked', async () => {
  const page = await openVoxas({ mode: 'desktop', config: seededWithPicture('right', 'voxa-right-abc-foto.png') });
  const failure = 'falha ao apagar /dados/assets/voxa-right-abc-foto.png: Device or resource busy (os error 16)';
  await failCommand(page, 'asset_remove', failure);
  await page.click('#voxa-right-image-remove');
  await statusBecomes(page, (t) => t.startsWith('imagem'));
  assert.equal((await storedConfig(page)).urns.right.imagePath, '');
  assert.deepEqual(await issues(page), [{ text: `image falha ao remover a imagem: ${failure}`, error: true }]);
  await page.close();
});

test('"Restaurar padrões" restores both machines and clears both pictures, leaving the gift rules alone', async () => {
  const seeded = defaultConfig();
  seeded.urns = {
    left: { label: 'Anil', color: '#000000', sequence: '1', imagePath: 'voxa-left-a-x.png' },
    right: { label: 'Rubro', color: '#111111', sequence: '2', imagePath: 'voxa-right-b-y.png' },
  };
  seeded.rules = [{ id: 'girassol', giftId: null, names: ['girassol'], voxa: 'left', pointsPerUnit: 5 }];
  seeded.round.durationMs = 300000;
  const page = await openVoxas({ mode: 'desktop', config: JSON.stringify(seeded) });
  await page.click('#voxas-restore');
  await page.click('#voxas-restore-confirm-yes');
  assert.equal(await statusBecomes(page, (t) => t.startsWith('padrões')), 'padrões de fábrica restaurados (Azul 22 e Vermelho 13)');
  const stored = await storedConfig(page);
  assert.deepEqual(stored.urns, defaultConfig().urns);
  assert.deepEqual(stored.rules, normalizeConfig(seeded).config.rules);
  assert.equal(stored.rules[0].pointsPerUnit, 5);
  assert.equal(stored.round.durationMs, 300000);
  assert.equal(await page.inputValue('#voxa-left-label'), 'Azul');
  assert.deepEqual(await hostCalls(page, 'asset_remove'), []);
  await page.close();
});

test('a refused write shows the storage issue and the failure text, and the fields go back to the stored values', async () => {
  const page = await openVoxas({ mode: 'desktop' });
  await failCommand(page, 'config_save', DISK_FULL);
  await page.fill('#voxa-left-label', 'Perdido');
  await page.click('#voxas-save');
  const error = `falha ao gravar config.json no diretório de dados do app: ${DISK_FULL}`;
  assert.equal(await statusBecomes(page, (t) => t.startsWith('não foi')), `não foi possível salvar: ${error}`);
  assert.deepEqual(await issues(page), [{ text: `storage ${error}`, error: true }]);
  assert.equal(await page.inputValue('#voxa-left-label'), 'Azul');
  await page.close();
});
