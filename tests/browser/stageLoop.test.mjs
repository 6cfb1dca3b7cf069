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

test('ten idle seconds repaint the stage about once a second, not once per frame', async () => {
  const page = await openStagePage(browser);
  const paints = await page.evaluate(() => {
    stage.run(10_000);
    return stage.paints();
  });
  assert.ok(paints >= 9 && paints <= 11, `painted ${paints} times in 625 frames`);
  assert.equal(await page.textContent('#clock'), '06:50');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a vote sounds its digit tone once, then its confirmation sound and effect once, on the machine it was typed on', async () => {
  const page = await openStagePage(browser);
  const events = await page.evaluate(() => {
    stage.gift('Rosa branca');
    stage.run(3000);
    stage.gift('Rosa');
    stage.run(3000);
    return stage.events;
  });
  assert.deepEqual(events, [
    'tone 880',
    'sound default confirma/idle',
    'effect brilho',
    'tone 880',
    'sound default idle/confirma',
    'effect brilho',
  ]);
  await page.close();
});

test('a confirm step that no painted frame saw plays neither sound nor effect', async () => {
  const page = await openStagePage(browser);
  const events = await page.evaluate(() => {
    stage.gift('Rosa branca');
    stage.frame(300); // second digit on screen
    stage.frame(700); // confirm ran from 560 to 980: the frame lands on the end screen
    const skipped = [...stage.events];
    stage.frame(1000); // machine idle again
    stage.gift('Rosa branca');
    stage.run(2000);
    return { skipped, all: stage.events };
  });
  assert.deepEqual(events.skipped, ['tone 880']);
  assert.deepEqual(events.all, ['tone 880', 'tone 880', 'sound default confirma/idle', 'effect brilho']);
  assert.equal(await page.textContent('#total-points'), '2');
  await page.close();
});

test('confetti votes confirming together on both machines never show more than three effect layers and leave none behind', async () => {
  const { DEFAULT_GIFT_RULES } = await import('../../web/js/giftRules.mjs');
  const rules = DEFAULT_GIFT_RULES.map((rule) => ({ ...rule, effect: 'confete', animation: 'rapida', comboMode: 'individual' }));
  const page = await openStagePage(browser, { rules });
  const result = await page.evaluate(() => {
    // One digit and the quick animation: each machine confirms every 1320 ms and an effect lasts
    // 1400 ms, so from the second vote on four effects would overlap for a moment.
    stage.round.left.sequence = '7';
    stage.round.right.sequence = '8';
    stage.gift('Rosa branca', 6);
    stage.gift('Rosa', 6);
    let particles = 0;
    for (let t = 0; t < 9000; t += 16) {
      stage.frame(16);
      particles = Math.max(particles, document.querySelectorAll('.fx i').length);
    }
    const max = stage.maxLayers();
    stage.run(5000);
    return { max, particles, left: stage.layers(), effects: stage.events.filter((e) => e.startsWith('effect')).length };
  });
  assert.deepEqual(result, { max: 3, particles: 3 * 18, left: 0, effects: 12 });
  await page.close();
});

test('an effect layer holds one styled particle per planned particle; under reduced motion only the glow is drawn', async () => {
  const { DEFAULT_GIFT_RULES } = await import('../../web/js/giftRules.mjs');
  const rules = [
    { ...DEFAULT_GIFT_RULES[0], effect: 'fogos' },
    { ...DEFAULT_GIFT_RULES[1], effect: 'brilho' },
  ];
  const layersAtConfirm = async (reducedMotion) => {
    const page = await openStagePage(browser, { rules, reducedMotion });
    const layers = await page.evaluate(() => {
      stage.gift('Rosa branca');
      stage.gift('Rosa');
      stage.frame(1);
      stage.frame(570);
      return [...document.querySelectorAll('#stage > .fx')].map((layer) => ({
        className: layer.className,
        particles: layer.querySelectorAll('i').length,
        style: /^--x: \d+%; --delay: \d+ms; --drift: -?\d+px; --size: \d+px;$/.test(layer.querySelector('i')?.getAttribute('style') ?? ''),
        animated: getComputedStyle(layer).animationName,
      }));
    });
    await page.close();
    return layers;
  };
  assert.deepEqual(await layersAtConfirm('no-preference'), [
    { className: 'fx fx-fogos', particles: 24, style: true, animated: 'none' },
    { className: 'fx fx-brilho', particles: 0, style: false, animated: 'fx-glow' },
  ]);
  assert.deepEqual(await layersAtConfirm('reduce'), [
    { className: 'fx fx-fogos', particles: 0, style: false, animated: 'none' },
    { className: 'fx fx-brilho', particles: 0, style: false, animated: 'none' },
  ]);
});

test('a resize writes the new canvas scale and repaints at once although the round did not change', async () => {
  const page = await openStagePage(browser);
  // A vote on its first digit: the pressed key's place is measured at the canvas scale.
  const pressedScale = () => document.querySelector('#voxa-left .key.active')?.dataset.fingerScale;
  await page.evaluate(() => {
    stage.gift('Rosa branca');
    stage.frame(100);
  });
  const before = await page.evaluate((read) => {
    const scale = new Function(`return (${read})`)();
    return { scale: document.documentElement.style.getPropertyValue('--stage-scale'), pressed: scale(), paints: stage.paints() };
  }, pressedScale.toString());
  assert.deepEqual([before.scale, before.pressed], ['1', '1']);
  await page.setViewportSize({ width: 860, height: 1528 });
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--stage-scale') === '2');
  const after = await page.evaluate((read) => {
    stage.frame(1);
    return { pressed: new Function(`return (${read})`)()(), paints: stage.paints() };
  }, pressedScale.toString());
  assert.deepEqual(after, { pressed: '2', paints: before.paints + 1 });
  const box = await page.locator('#stage').boundingBox();
  assert.deepEqual(box, { x: 0, y: 0, width: 860, height: 1528 });
  await page.close();
});

test('the first pointer press unlocks the audio with one digit tone, only once', async () => {
  const page = await openStagePage(browser);
  await page.mouse.click(200, 10);
  await page.mouse.click(200, 10);
  assert.deepEqual(await page.evaluate(() => stage.events), ['resume', 'tone 880']);
  await page.close();
});

test('the round ends on the clock: every vote credited and the veil opened for the winner', async () => {
  const page = await openStagePage(browser);
  const veil = await page.evaluate(() => {
    stage.gift('Rosa branca', 3);
    stage.gift('Rosa', 1);
    stage.run(420_000, 250);
    return {
      hidden: document.getElementById('winner-veil').classList.contains('hidden'),
      title: document.getElementById('winner-title').textContent,
      score: document.getElementById('winner-score').textContent,
      focused: document.activeElement?.id,
    };
  });
  assert.deepEqual(veil, { hidden: false, title: '22 venceu', score: '3 × 1', focused: 'again' });
  assert.deepEqual(
    page.errors.filter((e) => !e.includes('404')),
    [],
  );
  await page.close();
});

test('a storm frame rewrites only what changed: the other side, the totals and kept nodes stay untouched', async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate(() => {
    stage.gift('Rosa branca');
    stage.run(3000);
    const points = document.querySelector('#board-left .pts');
    const untouched = ['board-right', 'voxa-right', 'arm-right', 'totals'].map((id) => document.getElementById(id));
    const writes = new MutationObserver(() => {});
    for (const element of untouched) writes.observe(element, { childList: true, subtree: true, characterData: true, attributes: true });
    // The left machine types its first digit: its board's feed, display, keys and arm change.
    stage.gift('Rosa branca');
    stage.run(200);
    const typing = writes.takeRecords().map((record) => `${record.type} ${record.target.id || record.target.className}`);
    stage.run(3000);
    return { typing, samePoints: document.querySelector('#board-left .pts') === points, points: points.textContent };
  });
  assert.deepEqual(seen, { typing: [], samePoints: true, points: '2' });
  assert.deepEqual(page.errors, []);
  await page.close();
});
