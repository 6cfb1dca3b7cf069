// The vote server's price constants, read from its header as the compiler reads them.
import { readFileSync } from 'node:fs';

export const VOTE_PRICE_HEADER = new URL('../../server/vote_price.hpp', import.meta.url);

/**
 * `constexpr long long kName = <integer, or a product of integers and earlier names>;`
 * @param {string} text
 * @returns {Record<string, number>}
 */
export function serverConstants(text) {
  /** @type {Record<string, number>} */
  const values = {};
  for (const [, name, expression] of text.matchAll(/constexpr\s+long\s+long\s+(k\w+)\s*=\s*([^;]+);/g)) {
    values[name] = expression
      .split('*')
      .map((factor) => factor.trim())
      .reduce((product, factor) => {
        const value = /^\d[\d']*$/.test(factor) ? Number(factor.replaceAll("'", '')) : values[factor];
        if (!Number.isInteger(value)) throw new Error(`fator desconhecido em ${name}: ${factor}`);
        return product * value;
      }, 1);
  }
  return values;
}

export const serverVotePrice = () => serverConstants(readFileSync(VOTE_PRICE_HEADER, 'utf8'));
