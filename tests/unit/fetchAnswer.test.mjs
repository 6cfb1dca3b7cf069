import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answerJson, readAnswer } from '../../web/js/fetchAnswer.mjs';

const json = (status, body) => new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
const text = (status, body) => new Response(body, { status });

test('answerJson answers the body of a success and the server text of a failure', async (t) => {
  const cases = [
    ['a success with a body', json(200, { id: 'p_1' }), { value: { id: 'p_1' } }],
    ['a success whose JSON is null', text(200, 'null'), { value: null }],
    ['a refusal with the server text', json(409, { error: 'nenhuma rodada aberta' }), { error: 'nenhuma rodada aberta' }],
    ['a refusal without a body', text(502, ''), { error: 'HTTP 502' }],
    ['a refusal whose body is not JSON', text(500, '<html>falha</html>'), { error: 'HTTP 500' }],
    ['a refusal whose error is empty', json(400, { error: '' }), { error: 'HTTP 400' }],
    ['a refusal whose error is a number', json(400, { error: 7 }), { error: '7' }],
  ];
  for (const [name, response, expected] of cases) {
    await t.test(name, async () => {
      if ('error' in expected) await assert.rejects(answerJson(response), { message: expected.error });
      else assert.deepEqual(await answerJson(response), expected.value);
    });
  }
});

test('answerJson lets the parse failure of a success through: a broken answer is not an empty one', async () => {
  await assert.rejects(answerJson(text(200, '{"id":')), SyntaxError);
});

test('readAnswer answers status and body, and null for a body that is not JSON', async (t) => {
  const cases = [
    ['a success', json(200, { token: 't' }), { ok: true, status: 200, body: { token: 't' } }],
    ['a lockout with its body', json(429, { retryAfterMs: 60000 }), { ok: false, status: 429, body: { retryAfterMs: 60000 } }],
    ['a success that is not JSON', text(200, 'ok'), { ok: true, status: 200, body: null }],
    ['a refusal without a body', text(401, ''), { ok: false, status: 401, body: null }],
  ];
  for (const [name, response, expected] of cases) {
    await t.test(name, async () => assert.deepEqual(await readAnswer(response), expected));
  }
});
