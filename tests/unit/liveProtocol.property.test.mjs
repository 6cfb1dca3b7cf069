import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { EVENT_TYPES, LIVE_STATES, parseAgentEvent, sanitizeDiagnostic } from '../../web/js/liveProtocol.mjs';

// Any UTF-16 code unit, lone surrogates and control characters included.
const anyText = (maxLength) => fc.string({ unit: fc.integer({ min: 0, max: 0xffff }).map((c) => String.fromCharCode(c)), maxLength });
const stateLike = fc.record(
  {
    type: fc.constantFrom('state', 'gift', 'error', 'hello'),
    state: fc.oneof(fc.constantFrom(...LIVE_STATES), fc.anything()),
    message: fc.oneof(anyText(40), fc.anything()),
    attempt: fc.anything(),
    retryInMs: fc.anything(),
    roomId: fc.anything(),
  },
  { requiredKeys: ['type'] },
);
const anyLine = fc.oneof(
  anyText(80),
  fc.jsonValue().map((value) => JSON.stringify(value)),
  stateLike.map((value) => JSON.stringify(value) ?? ''),
  fc.anything(),
);

test('parseAgentEvent never throws and always answers an event of the vocabulary', () => {
  fc.assert(
    fc.property(anyLine, (line) => {
      const event = parseAgentEvent(line);
      assert.ok(EVENT_TYPES.includes(event.type));
      if (event.type === 'state') {
        assert.ok(LIVE_STATES.includes(event.state));
        assert.equal(typeof event.message, 'string');
        assert.ok(Number.isInteger(event.attempt) && Number.isInteger(event.retryInMs));
      }
    }),
    { numRuns: 2000 },
  );
});

// Surroundings hold no ":" or "=", so the planted pair is the only thing that looks like a secret.
const surrounding = anyText(30).filter((text) => !/[:=]/.test(text));
const secret = fc.stringMatching(/^[A-Za-z0-9_\-.+/]{6,40}$/);
const key = fc
  .constantFrom('sessionid', 'session_id', 'session_token', 'cookie', 'signature', 'sign', 'token', 'sessionId')
  .chain((word) =>
    fc
      .array(fc.boolean(), { minLength: word.length, maxLength: word.length })
      .map((upper) => [...word].map((c, i) => (upper[i] ? c.toUpperCase() : c)).join('')),
  );
const planted = fc.oneof(
  fc.tuple(key, fc.constantFrom('=', ':', ' = ', ': ', '="', ': "')).map(
    ([k, sep]) =>
      (value) =>
        `${k}${sep}${value}`,
  ),
  fc.constantFrom('sessionId', 'cookie', 'SESSIONID', 'Cookie').map((k) => (value) => `"${k}": "${value}"`),
  fc.constant((value) => `js_api_token=${value};`),
);

test('sanitizeDiagnostic never lets a planted secret value through', () => {
  fc.assert(
    fc.property(surrounding, planted, secret, surrounding, (before, plant, value, after) => {
      fc.pre(!before.includes(value) && !after.includes(value));
      const text = `${before} ${plant(value)} ${after}`;
      assert.ok(!sanitizeDiagnostic(text).includes(value), text);
    }),
    { numRuns: 3000 },
  );
});
