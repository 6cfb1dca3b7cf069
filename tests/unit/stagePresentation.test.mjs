import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatVoteShare, winnerPresentation } from '../../web/js/resultPresentation.mjs';
import { boardHeadline } from '../../web/js/boardHeadline.mjs';
import { giftCountText, voteFeedText, sharePercent } from '../../web/js/boardView.mjs';

test('vote shares read with one decimal, a comma and halves rounded up', async (t) => {
  const cases = [
    [0.625, '62,5%'],
    [0.375, '37,5%'],
    [0, '0,0%'],
    [1, '100,0%'],
    [1 / 3, '33,3%'],
    [2 / 3, '66,7%'],
    [0.0005, '0,1%'],
    [0.1235, '12,4%'],
  ];
  for (const [share, text] of cases) {
    await t.test(`${share} reads ${text}`, () => assert.equal(formatVoteShare(share), text));
  }
});

test('the share bar takes the share in whole percent, clamped and halves rounded up', async (t) => {
  const cases = [
    [0.625, 63],
    [0.375, 38],
    [0, 0],
    [1, 100],
    [0.285, 29],
    [1.4, 100],
    [-0.2, 0],
    [Number.NaN, 0],
  ];
  for (const [share, percent] of cases) {
    await t.test(`${share} fills ${percent}%`, () => assert.equal(sharePercent(share), percent));
  }
});

test('a board is titled with its vote number, never with the side label', async (t) => {
  const cases = [
    [{ label: 'Azul', sequence: '22' }, '22'],
    [{ label: 'Vermelho', sequence: '7' }, '7'],
    [{ label: 'Azul' }, ''],
    [null, ''],
  ];
  for (const [snap, title] of cases) {
    await t.test(JSON.stringify(snap), () => assert.equal(boardHeadline(snap), title));
  }
});

test('the feed names the source, viewer, gift, units, folding and points of the vote on screen', async (t) => {
  const vote = { viewer: 'ana', giftName: 'Rosa', units: 1, points: 1, grouped: false, merged: 0, test: false };
  const cases = [
    { name: 'a live vote of 3 roses', vote: { ...vote, units: 3, points: 3 }, text: 'LIVE ana · Rosa x3 · +3' },
    { name: 'a single test rose', vote: { ...vote, viewer: '@teste1', test: true }, text: 'TESTE @teste1 · Rosa · +1' },
    {
      name: 'a paid vote of 12',
      vote: { ...vote, viewer: 'bia', giftName: 'crédito', paid: true, units: 12, points: 12, grouped: true },
      text: 'PIX bia · 12 votos · +12',
    },
    {
      name: 'a paid vote of 1',
      vote: { ...vote, viewer: 'bia', giftName: 'crédito', paid: true, units: 1, points: 1, grouped: false },
      text: 'PIX bia · 1 voto · +1',
    },
    {
      name: 'three payments folded into one paid vote',
      vote: {
        ...vote,
        viewer: 'cai',
        viewers: ['bia', 'duda', 'cai'],
        giftName: 'crédito',
        paid: true,
        units: 30,
        points: 30,
        grouped: true,
        merged: 2,
      },
      text: 'PIX cai e mais 2 · 30 votos · 3 pagamentos · +30',
    },
    {
      name: 'a vote with two later votes folded in',
      vote: { ...vote, units: 5, points: 50, grouped: true, merged: 2 },
      text: 'LIVE ana · Rosa x5 · agrupado (3) · +50',
    },
    { name: 'no vote on screen', vote: null, text: '' },
  ];
  for (const { name, vote: item, text } of cases) {
    await t.test(name, () => assert.equal(voteFeedText(item), text));
  }
});

test('a board counts gifts on the gift stage and Pix votes on the paid stage', () => {
  const cases = [
    [1, {}, '1 presente'],
    [12, {}, '12 presentes'],
    [undefined, {}, '0 presentes'],
    [1, { paid: true }, '1 voto · Pix'],
    [40, { paid: true }, '40 votos · Pix'],
    [0, { paid: true }, '0 votos · Pix'],
  ];
  assert.deepEqual(
    cases.map(([count, options]) => giftCountText(count, options)),
    cases.map(([, , text]) => text),
  );
});

const side = (id, sequence, points, share) => ({ id, sequence, points, share });

test('the winner is presented by vote number, portrait and share; a tie by its title alone', async (t) => {
  const cases = [
    {
      name: 'the left side wins with the portrait of 22',
      snap: { winner: 'left', left: side('left', '22', 5, 0.625), right: side('right', '13', 3, 0.375) },
      expected: {
        title: '22 venceu',
        portrait: { src: './assets/portrait-22.png', alt: 'Retrato ilustrado do voto 22' },
        share: '62,5% dos votos',
      },
    },
    {
      name: 'a winner whose number has no portrait',
      snap: { winner: 'right', left: side('left', '22', 1, 0.25), right: side('right', '45', 3, 0.75) },
      expected: { title: '45 venceu', portrait: null, share: '75,0% dos votos' },
    },
    {
      name: 'a tie at 4 to 4',
      snap: { winner: 'tie', left: side('left', '22', 4, 0.5), right: side('right', '13', 4, 0.5) },
      expected: { title: 'Empate', portrait: null, share: '' },
    },
  ];
  for (const { name, snap, expected } of cases) {
    await t.test(name, () => assert.deepEqual(winnerPresentation(snap), expected));
  }
});
