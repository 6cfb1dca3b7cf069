import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEFAULT_GIFT_RULES, describeValue, matchGiftRule, normalizeGiftName, normalizeGiftRules,
  previewGift, resolveGiftRule, validateGiftRule, validateGiftRules,
} from '../../web/js/giftRules.mjs';

const rule = (fields) => validateGiftRule(fields).rule;

test('describeValue prints absent, text and other values the way messages quote them', () => {
  const cycle = {};
  cycle.self = cycle;
  const cases = [
    [undefined, 'undefined'],
    ['rosa', '"rosa"'],
    [null, 'null'],
    [12, '12'],
    [[1, 'a'], '[1,"a"]'],
    [{ a: 1 }, '{"a":1}'],
    [10n, '10'],
    [Symbol('s'), 'Symbol(s)'],
    [cycle, '[object Object]'],
  ];
  for (const [value, expected] of cases) assert.equal(describeValue(value), expected);
});

test('normalizeGiftName folds accents, case and white space', () => {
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
  for (const [value, expected] of cases) assert.equal(normalizeGiftName(value), expected, JSON.stringify(value));
});

test('matchGiftRule decides by catalogue id first, then by whole normalised name', () => {
  const rules = [
    rule({ id: 'off', giftId: '5655', names: ['rosa 5655'], voxa: 'left', pointsPerUnit: 1, enabled: false }),
    rule({ id: 'rosa', names: ['rosa'], voxa: 'right', pointsPerUnit: 1 }),
    rule({ id: 'branca', giftId: 77, names: ['rosa branca'], voxa: 'left', pointsPerUnit: 3 }),
    rule({ id: 'again', names: ['rosa'], voxa: 'left', pointsPerUnit: 9 }),
  ];
  const cases = [
    ['a disabled rule found by id ends the match before names', { giftId: 5655, name: 'Rosa' }, 'off', 'disabled-rule'],
    ['text and number ids are the same id', { giftId: 77, name: 'x' }, 'branca', 'gift-id'],
    ['an unknown id falls back to the name', { giftId: '999', name: 'ROSA  Branca' }, 'branca', 'name'],
    ['the first rule with the name wins', { name: 'rosa' }, 'rosa', 'name'],
    ['a longer name is not a substring match', { name: 'Rosa Vermelha' }, null, 'unknown-gift'],
    ['no id and no name', {}, null, 'missing-name'],
    ['an empty id counts as none', { giftId: '', name: '' }, null, 'missing-name'],
    ['ids are not trimmed', { giftId: ' 77', name: 'nada' }, null, 'unknown-gift'],
  ];
  for (const [label, gift, id, reason] of cases) {
    const result = matchGiftRule(gift, rules);
    assert.deepEqual([result.rule?.id ?? null, result.reason], [id, reason], label);
    assert.equal(resolveGiftRule(gift, rules)?.id ?? null, reason === 'gift-id' || reason === 'name' ? id : null, label);
  }
});

test('matching uses the factory rules by default and treats a rule without enabled as enabled', () => {
  assert.equal(matchGiftRule({ name: 'Rose White' }).rule.id, 'rose-white');
  assert.equal(resolveGiftRule({ name: 'rosa' })?.id, 'rose');
  assert.equal(matchGiftRule({ name: 'x' }, [{ names: ['x'], voxa: 'left' }]).reason, 'name');
});

test('previewGift reports matched points or why nothing would score', () => {
  const rules = [
    rule({ id: 'r', names: ['rosa'], voxa: 'left', pointsPerUnit: 5 }),
    rule({ id: 'off', names: ['leão'], voxa: 'right', pointsPerUnit: 5, enabled: false }),
  ];
  const cases = [
    [{ name: 'rosa', units: 3 }, { matched: true, rule: rules[0], voxa: 'left', units: 3, points: 15 }],
    [{ name: 'rosa', units: 0 }, { matched: true, rule: rules[0], voxa: 'left', units: 1, points: 5 }],
    [{ name: 'rosa', units: 2.5 }, { matched: true, rule: rules[0], voxa: 'left', units: 1, points: 5 }],
    [{ name: 'Leao' }, { matched: false, reason: 'disabled-rule', rule: rules[1] }],
    [{ name: 'tulipa' }, { matched: false, reason: 'unknown-gift' }],
  ];
  for (const [event, expected] of cases) assert.deepEqual(previewGift(event, rules), expected);
});

test('validateGiftRule cleans a good rule without issues', () => {
  const raw = {
    id: '  r1 ', giftId: ' 5655 ', names: ['Rosa', 'rosa ', 'ROSA', '', 'Leão'], voxa: 'left', pointsPerUnit: 1000000,
    enabled: false, comboMode: 'individual', animation: 'sem-mao', effect: 'fogos', sound: 'bip_2.mp3', soundVolume: 0,
    extra: 'dropped',
  };
  assert.deepEqual(validateGiftRule(raw, 4), {
    rule: {
      id: 'r1', giftId: '5655', names: ['rosa', 'leao'], voxa: 'left', pointsPerUnit: 1000000, enabled: false,
      comboMode: 'individual', animation: 'sem-mao', effect: 'fogos', sound: 'bip_2.mp3', soundVolume: 0,
    },
    issues: [],
  });
});

test('validateGiftRule repairs each bad field and reports it with its path', () => {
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
    ['sound', 'a'.repeat(81), B('sound'), `som esperado 'default', 'silent' ou nome de arquivo importado; recebido "${'a'.repeat(81)}"`, 'default'],
    ['soundVolume', 1.01, B('soundVolume'), 'volume esperado entre 0 e 1; recebido 1.01', 1],
    ['soundVolume', Number.NaN, B('soundVolume'), 'volume esperado entre 0 e 1; recebido null', 1],
  ];
  for (const [field, bad, path, message, fallback] of cases) {
    const raw = { names: ['Rosa'], voxa: 'left', pointsPerUnit: 2, [field]: bad };
    const { rule: cleaned, issues } = validateGiftRule(raw, 3);
    assert.deepEqual(issues, [{ field: path, message }], `${field} ${String(bad)}`);
    assert.deepEqual(cleaned[field], fallback, `${field} fallback`);
  }
});

test('validateGiftRule fills absent optional fields silently and required ones with issues', () => {
  assert.deepEqual(validateGiftRule({ id: 'x', names: 'Rosa' }, 2), {
    rule: {
      id: 'x', giftId: null, names: ['rosa'], voxa: 'right', pointsPerUnit: 1, enabled: true, comboMode: 'batch',
      animation: 'completa', effect: 'brilho', sound: 'default', soundVolume: 1,
    },
    issues: [
      { field: 'rules[2].voxa', message: "voxa esperada 'left' ou 'right'; recebido undefined" },
      { field: 'rules[2].pointsPerUnit', message: 'pontos por unidade esperados inteiros entre 1 e 1000000; recebido undefined' },
    ],
  });
});

test('a rule without a usable id gets one from its gift id, its first name or its index', () => {
  const cases = [
    [{ giftId: ' 5655 ' }, 'rule-gift-5655'],
    [{ giftId: 'abc', names: ['Rosa'] }, 'rule-gift-abc'],
    [{ giftId: 0, names: ['Rosa Branca'] }, 'rule-rosa-branca'],
    [{ names: 'Coração  de Ouro!' }, 'rule-coracao-de-ouro'],
    [{ names: ['!!Um nome muito comprido para caber inteiro'] }, 'rule-um-nome-muito-comprido-p'],
    [{ names: ['★'] }, 'rule-6'],
    [null, 'rule-6'],
  ];
  for (const [raw, id] of cases) assert.equal(validateGiftRule(raw, 6).rule.id, id, JSON.stringify(raw));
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

  const repeated = validateGiftRules([
    good('a', ['rosa', 'leão'], '1'),
    { id: 'b', names: 'x' },
    good('c', ['Leao', 'ROSA'], 1),
  ]);
  assert.deepEqual(repeated.rules.map((r) => r.id), ['a', 'b', 'c']);
  assert.deepEqual(repeated.issues, [
    { field: 'rules[1].voxa', message: "voxa esperada 'left' ou 'right'; recebido undefined" },
    { field: 'rules[1].pointsPerUnit', message: 'pontos por unidade esperados inteiros entre 1 e 1000000; recebido undefined' },
    { field: 'rules[2].giftId', message: 'giftId repetido 1; já usado em rules[0]' },
    { field: 'rules[2].names', message: 'nome repetido "leao"; já usado em rules[0]' },
    { field: 'rules[2].names', message: 'nome repetido "rosa"; já usado em rules[0]' },
  ]);
});

test('normalizeGiftRules gives the factory rules only when the list is absent', () => {
  for (const absent of [undefined, null]) {
    const { rules, issues } = normalizeGiftRules(absent);
    assert.deepEqual(rules, DEFAULT_GIFT_RULES);
    assert.notEqual(rules[0], DEFAULT_GIFT_RULES[0]);
    assert.deepEqual(issues, []);
  }
  assert.deepEqual(normalizeGiftRules([]), { rules: [], issues: [] });
  assert.equal(normalizeGiftRules({}).issues[0].field, 'rules');
});

test('the factory rules cannot be changed by a caller', () => {
  assert.throws(() => { DEFAULT_GIFT_RULES[0].pointsPerUnit = 5; }, TypeError);
  assert.throws(() => { DEFAULT_GIFT_RULES[1].names.push('x'); }, TypeError);
});
