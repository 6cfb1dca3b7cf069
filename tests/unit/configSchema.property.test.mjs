import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { normalizeConfig, parseConfigText, serializeConfig } from '../../web/js/configSchema.mjs';

// Any UTF-16 code unit, lone surrogates and control characters included.
const anyText = (maxLength) => fc.string({ unit: fc.integer({ min: 0, max: 0xffff }).map((c) => String.fromCharCode(c)), maxLength });
const fileName = fc.stringMatching(/^[A-Za-z0-9_.-]{0,12}$/);
const words = fc.array(fc.stringMatching(/^[A-Za-zç]{1,5}$/), { maxLength: 5 }).map((list) => ` ${list.join(' ')}`);
const anyJson = fc.jsonValue({ maxDepth: 2 });
const number = fc.oneof(fc.double(), fc.double({ min: 0, max: 2 }), fc.integer(), fc.constantFrom(-0, 0.5, 1, 0.1 + 0.2, 1e-7, 1e21));
// Mostly plausible values, with anything at all mixed in.
const maybe = (arb) => fc.oneof({ weight: 3, arbitrary: arb }, { weight: 1, arbitrary: anyJson });
const partial = (shape) => fc.record(shape, { requiredKeys: [] });

const urn = partial({
  label: maybe(fc.oneof(words, anyText(16))),
  color: maybe(fc.stringMatching(/^ ?#[0-9a-fA-F]{5,7}$/)),
  sequence: maybe(fc.oneof(fc.stringMatching(/^ ?[0-9]{0,5}$/), fc.nat(99999))),
  imagePath: maybe(fileName),
});

const rule = partial({
  id: maybe(anyText(6)),
  key: maybe(fc.string({ maxLength: 6 })),
  giftId: maybe(fc.oneof(fc.stringMatching(/^[0-9]{0,21}$/), fc.nat())),
  names: maybe(fc.oneof(fc.array(anyText(8), { maxLength: 3 }), anyText(8))),
  voxa: maybe(fc.constantFrom('left', 'right', 'center')),
  pointsPerUnit: maybe(fc.oneof(fc.integer({ min: -2, max: 1000002 }), number)),
  enabled: maybe(fc.boolean()),
  comboMode: maybe(fc.constantFrom('batch', 'individual', 'x')),
  animation: maybe(fc.constantFrom('completa', 'rapida', 'destaque', 'sem-mao', 'x')),
  effect: maybe(fc.constantFrom('brilho', 'confete', 'fogos', 'x')),
  sound: maybe(fc.oneof(fc.constantFrom('default', 'silent'), fileName)),
  soundVolume: maybe(number),
});

const gift = partial({
  giftId: maybe(fc.oneof(fc.nat(), fc.stringMatching(/^ ?[0-9]{0,3}a?$/))),
  gift_id: maybe(fc.nat(50)),
  name: maybe(anyText(90)),
  imageUrl: maybe(fc.oneof(fc.constant(' https://cdn/a.png'), fc.webUrl(), anyText(10))),
  image: maybe(partial({ url_list: maybe(fc.array(fc.webUrl(), { maxLength: 2 })) })),
  diamonds: maybe(fc.oneof(fc.integer({ min: -1 }), fc.stringMatching(/^[0-9]{0,4}$/), number)),
});

const configLike = partial({
  version: maybe(fc.oneof(fc.constantFrom(0, 1, 2, '1'), number)),
  account: maybe(fc.oneof(fc.stringMatching(/^ ?@{0,2}[A-Za-z0-9._ ]{0,26}$/), anyText(6))),
  round: maybe(
    partial({
      durationMs: maybe(fc.oneof(fc.integer({ min: 50000, max: 3700000 }), number)),
      autoStart: maybe(fc.boolean()),
      autoRestart: maybe(fc.boolean()),
      winnerExposureMs: maybe(fc.integer({ min: 2000, max: 130000 })),
      extra: anyJson,
    }),
  ),
  urns: maybe(partial({ left: maybe(urn), right: maybe(urn) })),
  rules: maybe(fc.array(maybe(rule), { maxLength: 4 })),
  catalog: maybe(partial({ collectedAt: maybe(number), gifts: maybe(fc.array(maybe(gift), { maxLength: 4 })) })),
  audio: maybe(
    partial({
      muted: maybe(fc.boolean()),
      volume: maybe(number),
      sounds: maybe(fc.array(maybe(fileName), { maxLength: 24 })),
    }),
  ),
  updates: maybe(partial({ channel: maybe(fc.constantFrom('stable', 'beta', 'nightly')) })),
  extra: anyJson,
});

const anyInput = fc.oneof(configLike, anyJson, fc.anything());

test('normalizeConfig never throws, whatever it is given', () => {
  fc.assert(
    fc.property(anyInput, (raw) => {
      const { config, issues } = normalizeConfig(raw);
      assert.equal(typeof config, 'object');
      assert.ok(Array.isArray(issues));
    }),
    { numRuns: 2000 },
  );
});

// Two rule problems are kept on purpose and reported on every read: duplicated ids and names stay in
// the list, and a rule whose names were unusable keeps an empty list (no name can be invented). Any
// other issue on the second pass would mean the first pass left something unrepaired.
const isKeptRuleProblem = (issue) =>
  / repetido /.test(issue.message) || (issue.field === 'rules[].names' && issue.message.endsWith('recebido []'));

// JSON has a single zero: -0 is stored as 0.
const oneZero = (value) => JSON.parse(JSON.stringify(value));

test('normalising a normalised document changes nothing and finds nothing new to repair', () => {
  fc.assert(
    fc.property(anyInput, (raw) => {
      const once = normalizeConfig(raw).config;
      const twice = normalizeConfig(once);
      assert.deepStrictEqual(twice.config, once);
      assert.deepStrictEqual(
        twice.issues.filter((issue) => !isKeptRuleProblem(issue)),
        [],
      );
    }),
    { numRuns: 2000 },
  );
});

test('the text form of a normalised document reads back as the same document', () => {
  fc.assert(
    fc.property(anyInput, (raw) => {
      const config = normalizeConfig(raw).config;
      const back = parseConfigText(serializeConfig(config));
      assert.equal(back.recovered, false);
      assert.deepStrictEqual(back.config, oneZero(config));
    }),
    { numRuns: 2000 },
  );
});
