import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openStagePage } from './stageHarness.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

function readBoards() {
  const board = (side) => {
    const el = document.getElementById(`board-${side}`);
    return {
      title: el.querySelector('.num').textContent,
      points: el.querySelector('.pts').textContent,
      bar: el.querySelector('.bar i').style.width,
      share: el.querySelector('.vote-share strong').textContent,
      gifts: el.querySelector('.meta > span:last-child').textContent,
      crownShown: getComputedStyle(el.querySelector('.crown')).visibility === 'visible',
      feed: el.querySelector('.feed').textContent,
      ahead: el.classList.contains('ahead'),
    };
  };
  const cell = document.getElementById('ahead-cell');
  return {
    left: board('left'),
    right: board('right'),
    leader: `${cell.textContent} ${cell.className}`,
    totals: ['total-points', 'total-diff', 'total-nulo'].map((id) => document.getElementById(id).textContent),
  };
}

test('boards show points, shares, bars, gifts and the crown of the side ahead; the totals follow', async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate((read) => {
    const boards = new Function(`return (${read})`)();
    stage.frame(1);
    const empty = boards();
    stage.gift('Rosa branca', 5);
    stage.gift('Rosa', 3);
    stage.frame(1);
    const typing = boards();
    stage.run(3000);
    return { empty, typing, scored: boards() };
  }, readBoards.toString());
  const side = (title, extra) => ({
    title,
    points: '0',
    bar: '0%',
    share: '0,0%',
    gifts: '0 presentes',
    crownShown: false,
    feed: '',
    ahead: false,
    ...extra,
  });
  assert.deepEqual(seen.empty, { left: side('22'), right: side('13'), leader: 'Empate ahead-cell', totals: ['0', '0', '0'] });
  assert.equal(seen.typing.left.feed, 'TESTE @v1 · Rosa branca x5 · +5');
  assert.equal(seen.typing.right.feed, 'TESTE @v2 · Rosa x3 · +3');
  assert.deepEqual(seen.scored, {
    left: side('22', { points: '5', bar: '63%', share: '62,5%', gifts: '5 presentes', crownShown: true, ahead: true }),
    right: side('13', { points: '3', bar: '38%', share: '37,5%', gifts: '3 presentes' }),
    leader: '22 na frente ahead-cell blue',
    totals: ['8', '2', '0'],
  });
  await page.close();
});

test('an empty feed invites the first vote through the style sheet, not through the page text', async () => {
  const page = await openStagePage(browser);
  const invite = await page.evaluate(() => {
    stage.frame(1);
    const feed = document.querySelector('#board-left .feed');
    return { text: feed.textContent, shown: getComputedStyle(feed, '::before').content };
  });
  assert.deepEqual(invite, { text: '', shown: '"Esperando seu primeiro voto"' });
  await page.close();
});

test("a destaque vote enlarges its board's points until it leaves the machine", async () => {
  const { DEFAULT_GIFT_RULES } = await import('../../web/js/giftRules.mjs');
  const rules = DEFAULT_GIFT_RULES.map((rule) => ({ ...rule, animation: 'destaque' }));
  const page = await openStagePage(browser, { rules, reducedMotion: 'reduce' });
  const seen = await page.evaluate(() => {
    const state = () => {
      const board = document.getElementById('board-right');
      return { destaque: board.classList.contains('destaque'), transform: getComputedStyle(board.querySelector('.pts')).transform };
    };
    stage.gift('Rosa');
    stage.frame(1);
    const during = state();
    stage.frame(1000);
    const onEndScreen = state();
    stage.frame(1000);
    return [during, onEndScreen, state()];
  });
  const enlarged = { destaque: true, transform: 'matrix(1.09, 0, 0, 1.09, 0, 0)' };
  assert.deepEqual(seen, [enlarged, enlarged, { destaque: false, transform: 'none' }]);
  await page.close();
});

test("a board shows the side's picture and colour when the identity has them", async () => {
  const page = await openStagePage(browser);
  const board = await page.evaluate(async () => {
    const { paintBoard } = await import('/js/boardView.mjs');
    const el = document.getElementById('board-left');
    const snap = { sequence: '7', points: 0, gifts: 0, share: 0, ahead: false, current: null, color: '#ffaa00' };
    paintBoard(el, snap, { imageUrl: 'assets/x.png' });
    const withPicture = { emblem: el.querySelector('img.voxa-emblem')?.getAttribute('src'), team: el.style.getPropertyValue('--team') };
    paintBoard(el, { ...snap, color: undefined });
    return { withPicture, without: { emblem: el.querySelector('img.voxa-emblem'), team: el.style.getPropertyValue('--team') } };
  });
  assert.deepEqual(board, { withPicture: { emblem: 'assets/x.png', team: '#ffaa00' }, without: { emblem: null, team: '#ffaa00' } });
  await page.close();
});

// Long values on a board: the share, "dos votos" and the count never touch or get cut, and words
// in the feed break only between them.
const layoutCases = [
  ['a whole share with two-digit counts', { share: 1, gifts: 11 }],
  ['a whole share with a four-digit count', { share: 1, gifts: 1234 }],
  ['a half share with three-digit counts', { share: 0.5, gifts: 999 }],
];

for (const [name, values] of layoutCases) {
  test(`board layout: ${name}`, async () => {
    const page = await openStagePage(browser);
    const seen = await page.evaluate(async ({ share, gifts }) => {
      const { paintBoard } = await import('/js/boardView.mjs');
      const el = document.getElementById('board-left');
      const vote = {
        viewer: 'torcedor_numero_um',
        viewers: ['a', 'b'],
        giftName: 'Rosa branca',
        units: 12,
        grouped: true,
        merged: 3,
        points: 12,
      };
      paintBoard(el, { sequence: '22', points: gifts, gifts, share, ahead: true, current: vote, color: '' });
      const box = (selector) => el.querySelector(selector).getBoundingClientRect();
      const shareBox = box('.vote-share');
      const countBox = box('.gift-count');
      const meta = el.querySelector('.meta');
      const feed = el.querySelector('.feed').firstChild;
      const word = document.createRange();
      word.setStart(feed, feed.textContent.indexOf('agrupado'));
      word.setEnd(feed, feed.textContent.indexOf('agrupado') + 'agrupado'.length);
      return {
        apart: countBox.left >= shareBox.right + 2 || countBox.top >= shareBox.bottom,
        uncut: meta.scrollWidth <= meta.clientWidth,
        shareOnOneLine:
          el.querySelector('.vote-share strong').getClientRects().length === 1 &&
          box('.vote-share small').top < box('.vote-share strong').bottom,
        agrupadoWhole: word.getClientRects().length === 1,
        count: el.querySelector('.gift-count').textContent,
      };
    }, values);
    assert.deepEqual(seen, { apart: true, uncut: true, shareOnOneLine: true, agrupadoWhole: true, count: `${values.gifts} presentes` });
    await page.close();
  });
}

test('one gift and one point read in the singular, and a side that scored waits for its next vote', async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate(() => {
    stage.gift('Rosa branca', 1);
    stage.run(3000);
    const board = document.getElementById('board-left');
    const feed = board.querySelector('.feed');
    return {
      count: board.querySelector('.gift-count').textContent,
      feed: feed.textContent,
      invite: getComputedStyle(feed, '::before').content,
      other: getComputedStyle(document.querySelector('#board-right .feed'), '::before').content,
    };
  });
  assert.deepEqual(seen, { count: '1 presente', feed: '', invite: '"Esperando o próximo voto"', other: '"Esperando seu primeiro voto"' });
  await page.close();
});

test("a side's identity colour reaches its board, its sleeve and the leader cell", async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate(async () => {
    const { paintTotals } = await import('/js/boardView.mjs');
    const { paintVoxa } = await import('/js/voxaView.mjs');
    const left = { sequence: '7', points: 2, gifts: 2, share: 1, ahead: true, current: null, color: '#22aa44', phase: 'idle', lcd: '' };
    const right = { sequence: '9', points: 0, gifts: 0, share: 0, ahead: false, current: null, color: '#aa22aa', phase: 'idle', lcd: '' };
    paintVoxa(document.getElementById('voxa-left'), left);
    paintTotals({ clock: '01:00', total: 2, diff: 2, nulo: 0, ahead: 'left', left, right }, document);
    return {
      leader: [document.getElementById('ahead-cell').textContent, getComputedStyle(document.getElementById('ahead-cell')).color],
      // The suit is the identity colour darkened to 45%: #22aa44 gives 0.06, 0.3, 0.12.
      sleeve: getComputedStyle(document.querySelector('#arm-left .sleeve')).backgroundImage.split('), ')[0] + ')',
    };
  });
  assert.deepEqual(seen, { leader: ['7 na frente', 'rgb(34, 170, 68)'], sleeve: 'linear-gradient(90deg, color(srgb 0.06 0.3 0.12)' });
  await page.close();
});

function readVeil() {
  const veil = document.getElementById('winner-veil');
  const portrait = document.getElementById('winner-portrait');
  const share = document.getElementById('winner-share');
  return {
    open: !veil.classList.contains('hidden') && getComputedStyle(veil).display !== 'none',
    title: document.getElementById('winner-title').textContent,
    score: document.getElementById('winner-score').textContent,
    share: share.textContent,
    shareShown: getComputedStyle(share).display !== 'none',
    star: getComputedStyle(veil, '::before').display !== 'none',
    portrait: portrait.hidden ? null : portrait.getAttribute('src'),
    portraitShown: getComputedStyle(portrait).display !== 'none',
    hasPortraitClass: veil.classList.contains('has-portrait'),
  };
}

test('the veil names the winner with portrait and share, or the tie with the star alone', async () => {
  const cases = [
    {
      name: 'left wins 5 to 3',
      gifts: [
        ['Rosa branca', 5],
        ['Rosa', 3],
      ],
      expected: {
        open: true,
        title: '22 venceu',
        score: '5 × 3',
        share: '62,5% dos votos',
        shareShown: true,
        star: false,
        portrait: './assets/portrait-22.png',
        portraitShown: true,
        hasPortraitClass: true,
      },
    },
    {
      name: 'a tie at 4 to 4',
      gifts: [
        ['Rosa branca', 4],
        ['Rosa', 4],
      ],
      expected: {
        open: true,
        title: 'Empate',
        score: '4 × 4',
        share: '',
        shareShown: false,
        star: true,
        portrait: null,
        portraitShown: false,
        hasPortraitClass: false,
      },
    },
    {
      name: 'right wins 1 to 0 with the portrait of 13',
      gifts: [['Rosa', 1]],
      expected: {
        open: true,
        title: '13 venceu',
        score: '0 × 1',
        share: '100,0% dos votos',
        shareShown: true,
        star: false,
        portrait: './assets/portrait-13.png',
        portraitShown: true,
        hasPortraitClass: true,
      },
    },
  ];
  for (const { name, gifts, expected } of cases) {
    const page = await openStagePage(browser);
    const veil = await page.evaluate(
      ({ gifts, read }) => {
        const readVeil = new Function(`return (${read})`)();
        for (const [gift, units] of gifts) stage.gift(gift, units);
        stage.run(420_000, 500);
        return readVeil();
      },
      { gifts, read: readVeil.toString() },
    );
    assert.deepEqual(veil, expected, name);
    await page.close();
  }
});

test('a winner with a number outside the portrait table gets the title, the star and the share line', async () => {
  const page = await openStagePage(browser);
  const veil = await page.evaluate((read) => {
    const readVeil = new Function(`return (${read})`)();
    stage.round.right.sequence = '45';
    stage.gift('Rosa', 2);
    stage.gift('Rosa branca', 1);
    stage.run(420_000, 500);
    return readVeil();
  }, readVeil.toString());
  assert.deepEqual(veil, {
    open: true,
    title: '45 venceu',
    score: '1 × 2',
    share: '66,7% dos votos',
    shareShown: true,
    star: true,
    portrait: null,
    portraitShown: false,
    hasPortraitClass: false,
  });
  await page.close();
});

test('the veil takes the focus only as it opens and hides when the next round starts', async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate(() => {
    stage.run(420_000, 1000);
    const focusedOnOpen = document.activeElement?.id;
    document.getElementById('open-panel').focus();
    stage.loop.invalidate();
    stage.frame(1000);
    const focusedLater = document.activeElement?.id;
    stage.engine.startRound(stage.round, { mode: 'test' });
    stage.frame(16);
    return { focusedOnOpen, focusedLater, hidden: document.getElementById('winner-veil').classList.contains('hidden') };
  });
  assert.deepEqual(seen, { focusedOnOpen: 'again', focusedLater: 'open-panel', hidden: true });
  await page.close();
});

test('a page without the null votes cell and without the new-round button paints without errors', async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate(() => {
    document.getElementById('total-nulo').closest('.total-cell').remove();
    document.getElementById('again').remove();
    stage.loop.invalidate();
    stage.gift('Rosa branca', 2);
    stage.run(420_000, 1000);
    return { title: document.getElementById('winner-title').textContent, total: document.getElementById('total-points').textContent };
  });
  assert.deepEqual(seen, { title: '22 venceu', total: '2' });
  assert.deepEqual(
    page.errors.filter((e) => !e.includes('404')),
    [],
  );
  await page.close();
});
