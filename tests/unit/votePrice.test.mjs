// The vote server enforces the price; the pages show it. Both must say the same, so the server's
// header is read here as the compiler reads it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ASAAS_MIN_CENTS, ASAAS_MIN_REAIS, CENTS_PER_VOTE, centsFromReais, votesFromCents } from '../../web/js/credits.mjs';
import { serverConstants, serverVotePrice } from '../helpers/votePrice.mjs';

test('the pages and the vote server hold the same price and minimum', () => {
  const server = serverVotePrice();
  assert.deepEqual(
    { perVote: CENTS_PER_VOTE, minReais: ASAAS_MIN_REAIS, minCents: ASAAS_MIN_CENTS },
    { perVote: server.kCentsPerVote, minReais: server.kMinReais, minCents: server.kMinVoteCents },
  );
});

test('the header reader follows products of earlier names and refuses unknown ones', async (t) => {
  const cases = [
    ['plain and grouped digits', "inline constexpr long long kA = 5;\ninline constexpr long long kB = 1'000;", { kA: 5, kB: 1000 }],
    ['a product', 'constexpr long long kA = 100;\nconstexpr long long kB = 7 * kA;', { kA: 100, kB: 700 }],
  ];
  for (const [name, text, expected] of cases) {
    await t.test(name, () => assert.deepEqual(serverConstants(text), expected));
  }
  assert.throws(() => serverConstants('constexpr long long kB = kMissing * 2;'), /fator desconhecido/);
});

test('the smallest charge the server takes is the smallest the pages ask for', () => {
  const server = serverVotePrice();
  assert.equal(centsFromReais(server.kMinReais), server.kMinVoteCents);
  assert.equal(votesFromCents(server.kMinVoteCents), server.kMinReais);
  assert.throws(() => centsFromReais(server.kMinReais - 1));
  assert.throws(() => votesFromCents(server.kMinVoteCents + server.kCentsPerVote / 2));
});
