import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEFAULT_GIFT_RULES,
  matchGiftRule,
  normalizeGiftName,
  normalizeGiftRules,
  previewGift,
  resolveGiftRule,
  validateGiftRule,
  validateGiftRules,
} from '../../web/js/giftRules.mjs';

const rule = (fields) => validateGiftRule(fields).rule;

test('normalizeGiftName folds accents, case and white space', async (t) => {
  const cases = [
    ['  ROSA  BRANCA ', 'rosa branca'],
    ['Coração', 'coracao'],
    ['Rosa\u00a0\t\nBranca', 'rosa branca'],
    ['Cafe\u0301', 'cafe'],
    [undefined, ''],
    [null, ''],
    [5655, '5655'],
    ['   ', ''],
  ];
  for (const [value, expected] of cases) {
    await t.test(JSON.stringify(value) ?? 'undefined', () => assert.equal(normalizeGiftName(value), expected));
  }
});

test('matchGiftRule decides by catalogue id first, then by whole normalised name', async (t) => {
  const rules = [
    rule({ id: 'off', giftId: '5655', names: ['rosa 5655'], voxa: 'left', pointsPerUnit: 1, enabled: false }),
    rule({ id: 'rosa', names: ['rosa'], voxa: 'right', pointsPerUnit: 1 }),
    rule({ id: 'branca', giftId: 77, names: ['rosa branca'], voxa: 'left', pointsPerUnit: 3 }),
    rule({ id: 'again', names: ['rosa'], voxa: 'left', pointsPerUnit: 9 }),
  ];
  const cases = [
    ['a disabled rule found by id ends the match before names', { giftId: 5655, name: 'Rosa' }, 'off', 'disabled-rule', null],
    ['text and number ids are the same id', { giftId: 77, name: 'x' }, 'branca', 'gift-id', 'branca'],
    ['an unknown id falls back to the name', { giftId: '999', name: 'ROSA  Branca' }, 'branca', 'name', 'branca'],
    ['the first rule with the name wins', { name: 'rosa' }, 'rosa', 'name', 'rosa'],
    ['a longer name is not a substring match', { name: 'Rosa Vermelha' }, null, 'unknown-gift', null],
    ['no id and no name', {}, null, 'missing-name', null],
    ['an empty id counts as none', { giftId: '', name: '' }, null, 'missing-name', null],
    ['ids are not trimmed', { giftId: ' 77', name: 'nada' }, null, 'unknown-gift', null],
  ];
  for (const [label, gift, id, reason, resolved] of cases) {
    await t.test(label, () => {
      const result = matchGiftRule(gift, rules);
      assert.deepEqual([result.rule?.id ?? null, result.reason], [id, reason]);
      assert.equal(resolveGiftRule(gift, rules)?.id ?? null, resolved);
    });
  }
});

test('matching uses the factory rules by default and treats a rule without enabled as enabled', () => {
  assert.equal(matchGiftRule({ name: 'Rose White' }).rule.id, 'rose-white');
  assert.equal(resolveGiftRule({ name: 'rosa' })?.id, 'rose');
  assert.equal(matchGiftRule({ name: 'x' }, [{ names: ['x'], voxa: 'left' }]).reason, 'name');
});

test('previewGift reports matched points or why nothing would score', async (t) => {
  const rules = [
    rule({ id: 'r', names: ['rosa'], voxa: 'left', pointsPerUnit: 5 }),
    rule({ id: 'off', names: ['leão'], voxa: 'right', pointsPerUnit: 5, enabled: false }),
  ];
  const cases = [
    [
      'three units score three times the points',
      { name: 'rosa', units: 3 },
      { matched: true, rule: rules[0], voxa: 'left', units: 3, points: 15 },
    ],
    ['zero units count as one', { name: 'rosa', units: 0 }, { matched: true, rule: rules[0], voxa: 'left', units: 1, points: 5 }],
    ['fractional units count as one', { name: 'rosa', units: 2.5 }, { matched: true, rule: rules[0], voxa: 'left', units: 1, points: 5 }],
    ['a disabled rule does not score', { name: 'Leao' }, { matched: false, reason: 'disabled-rule', rule: rules[1] }],
    ['an unknown gift does not score', { name: 'tulipa' }, { matched: false, reason: 'unknown-gift' }],
  ];
  for (const [name, event, expected] of cases) {
    await t.test(name, () => assert.deepEqual(previewGift(event, rules), expected));
  }
});

test('validateGiftRule cleans a good rule without issues', () => {
  const raw = {
    id: '  r1 ',
    giftId: ' 5655 ',
    names: ['Rosa', 'rosa ', 'ROSA', '', 'Leão'],
    voxa: 'left',
    pointsPerUnit: 1000000,
    enabled: false,
    comboMode: 'individual',
    animation: 'sem-mao',
    effect: 'fogos',
    sound: 'bip_2.mp3',
    soundVolume: 0,
    extra: 'dropped',
  };
  assert.deepEqual(validateGiftRule(raw, 4), {
    rule: {
      id: 'r1',
      giftId: '5655',
      names: ['rosa', 'leao'],
      voxa: 'left',
      pointsPerUnit: 1000000,
      enabled: false,
      comboMode: 'individual',
      animation: 'sem-mao',
      effect: 'fogos',
      sound: 'bip_2.mp3',
      soundVolume: 0,
    },
    issues: [],
  });
});

test('validateGiftRule repairs each bad field and reports it with its path', async (t) => {
  const B = (field) => `rules[3].${field}`;
  const cases = [
    ['id', '   ', 'rules[].id', 'id esperado como texto não vazio; recebido "   "', 'rule-rosa'],
    ['id', 7, 'rules[].id', 'id esperado como texto não vazio; recebido 7', 'rule-rosa'],
    ['giftId', '12a', 'rules[].giftId', 'giftId esperado como dígitos; recebido "12a"', null],
    ['giftId', '123456789012345678901', 'rules[].giftId', 'giftId esperado como dígitos; recebido "123456789012345678901"', null],
    ['giftId', -5, 'rules[].giftId', 'giftId esperado como dígitos; recebido -5', null],
    ['names', [], 'rules[].names', 'nomes esperados como lista não vazia; recebido []', []],
    ['names', ['  '], 'rules[].names', 'nomes esperados como lista não vazia; recebido ["  "]', []],
    ['voxa', 'nulo', B('voxa'), `voxa esperada 'left' ou 'right'; recebido "nulo"`, 'right'],
    ['pointsPerUnit', 0, B('pointsPerUnit'), 'pontos por unidade esperados inteiros entre 1 e 1000000; recebido 0', 1],
    ['pointsPerUnit', 1.5, B('pointsPerUnit'), 'pontos por unidade esperados inteiros entre 1 e 1000000; recebido 1.5', 1],
    ['pointsPerUnit', '2', B('pointsPerUnit'), 'pontos por unidade esperados inteiros entre 1 e 1000000; recebido "2"', 1],
    ['enabled', null, B('enabled'), 'regra ligada/desligada esperada como booleano; recebido null', true],
    ['comboMode', 'duplo', B('comboMode'), 'opções disponíveis batch, individual; recebido "duplo"', 'batch'],
    ['animation', 'lenta', B('animation'), 'opções disponíveis completa, rapida, destaque, sem-mao; recebido "lenta"', 'completa'],
    ['effect', '', B('effect'), 'opções disponíveis brilho, confete, fogos; recebido ""', 'brilho'],
    ['sound', '../x.mp3', B('sound'), "som esperado 'default', 'silent' ou nome de arquivo importado; recebido \"../x.mp3\"", 'default'],
    [
      'sound',
      'a'.repeat(81),
      B('sound'),
      `som esperado 'default', 'silent' ou nome de arquivo importado; recebido "${'a'.repeat(81)}"`,
      'default',
    ],
    ['soundVolume', 1.01, B('soundVolume'), 'volume esperado entre 0 e 1; recebido 1.01', 1],
    ['soundVolume', Number.NaN, B('soundVolume'), 'volume esperado entre 0 e 1; recebido null', 1],
  ];
  for (const [field, bad, path, message, fallback] of cases) {
    await t.test(`${field} ${Number.isNaN(bad) ? 'NaN' : JSON.stringify(bad)}`, () => {
      const raw = { names: ['Rosa'], voxa: 'left', pointsPerUnit: 2, [field]: bad };
      const { rule: cleaned, issues } = validateGiftRule(raw, 3);
      assert.deepEqual(issues, [{ field: path, message }]);
      assert.deepEqual(cleaned[field], fallback);
    });
  }
});

test('validateGiftRule fills absent optional fields silently and required ones with issues', () => {
  assert.deepEqual(validateGiftRule({ id: 'x', names: 'Rosa' }, 2), {
    rule: {
      id: 'x',
      giftId: null,
      names: ['rosa'],
      voxa: 'right',
      pointsPerUnit: 1,
      enabled: true,
      comboMode: 'batch',
      animation: 'completa',
      effect: 'brilho',
      sound: 'default',
      soundVolume: 1,
    },
    issues: [
      { field: 'rules[2].voxa', message: "voxa esperada 'left' ou 'right'; recebido undefined" },
      { field: 'rules[2].pointsPerUnit', message: 'pontos por unidade esperados inteiros entre 1 e 1000000; recebido undefined' },
    ],
  });
});

test('a rule without a usable id gets one from its gift id, its first name or its index', async (t) => {
  const cases = [
    [{ giftId: ' 5655 ' }, 'rule-gift-5655'],
    [{ giftId: 'abc', names: ['Rosa'] }, 'rule-gift-abc'],
    [{ giftId: 0, names: ['Rosa Branca'] }, 'rule-rosa-branca'],
    [{ names: 'Coração  de Ouro!' }, 'rule-coracao-de-ouro'],
    [{ names: ['!!Um nome muito comprido para caber inteiro'] }, 'rule-um-nome-muito-comprido-p'],
    [{ names: ['★'] }, 'rule-6'],
    [null, 'rule-6'],
  ];
  for (const [raw, id] of cases) {
    await t.test(JSON.stringify(raw), () => assert.equal(validateGiftRule(raw, 6).rule.id, id));
  }
});

test('validateGiftRules checks the list, its size and repeated ids and names', () => {
  const good = (id, names, giftId = null) => ({ id, giftId, names, voxa: 'left', pointsPerUnit: 1 });
  assert.deepEqual(validateGiftRules('rosa'), {
    rules: [],
    issues: [{ field: 'rules', message: 'regras esperadas como lista; recebido "rosa"' }],
  });

  const many = Array.from({ length: 201 }, (_, i) => good(`r${i}`, [`n${i}`]));
  const capped = validateGiftRules(many);
  assert.equal(capped.rules.length, 200);
  assert.deepEqual(capped.issues, [{ field: 'rules', message: 'no máximo 200 regras; recebido 201' }]);

  const repeated = validateGiftRules([good('a', ['rosa', 'leão'], '1'), { id: 'b', names: 'x' }, good('c', ['Leao', 'ROSA'], 1)]);
  assert.deepEqual(
    repeated.rules.map((r) => r.id),
    ['a', 'b', 'c'],
  );
  assert.deepEqual(repeated.issues, [
    { field: 'rules[1].voxa', message: "voxa esperada 'left' ou 'right'; recebido undefined" },
    { field: 'rules[1].pointsPerUnit', message: 'pontos por unidade esperados inteiros entre 1 e 1000000; recebido undefined' },
    { field: 'rules[2].giftId', message: 'giftId repetido 1; já usado em rules[0]' },
    { field: 'rules[2].names', message: 'nome repetido "leao"; já usado em rules[0]' },
    { field: 'rules[2].names', message: 'nome repetido "rosa"; já usado em rules[0]' },
  ]);
});

test('normalizeGiftRules gives the factory rules only when the list is absent', async (t) => {
  for (const absent of [undefined, null]) {
    await t.test(`${absent} gives fresh copies of the factory rules`, () => {
      const { rules, issues } = normalizeGiftRules(absent);
      assert.deepEqual(rules, DEFAULT_GIFT_RULES);
      assert.notEqual(rules[0], DEFAULT_GIFT_RULES[0]);
      assert.deepEqual(issues, []);
    });
  }
  assert.deepEqual(normalizeGiftRules([]), { rules: [], issues: [] });
  assert.equal(normalizeGiftRules({}).issues[0].field, 'rules');
});

test('the factory rules cannot be changed by a caller', () => {
  assert.throws(() => {
    DEFAULT_GIFT_RULES[0].pointsPerUnit = 5;
  }, TypeError);
  assert.throws(() => {
    DEFAULT_GIFT_RULES[1].names.push('x');
  }, TypeError);
});
