import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { defaultConfig, normalizeConfig, parseConfigText, serializeConfig } from '../../web/js/configSchema.mjs';

const DEFAULT_TEXT = readFileSync(new URL('../fixtures/default-config.json', import.meta.url), 'utf8');

const at = (config, path) => path.split('.').reduce((value, key) => value?.[key], config);
const issue = (field, message) => ({ field, message });

// [behaviour, received document, path read back, value kept, issues]
const readerCases = [
  ['a duration of 60000 is kept', { round: { durationMs: 60000 } }, 'round.durationMs', 60000, []],
  ['a duration of 3600000 is kept', { round: { durationMs: 3600000 } }, 'round.durationMs', 3600000, []],
  [
    'a duration of 59999 is refused',
    { round: { durationMs: 59999 } },
    'round.durationMs',
    420000,
    [issue('round.durationMs', 'esperado inteiro entre 60000 e 3600000; recebido 59999')],
  ],
  [
    'a fractional duration is refused',
    { round: { durationMs: 60000.5 } },
    'round.durationMs',
    420000,
    [issue('round.durationMs', 'esperado inteiro entre 60000 e 3600000; recebido 60000.5')],
  ],
  [
    'a duration given as text is refused',
    { round: { durationMs: '60000' } },
    'round.durationMs',
    420000,
    [issue('round.durationMs', 'esperado inteiro entre 60000 e 3600000; recebido "60000"')],
  ],
  ['a null duration silently takes the default', { round: { durationMs: null } }, 'round.durationMs', 420000, []],
  [
    'a winner exposure below 3000 is refused',
    { round: { winnerExposureMs: 2999 } },
    'round.winnerExposureMs',
    20000,
    [issue('round.winnerExposureMs', 'esperado inteiro entre 3000 e 120000; recebido 2999')],
  ],
  ['a winner exposure of 120000 is kept', { round: { winnerExposureMs: 120000 } }, 'round.winnerExposureMs', 120000, []],
  [
    'round given as a list resets all four members',
    { round: [1] },
    'round',
    { durationMs: 420000, autoStart: true, autoRestart: false, winnerExposureMs: 20000 },
    [issue('round', 'rodada esperada como objeto; recebido [1]')],
  ],
  ['autoStart false is kept', { round: { autoStart: false } }, 'round.autoStart', false, []],
  [
    'autoRestart given as text is refused',
    { round: { autoRestart: 'true' } },
    'round.autoRestart',
    false,
    [issue('round.autoRestart', 'esperado true ou false; recebido "true"')],
  ],
  [
    'muted given as 1 is refused',
    { audio: { muted: 1 } },
    'audio.muted',
    false,
    [issue('audio.muted', 'esperado true ou false; recebido 1')],
  ],
  ['a label is trimmed', { urns: { left: { label: '  Norte ' } } }, 'urns.left.label', 'Norte', []],
  [
    'a long label is cut to 12 characters and kept',
    { urns: { left: { label: '  Time do Norte Unido ' } } },
    'urns.left.label',
    'Time do Nort',
    [issue('urns.left.label', 'rótulo com no máximo 12 caracteres; recebido "  Time do Norte Unido "')],
  ],
  [
    'a cut label never ends in a space',
    { urns: { left: { label: 'Time da Bela Vista' } } },
    'urns.left.label',
    'Time da Bela',
    [issue('urns.left.label', 'rótulo com no máximo 12 caracteres; recebido "Time da Bela Vista"')],
  ],
  [
    'a blank label falls back to the side default',
    { urns: { right: { label: '   ' } } },
    'urns.right.label',
    'Vermelho',
    [issue('urns.right.label', 'rótulo esperado não vazio; recebido "".')],
  ],
  [
    'a label that is not text is refused',
    { urns: { left: { label: 7 } } },
    'urns.left.label',
    'Azul',
    [issue('urns.left.label', 'rótulo esperado como texto; recebido 7')],
  ],
  ['a colour in capitals is stored in lower case', { urns: { left: { color: '#ABCDEF' } } }, 'urns.left.color', '#abcdef', []],
  [
    'a colour without "#" is refused',
    { urns: { left: { color: 'abcdef' } } },
    'urns.left.color',
    '#55b7ff',
    [issue('urns.left.color', 'cor esperada no formato #rrggbb; recebido "abcdef"')],
  ],
  [
    'a short colour is refused',
    { urns: { right: { color: '#abc' } } },
    'urns.right.color',
    '#ff6872',
    [issue('urns.right.color', 'cor esperada no formato #rrggbb; recebido "#abc"')],
  ],
  [
    'a colour with a leading space is refused',
    { urns: { left: { color: ' #abcdef' } } },
    'urns.left.color',
    '#55b7ff',
    [issue('urns.left.color', 'cor esperada no formato #rrggbb; recebido " #abcdef"')],
  ],
  ['a sequence given as a number becomes text', { urns: { left: { sequence: 7 } } }, 'urns.left.sequence', '7', []],
  ['leading zeros of a sequence are kept', { urns: { left: { sequence: ' 0013 ' } } }, 'urns.left.sequence', '0013', []],
  [
    'a five-digit sequence is refused',
    { urns: { left: { sequence: '12345' } } },
    'urns.left.sequence',
    '22',
    [issue('urns.left.sequence', 'sequência esperada com 1 a 4 dígitos; recebido "12345"')],
  ],
  [
    'a sequence with a letter is refused',
    { urns: { right: { sequence: '1a' } } },
    'urns.right.sequence',
    '13',
    [issue('urns.right.sequence', 'sequência esperada com 1 a 4 dígitos; recebido "1a"')],
  ],
  [
    'a bare picture name is kept',
    { urns: { left: { imagePath: 'voxa-left-abc-foto.png' } } },
    'urns.left.imagePath',
    'voxa-left-abc-foto.png',
    [],
  ],
  [
    'a picture path with folders is refused',
    { urns: { left: { imagePath: '../x.png' } } },
    'urns.left.imagePath',
    '',
    [issue('urns.left.imagePath', 'arquivo importado esperado como nome simples; recebido "../x.png"')],
  ],
  [
    'a picture name of two dots is refused',
    { urns: { left: { imagePath: '..' } } },
    'urns.left.imagePath',
    '',
    [issue('urns.left.imagePath', 'arquivo importado esperado como nome simples; recebido ".."')],
  ],
  [
    'a picture name of 121 characters is refused',
    { urns: { right: { imagePath: 'a'.repeat(121) } } },
    'urns.right.imagePath',
    '',
    [issue('urns.right.imagePath', `arquivo importado esperado como nome simples; recebido "${'a'.repeat(121)}"`)],
  ],
  ['a volume of 0 is kept', { audio: { volume: 0 } }, 'audio.volume', 0, []],
  ['a fractional volume is kept', { audio: { volume: 0.35 } }, 'audio.volume', 0.35, []],
  [
    'a volume above 1 is refused',
    { audio: { volume: 1.5 } },
    'audio.volume',
    0.8,
    [issue('audio.volume', 'esperado número entre 0 e 1; recebido 1.5')],
  ],
  [
    'a volume given as text is refused',
    { audio: { volume: '0.5' } },
    'audio.volume',
    0.8,
    [issue('audio.volume', 'esperado número entre 0 e 1; recebido "0.5"')],
  ],
  [
    'sounds lose duplicates and bad names',
    { audio: { sounds: ['a.mp3', 'a.mp3', '../x'] } },
    'audio.sounds',
    ['a.mp3'],
    [issue('audio.sounds', 'som importado esperado como nome de arquivo; recebido "../x"')],
  ],
  [
    'sounds that are not a list are refused',
    { audio: { sounds: 'a.mp3' } },
    'audio.sounds',
    [],
    [issue('audio.sounds', 'sons importados esperados como lista; recebido "a.mp3"')],
  ],
  [
    '25 distinct sounds keep the first 20',
    { audio: { sounds: Array.from({ length: 25 }, (_, i) => `s${i}.mp3`) } },
    'audio.sounds',
    Array.from({ length: 20 }, (_, i) => `s${i}.mp3`),
    [issue('audio.sounds', 'no máximo 20 sons importados; recebido 25')],
  ],
  ['the beta channel is kept', { updates: { channel: 'beta' } }, 'updates.channel', 'beta', []],
  [
    'an unknown channel is refused',
    { updates: { channel: 'Beta' } },
    'updates.channel',
    'stable',
    [issue('updates.channel', 'canal esperado stable ou beta; recebido "Beta"')],
  ],
  ['a stage of 2,5 times is kept', { stage: { scale: 2.5 } }, 'stage.scale', 2.5, []],
  [
    'a stage size outside the offered ones is refused',
    { stage: { scale: 3 } },
    'stage.scale',
    1,
    [issue('stage.scale', 'tamanho do palco esperado 1, 1.5, 2 ou 2.5; recebido 3')],
  ],
  [
    'a stage size given as text is refused',
    { stage: { scale: '2' } },
    'stage.scale',
    1,
    [issue('stage.scale', 'tamanho do palco esperado 1, 1.5, 2 ou 2.5; recebido "2"')],
  ],
  ['clean capture can be switched off', { stage: { cleanCapture: false } }, 'stage.cleanCapture', false, []],
  [
    'clean capture given as text is refused',
    { stage: { cleanCapture: 'sim' } },
    'stage.cleanCapture',
    true,
    [issue('stage.cleanCapture', 'esperado true ou false; recebido "sim"')],
  ],
  ['the account handle is cleaned', { account: ' @@Conta_1 ' }, 'account', 'Conta_1', []],
  [
    'an invalid account becomes empty',
    { account: 'conta nova' },
    'account',
    '',
    [issue('account', '@ esperado com letras, números, ponto ou sublinhado (sem espaço); recebido "conta nova"')],
  ],
  ['collectedAt is rounded halves upward', { catalog: { collectedAt: 1700000000000.5 } }, 'catalog.collectedAt', 1700000000001, []],
  ['a collectedAt text becomes null silently', { catalog: { collectedAt: '1700000000000' } }, 'catalog.collectedAt', null, []],
  ['a negative collectedAt becomes null silently', { catalog: { collectedAt: -5 } }, 'catalog.collectedAt', null, []],
  ['a collectedAt rounding to 0 becomes null', { catalog: { collectedAt: 0.4 } }, 'catalog.collectedAt', null, []],
  [
    'catalogue gifts are normalised',
    { catalog: { gifts: [{ gift_id: 5655, name: 'Rosa' }, {}] } },
    'catalog.gifts',
    [{ giftId: '5655', name: 'Rosa', imageUrl: null, diamonds: null }],
    [issue('catalog.gifts', 'presente do catálogo sem id ou nome; recebido {}')],
  ],
  [
    'containers that are not records read as empty without an issue',
    { urns: 5, audio: [], catalog: 'x', updates: true },
    'audio',
    { muted: false, volume: 0.8, sounds: [] },
    [],
  ],
];

for (const [name, raw, path, value, issues] of readerCases) {
  test(`normalizeConfig: ${name}`, () => {
    const result = normalizeConfig(raw);
    assert.deepEqual(at(result.config, path), value);
    assert.deepEqual(result.issues, issues);
  });
}

const wholeCases = [
  ['nothing gives the defaults without issues', undefined, []],
  ['null gives the defaults without issues', null, []],
  ['a list gives the defaults and one issue', [1, 2], [issue('config', 'configuração esperada como objeto; recebido [1,2]')]],
  ['a number gives the defaults and one issue', 5, [issue('config', 'configuração esperada como objeto; recebido 5')]],
  ['a text gives the defaults and one issue', 'x', [issue('config', 'configuração esperada como objeto; recebido "x"')]],
];

for (const [name, raw, issues] of wholeCases) {
  test(`normalizeConfig: ${name}`, () => {
    assert.deepEqual(normalizeConfig(raw), { config: defaultConfig(), issues });
  });
}

const versionCases = [
  ['version 1 is read silently', 1, []],
  ['a negative version is read silently', -3, []],
  ['a fractional version is read silently', 0.5, []],
  [
    'version 2 keeps known values and reports that it is newer',
    2,
    [issue('version', 'configuração da versão 2 é mais nova que a suportada (1); campos conhecidos foram aproveitados')],
  ],
  ['version given as text is not numeric', '1', [issue('version', 'versão esperada como número até 1; recebido "1"')]],
  ['a null version is not numeric', null, [issue('version', 'versão esperada como número até 1; recebido null')]],
  ['a NaN version is not numeric', NaN, [issue('version', 'versão esperada como número até 1; recebido null')]],
];

for (const [name, version, issues] of versionCases) {
  test(`normalizeConfig: ${name}`, () => {
    const result = normalizeConfig({ version, round: { durationMs: 90000 }, extra: true });
    assert.equal(result.config.version, 1);
    assert.equal(result.config.round.durationMs, 90000);
    assert.deepEqual(result.issues, issues);
  });
}

test('normalizeConfig: version 0 turns the key of old rules into their id', () => {
  const result = normalizeConfig({
    version: 0,
    rules: [
      { key: 'leao', names: ['leão'], voxa: 'left', pointsPerUnit: 5 },
      { id: 'fica', key: 'ignorada', names: ['rosa'], voxa: 'right', pointsPerUnit: 1 },
    ],
  });
  assert.deepEqual(
    result.config.rules.map((r) => [r.id, r.names]),
    [
      ['leao', ['leao']],
      ['fica', ['rosa']],
    ],
  );
  assert.deepEqual(result.issues, [issue('version', 'configuração migrada de 0 para 1; regras antigas foram convertidas')]);
});

test('normalizeConfig: issues come in document order whatever order the keys were given in', () => {
  const result = normalizeConfig({
    stage: { scale: 0 },
    updates: { channel: 1 },
    audio: { volume: 2 },
    catalog: { gifts: 3 },
    urns: { right: { color: 4 }, left: { color: 5 } },
    round: { autoStart: 6 },
    account: 7,
    rules: 8,
    version: '9',
  });
  assert.deepEqual(
    result.issues.map((i) => i.field),
    [
      'version',
      'rules',
      'account',
      'round.autoStart',
      'urns.left.color',
      'urns.right.color',
      'catalog.gifts',
      'audio.volume',
      'updates.channel',
      'stage.scale',
    ],
  );
});

test('normalizeConfig: keys it does not know never reach the saved text', () => {
  const { config } = normalizeConfig({ extra: 1, round: { durationMs: 90000, speed: 2 }, urns: { left: { font: 'x' }, middle: {} } });
  const text = serializeConfig(config);
  assert.deepEqual(
    ['extra', 'speed', 'font', 'middle'].filter((key) => text.includes(key)),
    [],
  );
});

test('normalizeConfig: absent rules give the factory rules and an empty list stays empty', () => {
  assert.deepEqual(
    normalizeConfig({}).config.rules.map((r) => r.id),
    ['rose-white', 'rose'],
  );
  assert.deepEqual(normalizeConfig({ rules: [] }), { config: { ...defaultConfig(), rules: [] }, issues: [] });
});

test('defaultConfig gives an independent document on every call', () => {
  const first = defaultConfig();
  first.urns.left.label = 'Mudado';
  first.rules[0].names.push('x');
  first.audio.sounds.push('a.mp3');
  assert.deepEqual(JSON.parse(serializeConfig(defaultConfig())), JSON.parse(DEFAULT_TEXT));
});

const LONG = 'x'.repeat(300);
const parseCases = [
  ['no text is a first start', undefined, { config: defaultConfig(), issues: [], recovered: false }],
  ['blank text is a first start', ' \n\t', { config: defaultConfig(), issues: [], recovered: false }],
  [
    'broken text is recovered and quoted whole',
    '{oops',
    {
      config: defaultConfig(),
      issues: [issue('config', 'arquivo de configuração ilegível; recuperado dos padrões. Conteúdo recebido: {oops')],
      recovered: true,
    },
  ],
  [
    'a long unreadable text is quoted as its first 120 characters',
    LONG,
    {
      config: defaultConfig(),
      issues: [issue('config', `arquivo de configuração ilegível; recuperado dos padrões. Conteúdo recebido: ${'x'.repeat(120)}…`)],
      recovered: true,
    },
  ],
  [
    'a valid document is normalised and not recovered',
    '{"round":{"durationMs":5}}',
    {
      config: defaultConfig(),
      issues: [issue('round.durationMs', 'esperado inteiro entre 60000 e 3600000; recebido 5')],
      recovered: false,
    },
  ],
];

for (const [name, text, expected] of parseCases) {
  test(`parseConfigText: ${name}`, () => {
    assert.deepEqual(parseConfigText(text), expected);
  });
}

for (const [name, text] of [
  ['a trailing comma', '{"account":"ab",}'],
  ['a comment', '{"account":"ab"} // nota'],
  ['a byte-order mark', '\uFEFF{"account":"ab"}'],
  ['single quotes', "{'account':'ab'}"],
]) {
  test(`parseConfigText: text with ${name} is not strict JSON and is recovered`, () => {
    const result = parseConfigText(text);
    assert.equal(result.recovered, true);
    assert.equal(result.config.account, '');
  });
}

test('serializeConfig: the default document has exactly the stored text form', () => {
  const text = serializeConfig(defaultConfig());
  assert.equal(text, DEFAULT_TEXT);
  assert.equal(text.split('\n')[1], '  "version": 1,');
  assert.ok(text.endsWith('}\n') && !text.endsWith('\n\n'));
});

// The exact text a value is written as inside the document.
const textCases = [
  ['quote and backslash are escaped', 'a"b\\c', '"a\\"b\\\\c"'],
  ['short control escapes are used', '\b\f\n\r\t', '"\\b\\f\\n\\r\\t"'],
  ['other control characters use lower-case \\u escapes', '\u0001\u001f', '"\\u0001\\u001f"'],
  ['unpaired surrogates are escaped', 'x\ud83dy\udc00', '"x\\ud83dy\\udc00"'],
  ['accents, slash, emoji and DEL are written as they are', 'Coração/😀\u007f\u2028', '"Coração/😀\u007f\u2028"'],
];

for (const [name, value, written] of textCases) {
  test(`serializeConfig: ${name}`, () => {
    const config = { ...defaultConfig(), account: value };
    assert.equal(serializeConfig(config).split('\n')[2], `  "account": ${written},`);
  });
}

const numberCases = [
  [0.8, '0.8'],
  [0.1 + 0.2, '0.30000000000000004'],
  [1e-7, '1e-7'],
  [0.000001, '0.000001'],
  [1, '1'],
  [0, '0'],
];

for (const [volume, written] of numberCases) {
  test(`serializeConfig: the volume ${volume} is written as ${written}`, () => {
    const config = normalizeConfig({ audio: { volume } }).config;
    assert.match(serializeConfig(config), new RegExp(`\\n    "volume": ${written.replace(/[.+]/g, '\\$&')},\\n`));
  });
}

test('serializeConfig: large integers use exponent notation only from 1e21 up', () => {
  const config = normalizeConfig({
    catalog: {
      gifts: [
        { id: 1, name: 'a', diamonds: 1e21 },
        { id: 2, name: 'b', diamonds: 1e20 },
      ],
    },
  }).config;
  const text = serializeConfig(config);
  assert.ok(text.includes('"diamonds": 1e+21\n'));
  assert.ok(text.includes('"diamonds": 100000000000000000000\n'));
});

test('serializeConfig: empty lists are written [] and filled lists one element per line', () => {
  const config = normalizeConfig({ audio: { sounds: ['a.mp3', 'b.ogg'] } }).config;
  assert.ok(serializeConfig(config).includes('    "sounds": [\n      "a.mp3",\n      "b.ogg"\n    ]\n'));
  assert.ok(serializeConfig(defaultConfig()).includes('    "gifts": []\n'));
});
