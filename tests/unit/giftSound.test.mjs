import { test } from 'node:test';
import assert from 'node:assert/strict';
import { soundExtension, validateSoundFile, soundPlan, createGiftSoundPlayer, MAX_SOUND_BYTES } from '../../web/js/giftSound.mjs';

const MiB = 1024 * 1024;

test('the extension of a sound file is its last dotted part in lower case, when it has one', async (t) => {
  const cases = [
    ['aplausos.MP3', 'mp3'],
    ['  vinheta.ogg  ', 'ogg'],
    ['fim.da.rodada.wav', 'wav'],
    ['sem-extensao', ''],
    ['ponto.', ''],
    ['som.m p3', ''],
    ['som.mp3 ', 'mp3'],
    [undefined, ''],
  ];
  for (const [name, extension] of cases) {
    await t.test(JSON.stringify(name) ?? 'undefined', () => assert.equal(soundExtension(name), extension));
  }
});

test('sound files are checked for extension, format and size, reporting the first failure', async (t) => {
  const failing = (message) => ({ ok: false, issues: [{ field: 'sound', message }] });
  const cases = [
    { file: { name: 'aplausos.MP3', size: 120000 }, expected: { ok: true, extension: 'mp3', issues: [] } },
    { file: { name: 'curto.wav', size: MAX_SOUND_BYTES }, expected: { ok: true, extension: 'wav', issues: [] } },
    { file: { name: 'som', size: 10 }, expected: failing('arquivo esperado com extensão; recebido "som"') },
    { file: { size: 10 }, expected: failing('arquivo esperado com extensão; recebido null') },
    { file: { name: 'vinheta.flac', size: 10 }, expected: failing('formato esperado mp3, wav, ogg; recebido ".flac"') },
    { file: { name: 'vazio.ogg', size: 0 }, expected: failing('tamanho esperado maior que zero; recebido 0') },
    { file: { name: 'x.ogg', size: Number.NaN }, expected: failing('tamanho esperado maior que zero; recebido NaN') },
    { file: { name: 'x.ogg' }, expected: failing('tamanho esperado maior que zero; recebido undefined') },
    { file: { name: 'longo.mp3', size: 6 * MiB }, expected: failing('arquivo de até 5 MB; recebido 6 MB') },
    { file: { name: 'longo.mp3', size: MAX_SOUND_BYTES + 1 }, expected: failing('arquivo de até 5 MB; recebido 5 MB') },
    { file: { name: 'longo.mp3', size: 5.5 * MiB }, expected: failing('arquivo de até 5 MB; recebido 6 MB') },
  ];
  for (const { file, expected } of cases) {
    await t.test(`${file.name ?? 'no name'}, ${file.size} bytes`, () => assert.deepEqual(validateSoundFile(file), expected));
  }
});

test('a confirmation is planned from the mute, the overall volume and the rule', async (t) => {
  const cases = [
    { name: 'muted', rule: { sound: 'aplausos.mp3' }, audio: { muted: true }, plan: { kind: 'silent', volume: 0, reason: 'mudo ligado' } },
    { name: 'rule without sound', rule: { sound: 'silent' }, audio: {}, plan: { kind: 'silent', volume: 0, reason: 'regra sem som' } },
    {
      name: 'imported sound at half volume with the overall volume at 0.8',
      rule: { sound: 'aplausos.mp3', soundVolume: 0.5 },
      audio: { volume: 0.8 },
      plan: { kind: 'asset', name: 'aplausos.mp3', volume: 0.4 },
    },
    {
      name: 'the default chime',
      rule: { sound: 'default', soundVolume: 1 },
      audio: { volume: 0.5 },
      plan: { kind: 'default', volume: 0.5 },
    },
    { name: 'a paid vote carries no sound', rule: { giftName: 'crédito' }, audio: {}, plan: { kind: 'default', volume: 1 } },
    {
      name: 'volumes clamped to 0..1',
      rule: { sound: 'default', soundVolume: 3 },
      audio: { volume: -1 },
      plan: { kind: 'default', volume: 0 },
    },
    {
      name: 'volumes that are not finite count as full',
      rule: { sound: 'default', soundVolume: Number.POSITIVE_INFINITY },
      audio: { volume: Number.NaN },
      plan: { kind: 'default', volume: 1 },
    },
    {
      name: 'a rule volume given as text counts as full',
      rule: { sound: 'default', soundVolume: '0.2' },
      audio: {},
      plan: { kind: 'default', volume: 1 },
    },
  ];
  for (const { name, rule, audio, plan } of cases) {
    await t.test(name, () => assert.deepEqual(soundPlan(rule, audio), plan));
  }
});

// A player over an engine whose sounds end only when the test says so.
function harness({ resolveAsset, playBuffer, playDefault } = {}) {
  const events = [];
  const endings = [];
  const later = (label) =>
    new Promise((resolve) => {
      endings.push(resolve);
      events.push(label);
    });
  const engine = { playBuffer: playBuffer ?? ((record) => later(`file ${record.url} at ${record.volume}`)) };
  const player = createGiftSoundPlayer({
    engine,
    resolveAsset: resolveAsset ?? ((name) => `asset://localhost/${name}`),
    playDefault: playDefault ?? ((plan) => later(`chime at ${plan.volume}`)),
  });
  const endAll = () => endings.splice(0).forEach((resolve) => resolve());
  return { player, events, endAll };
}

test('imported sounds play through the engine at the planned volume; the default plays the chime', async () => {
  const { player, events, endAll } = harness();
  const outcomes = [player.play({ kind: 'asset', name: 'aplausos.mp3', volume: 0.4 }), player.play({ kind: 'default', volume: 1 })];
  await new Promise((resolve) => setImmediate(resolve));
  endAll();
  assert.deepEqual(await Promise.all(outcomes), [
    { played: true, kind: 'asset' },
    { played: true, kind: 'default' },
  ]);
  assert.deepEqual(events.sort(), ['chime at 1', 'file asset://localhost/aplausos.mp3 at 0.4']);
});

test('silent plans and a missing plan sound nothing and say why', async () => {
  const { player, events } = harness();
  const outcomes = await Promise.all([
    player.play(null),
    player.play({ kind: 'silent', volume: 0, reason: 'mudo ligado' }),
    player.play({ kind: 'silent', volume: 0, reason: 'regra sem som' }),
  ]);
  assert.deepEqual(outcomes, [
    { played: false, reason: 'sem som' },
    { played: false, reason: 'mudo ligado' },
    { played: false, reason: 'regra sem som' },
  ]);
  assert.deepEqual(events, []);
});

test('every failure on the way to an imported sound falls back to the chime', async (t) => {
  const plan = { kind: 'asset', name: 'x.mp3', volume: 1 };
  const cases = [
    { name: 'no address (no host)', options: { resolveAsset: () => null }, fallback: 'arquivo-ausente' },
    {
      name: 'resolving fails',
      options: {
        resolveAsset: async () => {
          throw new Error('sem ponte');
        },
      },
      fallback: 'sem ponte',
    },
    {
      name: 'the file cannot be decoded',
      options: {
        playBuffer: async () => {
          throw new Error('Unable to decode audio data');
        },
      },
      fallback: 'Unable to decode audio data',
    },
    {
      name: 'the chime itself fails too',
      options: {
        resolveAsset: () => null,
        playDefault: async () => {
          throw new Error('mudo');
        },
      },
      fallback: 'arquivo-ausente',
    },
  ];
  for (const { name, options, fallback } of cases) {
    await t.test(name, async () => {
      const chimes = [];
      const playDefault = options.playDefault ?? (async (p) => chimes.push(p.volume));
      const { player } = harness({ ...options, playDefault });
      assert.deepEqual(await player.play(plan), { played: true, kind: 'default', fallback });
      if (!options.playDefault) assert.deepEqual(chimes, [1], 'chime played');
      assert.equal(player.active(), 0, 'slot released');
    });
  }
});

test('a fourth confirmation while three sounds still play is refused, and a slot frees when one ends', async () => {
  const { player, endAll } = harness();
  const chime = { kind: 'default', volume: 1 };
  const first = [player.play(chime), player.play(chime), player.play(chime)];
  assert.deepEqual(await player.play(chime), { played: false, reason: 'sobreposicao' });
  assert.equal(player.active(), 3);
  endAll();
  await Promise.all(first);
  assert.equal(player.active(), 0);
  const again = player.play(chime);
  endAll();
  assert.deepEqual(await again, { played: true, kind: 'default' });
});
