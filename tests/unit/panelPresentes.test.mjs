import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_GIFT_RULES, previewGift, validateGiftRules } from '../../web/js/giftRules.mjs';
import { BLANK_FORM, formRule, formValues, ruleForGift, ruleRowTexts, testText, withUniqueId } from '../../web/js/panelPresentes.mjs';

const form = (changes = {}) => ({ ...BLANK_FORM, ...changes });

test('the form rule normalises the name, trims the giftId and clamps the volume', () => {
  assert.deepEqual(formRule(form({ name: '  Coração  Azul ', giftId: ' 5655 ', points: '3', volume: '140', voxa: 'left' })), {
    giftId: '5655',
    names: ['coracao azul'],
    voxa: 'left',
    pointsPerUnit: 3,
    enabled: true,
    comboMode: 'batch',
    animation: 'completa',
    effect: 'brilho',
    sound: 'default',
    soundVolume: 1,
  });
});

const formReadings = [
  ['an empty giftId is null', { giftId: '   ' }, { giftId: null }],
  ['points typed as 2.5 stay 2.5 so validation refuses them', { points: '2.5' }, { pointsPerUnit: 2.5 }],
  ['an empty points field reads as 0', { points: '' }, { pointsPerUnit: 0 }],
  ['a volume of 35 is 0.35', { volume: '35' }, { soundVolume: 0.35 }],
  ['a negative volume is clamped to 0', { volume: '-5' }, { soundVolume: 0 }],
];

for (const [name, changes, expected] of formReadings) {
  test(`form rule: ${name}`, () => {
    const rule = formRule(form(changes));
    for (const [key, value] of Object.entries(expected)) assert.equal(rule[key], value, key);
  });
}

test('the form rule carries the id only while a stored rule is edited', () => {
  assert.equal('id' in formRule(form()), false);
  assert.equal(formRule(form(), 'rose').id, 'rose');
});

test('form values of a stored rule take its first name and the volume as a rounded percentage', () => {
  const rule = { ...DEFAULT_GIFT_RULES[0], giftId: '77', soundVolume: 0.456, enabled: false, sound: 'apito.mp3' };
  assert.deepEqual(formValues(rule), {
    name: 'rosa branca',
    aliases: 'rose white',
    giftId: '77',
    voxa: 'left',
    points: 1,
    comboMode: 'batch',
    animation: 'completa',
    effect: 'brilho',
    sound: 'apito.mp3',
    volume: 46,
    enabled: false,
  });
});

test('form values of a partial record fall back to the blank form, and nothing gives the blank form', () => {
  assert.deepEqual(formValues({ names: ['girassol'], voxa: 'left' }), form({ name: 'girassol', voxa: 'left' }));
  assert.deepEqual(formValues(null), form());
});

// The factory "rosa" rule edited through the form: what it answers to after the save.
const aliasEdits = [
  ['changing only the effect keeps the English name', { effect: 'confete' }, ['rosa', 'rose'], 'name'],
  ['emptying the other names removes them', { aliases: '' }, ['rosa'], 'unknown-gift'],
  ['another name can be added beside the kept one', { aliases: 'rose, Rosa  Vermelha' }, ['rosa', 'rose', 'rosa vermelha'], 'name'],
  ['a repeated or blank name in the field is dropped', { aliases: 'Rosa, , ROSE,rose' }, ['rosa', 'rose'], 'name'],
];

for (const [name, changes, names, roseReason] of aliasEdits) {
  test(`editing a stored rule: ${name}`, () => {
    const stored = DEFAULT_GIFT_RULES.map((rule) => structuredClone(rule));
    const edited = formRule({ ...formValues(stored[1]), ...changes }, stored[1].id);
    const saved = validateGiftRules([stored[0], edited]);
    const rose = previewGift({ name: 'Rose', units: 1 }, saved.rules);
    assert.deepEqual(
      { issues: saved.issues, names: saved.rules[1].names, rose: rose.matched ? 'name' : rose.reason },
      { issues: [], names, rose: roseReason },
    );
  });
}

const rows = [
  ['a factory rule', DEFAULT_GIFT_RULES[1], ['rosa', 'voxa direita', '1 pt/un.', 'lote · completa · brilho']],
  [
    'a disabled silent individual rule with a giftId',
    {
      ...DEFAULT_GIFT_RULES[0],
      giftId: '5655',
      comboMode: 'individual',
      animation: 'sem-mao',
      effect: 'fogos',
      sound: 'silent',
      enabled: false,
      pointsPerUnit: 50,
    },
    ['rosa branca · giftId 5655', 'voxa esquerda', '50 pt/un.', 'individual · sem-mao · fogos · sem som · desligada'],
  ],
  [
    'a rule with an imported sound and no name',
    { ...DEFAULT_GIFT_RULES[1], names: [], sound: 'apito.mp3', effect: 'confete' },
    ['sem nome', 'voxa direita', '1 pt/un.', 'lote · completa · confete · apito.mp3'],
  ],
];

for (const [name, rule, expected] of rows) {
  test(`rule row of ${name}`, () => {
    assert.deepEqual(ruleRowTexts(rule), expected);
  });
}

const tests = [
  [
    'a scoring preview names the points, the side and the rule per unit',
    { giftId: null, name: 'girassol', rules: [{ ...DEFAULT_GIFT_RULES[0], names: ['girassol'], pointsPerUnit: 5 }] },
    'teste: +5 na voxa esquerda (5 por unidade) · nada foi enviado à rodada',
  ],
  [
    'a gift without name nor id does not score with missing-name',
    { giftId: null, name: '', rules: DEFAULT_GIFT_RULES },
    'teste: presente não pontua (presente sem nome) · nada foi enviado à rodada',
  ],
  [
    'an unknown gift does not score with unknown-gift',
    { giftId: null, name: 'leão', rules: DEFAULT_GIFT_RULES },
    'teste: presente não pontua (presente sem regra) · nada foi enviado à rodada',
  ],
];

for (const [name, { rules, ...gift }, expected] of tests) {
  test(`test text: ${name}`, () => {
    assert.equal(testText(previewGift({ ...gift, units: 1 }, rules)), expected);
  });
}

const picks = [
  ['by giftId compared as text', { giftId: 5655, name: 'Outro' }, 'by-id'],
  ['by a normalised name among the names, not only the first', { giftId: '1', name: 'Coração' }, 'by-name'],
  ['the first rule in stored order wins', { giftId: '5655', name: 'coracao' }, 'by-id'],
  ['nothing for an unknown gift', { giftId: '9', name: 'Leão' }, null],
  ['nothing for an empty name without id', { name: '  ' }, null],
];
const pickRules = [
  { id: 'by-id', giftId: '5655', names: ['rosa'] },
  { id: 'by-name', giftId: null, names: ['amor', 'coracao'] },
  { id: 'empty', giftId: null, names: [''] },
];

for (const [name, gift, expected] of picks) {
  test(`catalogue pick finds the stored rule ${name}`, () => {
    assert.equal(ruleForGift(pickRules, gift)?.id ?? null, expected);
  });
}

test('catalogue pick takes an earlier rule holding the name over a later one holding the giftId', () => {
  const rules = [
    { id: 'by-name', giftId: null, names: ['rosa'] },
    { id: 'by-id', giftId: '5655', names: ['outra'] },
  ];
  assert.equal(ruleForGift(rules, { giftId: '5655', name: 'Rosa' })?.id, 'by-name');
});

test('a new rule whose name-made id is already taken gets the next free number', () => {
  const stored = [
    { id: 'rule-girassol', names: ['sol'] },
    { id: 'rule-girassol-2', names: ['flor'] },
  ];
  const { rules } = validateGiftRules([...stored, { names: ['Girassol'], voxa: 'left', pointsPerUnit: 1 }]);
  assert.equal(rules[2].id, 'rule-girassol');
  assert.deepEqual(
    withUniqueId(rules, 2).map((rule) => rule.id),
    ['rule-girassol', 'rule-girassol-2', 'rule-girassol-3'],
  );
  assert.equal(withUniqueId(rules.slice(1), 1)[1].id, 'rule-girassol');
});
