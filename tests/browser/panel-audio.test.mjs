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

// A short mono 16-bit PCM tone: small, and every browser decodes it.
function wav({ seconds = 0.05, rate = 8000 } = {}) {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) data.writeInt16LE(Math.round(Math.sin(i / 3) * 8000), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

const TONE = wav();

// Records every gain the page sets and every decoded sound it starts.
function recordAudio() {
  window.__audio = { gains: [], starts: 0 };
  const value = Object.getOwnPropertyDescriptor(AudioParam.prototype, 'value');
  Object.defineProperty(AudioParam.prototype, 'value', {
    ...value,
    set(next) {
      window.__audio.gains.push(next);
      value.set.call(this, next);
    },
  });
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function recordedStart(...args) {
    window.__audio.starts += 1;
    return start.apply(this, args);
  };
}

function configWith(change) {
  const config = defaultConfig();
  change(config);
  return JSON.stringify(config);
}

async function openAudio(options) {
  const page = await openPanel(browser, { ...options, init: [recordAudio] });
  await page.click('[data-tab="audio"]');
  return page;
}

async function statusBecomes(page, predicate) {
  await page.waitForFunction(`(${predicate})(document.getElementById('audio-status').textContent)`);
  return text(page, '#audio-status');
}

async function listed(page) {
  return page.$$eval('#audio-list li', (rows) => rows.map((row) => row.querySelector('.audio-name')?.textContent ?? row.textContent));
}

async function storeFile(page, name, bytes) {
  await page.evaluate(
    ([fileName, encoded]) => window.__VOXA_HOST__.invoke('asset_store', { name: fileName, bytes: encoded }),
    [name, Buffer.from(bytes).toString('base64')],
  );
}

async function setRange(page, value) {
  await page.$eval(
    '#audio-volume',
    (range, next) => {
      range.value = next;
      range.dispatchEvent(new Event('input', { bubbles: true }));
      range.dispatchEvent(new Event('change', { bubbles: true }));
    },
    String(value),
  );
}

test('in the browser demonstration import is off with its note, while volume and mute save to local storage', async () => {
  const page = await openAudio({ mode: 'browser' });
  assert.equal(await page.isDisabled('#audio-import'), true);
  assert.equal(await page.isVisible('#audio-unavailable'), true);
  assert.equal(await text(page, '#audio-status'), 'a demonstração não guarda arquivos; volume e mudo funcionam normalmente');
  assert.deepEqual(await listed(page), ['Nenhum som importado ainda.']);
  await setRange(page, 35);
  await page.waitForFunction((key) => localStorage.getItem(key) !== null, 'voxa-plena:config');
  assert.equal((await storedConfig(page, 'browser')).audio.volume, 0.35);
  await page.check('#audio-muted');
  await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).audio.muted, 'voxa-plena:config');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('in the browser demonstration a preview finds no address and names the fallback', async () => {
  const page = await openAudio({
    mode: 'browser',
    config: configWith((c) => {
      c.audio.sounds = ['som-x.wav'];
    }),
  });
  await page.click('#audio-list button:has-text("Prévia")');
  assert.equal(
    await statusBecomes(page, (t) => t.startsWith('não foi')),
    'não foi possível tocar som-x.wav: arquivo não encontrado (fallback: som padrão)',
  );
  await page.close();
});

test('an imported sound is stored under its cleaned name, listed, and offered to the gift rules', async () => {
  const page = await openAudio({ mode: 'desktop' });
  assert.equal(await text(page, '#audio-status'), 'arquivos importados ficam na pasta de dados do app, fora da pasta do programa');
  await page.setInputFiles('#audio-file', { name: 'aplausos finais.MP3', mimeType: 'audio/mpeg', buffer: TONE });
  await page.click('#audio-import');
  const status = await statusBecomes(page, (t) => t.includes('importado'));
  const [call] = await hostCalls(page, 'asset_store');
  assert.match(call.args.name, /^som-[0-9a-z]+-aplausos-finais\.MP3$/);
  assert.equal(status, `${call.args.name} importado; já pode ser escolhido na regra`);
  assert.deepEqual((await storedConfig(page)).audio.sounds, [call.args.name]);
  assert.deepEqual(await listed(page), [call.args.name]);
  assert.equal(await page.inputValue('#audio-file'), '');
  assert.equal(await page.$$eval('#rule-sound option', (options, name) => options.some((o) => o.value === name), call.args.name), true);
  await page.close();
});

const refusals = [
  ['no file chosen', null, 'escolha um arquivo mp3, wav ou ogg antes de importar'],
  [
    'a 6 MB sound is refused naming 5 MB',
    { name: 'longo.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(6 * MB, 1) },
    'arquivo de até 5 MB; recebido 6 MB',
  ],
  [
    'a flac file is refused with the format message',
    { name: 'vinheta.flac', mimeType: 'audio/flac', buffer: TONE },
    'formato esperado mp3, wav, ogg; recebido ".flac"',
  ],
  [
    'a file without extension is refused',
    { name: 'vinheta', mimeType: 'audio/wav', buffer: TONE },
    'arquivo esperado com extensão; recebido "vinheta"',
  ],
];

for (const [name, file, message] of refusals) {
  test(`sound import refused before the host: ${name}`, async () => {
    const page = await openAudio({ mode: 'desktop' });
    if (file) await page.setInputFiles('#audio-file', file);
    await page.click('#audio-import');
    assert.equal(await statusBecomes(page, (t) => !t.startsWith('arquivos importados')), message);
    assert.deepEqual(await hostCalls(page, 'asset_store'), []);
    assert.equal(await storedConfig(page), null);
    await page.close();
  });
}

test('a sound the host stores without naming it is not listed', async () => {
  const page = await openAudio({ mode: 'desktop' });
  await page.evaluate(() => window.__host.answer('asset_store', ''));
  await page.setInputFiles('#audio-file', { name: 'aplausos.wav', mimeType: 'audio/wav', buffer: TONE });
  await page.click('#audio-import');
  assert.equal(
    await statusBecomes(page, (t) => t.startsWith('não foi')),
    'não foi possível importar: o app não devolveu o nome do som guardado · a rodada segue com o som padrão',
  );
  assert.equal(await storedConfig(page), null);
  await page.close();
});

test('a file that does not decode is not listed and the round keeps the default sound', async () => {
  const page = await openAudio({ mode: 'desktop' });
  await page.setInputFiles('#audio-file', { name: 'quebrado.wav', mimeType: 'audio/wav', buffer: Buffer.from('isto não é áudio') });
  await page.click('#audio-import');
  const status = await statusBecomes(page, (t) => t.startsWith('não foi'));
  assert.match(status, /^não foi possível importar: .+ · a rodada segue com o som padrão$/);
  assert.equal(await storedConfig(page), null);
  assert.deepEqual(await listed(page), ['Nenhum som importado ainda.']);
  await page.close();
});

test('a 21st sound is saved with the limit adjustment and the list keeps the first 20', async () => {
  const twenty = Array.from({ length: 20 }, (_, i) => `som-${i}.wav`);
  const page = await openAudio({
    mode: 'desktop',
    config: configWith((c) => {
      c.audio.sounds = twenty;
    }),
  });
  await page.setInputFiles('#audio-file', { name: 'extra.wav', mimeType: 'audio/wav', buffer: TONE });
  await page.click('#audio-import');
  assert.equal(await statusBecomes(page, (t) => t.startsWith('salvo')), 'salvo com ajustes: no máximo 20 sons importados; recebido 21');
  assert.deepEqual((await storedConfig(page)).audio.sounds, twenty);
  assert.deepEqual(await listed(page), twenty);
  assert.deepEqual(await issues(page), [{ text: 'audio.sounds no máximo 20 sons importados; recebido 21', error: false }]);
  await page.close();
});

test('a refused write on import says so and lists the storage issue', async () => {
  const page = await openAudio({ mode: 'desktop' });
  await failCommand(page, 'config_save', DISK_FULL);
  await page.setInputFiles('#audio-file', { name: 'vinheta.ogg', mimeType: 'audio/ogg', buffer: TONE });
  await page.click('#audio-import');
  const error = `falha ao gravar config.json no diretório de dados do app: ${DISK_FULL}`;
  assert.equal(await statusBecomes(page, (t) => t.startsWith('não foi')), `não foi possível salvar: ${error}`);
  assert.deepEqual(await issues(page), [{ text: `storage ${error}`, error: true }]);
  await page.close();
});

test('removing a sound used by two rules sends both back to the default sound and leaves the rest alone', async () => {
  const seeded = defaultConfig();
  seeded.audio.sounds = ['som-a-palmas.wav', 'som-b-sino.wav'];
  seeded.rules = [
    {
      id: 'r1',
      giftId: '1',
      names: ['leao'],
      voxa: 'left',
      pointsPerUnit: 9,
      sound: 'som-a-palmas.wav',
      soundVolume: 0.4,
      effect: 'fogos',
    },
    { id: 'r2', giftId: '2', names: ['rosa'], voxa: 'right', pointsPerUnit: 1, sound: 'som-a-palmas.wav' },
    { id: 'r3', giftId: '3', names: ['sino'], voxa: 'right', pointsPerUnit: 2, sound: 'som-b-sino.wav' },
  ];
  const page = await openAudio({ mode: 'desktop', config: JSON.stringify(seeded) });
  await page.click('#audio-list li:has-text("som-a-palmas.wav") button:has-text("Remover")');
  assert.equal(
    await statusBecomes(page, (t) => t.includes('removido')),
    'som-a-palmas.wav removido; regras que usavam voltaram ao som padrão',
  );
  assert.deepEqual(
    (await hostCalls(page, 'asset_remove')).map((call) => call.args),
    [{ name: 'som-a-palmas.wav' }],
  );
  const stored = await storedConfig(page);
  const expectedRules = normalizeConfig(seeded).config.rules.map((rule) =>
    rule.sound === 'som-a-palmas.wav' ? { ...rule, sound: 'default' } : rule,
  );
  assert.deepEqual(stored.rules, expectedRules);
  assert.deepEqual(stored.audio.sounds, ['som-b-sino.wav']);
  assert.equal((await hostCalls(page, 'config_save')).length, 1, 'the list and the rules change in one write');
  assert.deepEqual(await listed(page), ['som-b-sino.wav']);
  await page.close();
});

test('a sound whose file cannot be deleted stays listed and the configuration is unchanged', async () => {
  const seeded = configWith((c) => {
    c.audio.sounds = ['som-a-palmas.wav'];
  });
  const page = await openAudio({ mode: 'desktop', config: seeded });
  const failure = 'falha ao apagar /dados/assets/som-a-palmas.wav: Permission denied (os error 13)';
  await failCommand(page, 'asset_remove', failure);
  await page.click('#audio-list button:has-text("Remover")');
  assert.equal(await statusBecomes(page, (t) => t.startsWith('falha')), `falha ao remover som-a-palmas.wav: ${failure}`);
  assert.equal(await page.evaluate(() => window.__host.config), seeded);
  assert.deepEqual(await hostCalls(page, 'config_save'), []);
  assert.deepEqual(await listed(page), ['som-a-palmas.wav']);
  await page.close();
});

test('a preview while mute is on still plays, at the global volume', async () => {
  const page = await openAudio({
    mode: 'desktop',
    config: configWith((c) => {
      c.audio = { muted: true, volume: 0.5, sounds: ['som-a-sino.wav'] };
    }),
  });
  await storeFile(page, 'som-a-sino.wav', TONE);
  await page.click('#audio-list button:has-text("Prévia")');
  assert.equal(await statusBecomes(page, (t) => t.startsWith('tocando')), 'tocando som-a-sino.wav');
  const audio = await page.evaluate(() => window.__audio);
  assert.equal(audio.starts, 1);
  assert.deepEqual(audio.gains, [0.5]);
  await page.close();
});

test('a preview of a file missing from the asset folder names the failure and the fallback', async () => {
  const page = await openAudio({
    mode: 'desktop',
    config: configWith((c) => {
      c.audio.sounds = ['som-z-sumiu.wav'];
    }),
  });
  await page.click('#audio-list button:has-text("Prévia")');
  const status = await statusBecomes(page, (t) => t.startsWith('falha'));
  assert.match(status, /^falha ao tocar som-z-sumiu\.wav: falha ao baixar o som .+: resposta 404 · o som padrão continua valendo$/);
  await page.close();
});
