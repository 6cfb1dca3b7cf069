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

// What the left machine and its arm show right now.
function readMachine(side = 'left') {
  const machine = document.getElementById(`voxa-${side}`);
  const lcd = machine.querySelector('.lcd');
  const portrait = lcd.querySelector('.vote-portrait');
  const arm = document.getElementById(`arm-${side}`);
  const confirma = machine.querySelector('.key.confirma');
  return {
    phase: machine.dataset.phase,
    digits: [...lcd.querySelectorAll('.digits > *')].map((n) => `${n.tagName.toLowerCase()}.${n.className}:${n.textContent}`),
    prompt: lcd.querySelector('.prompt').textContent,
    fim: lcd.classList.contains('fim'),
    portrait: portrait.hidden ? null : portrait.getAttribute('src'),
    hasPortrait: lcd.classList.contains('has-portrait'),
    pressed: [...machine.querySelectorAll('.key.active')].map((k) => k.dataset.key ?? k.textContent),
    pressing: arm.classList.contains('pressing'),
    glowing: getComputedStyle(confirma).boxShadow.includes('rgb(93, 255, 139)'),
    armHidden: getComputedStyle(arm).display === 'none',
  };
}

test('both machines are built with the label, the waiting display and the full keypad', async () => {
  const page = await openStagePage(browser);
  const machines = await page.evaluate(() =>
    ['left', 'right'].map((side) => {
      const machine = document.getElementById(`voxa-${side}`);
      return {
        label: machine.querySelector('.machine-label').textContent,
        dot: machine.querySelector('.machine-label b').textContent,
        lcd: [...machine.querySelector('.lcd').children].map(
          (n) => `${n.tagName.toLowerCase()}.${n.className}${n.hidden ? '[hidden]' : ''}:${n.textContent}`,
        ),
        keys: [...machine.querySelectorAll('.keys > span')].map(
          (k) => `${k.className}${k.dataset.key ? `[${k.dataset.key}]` : ''}:${k.textContent}`,
        ),
      };
    }),
  );
  const expected = {
    label: 'VOXA●PLENA',
    dot: '●',
    lcd: ['img.vote-portrait[hidden]:', 'span.digits:', 'span.prompt:Aguardando voto'],
    keys: [
      ...['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'].map((d) => `key[${d}]:${d}`),
      'key wide:Branco',
      'key wide corrige:Corrige',
      'key wide confirma:Confirma',
    ],
  };
  assert.deepEqual(machines, [expected, expected]);
  assert.deepEqual(
    page.errors.filter((e) => !e.includes('404')),
    [],
  );
  await page.close();
});

test('a vote for 22 is typed digit by digit with the hand on key 2, then confirmed, then shown as the end screen', async () => {
  const page = await openStagePage(browser);
  const steps = await page.evaluate((read) => {
    const readMachine = new Function(`return (${read})`)();
    const seen = [];
    stage.gift('Rosa branca', 2);
    for (const wait of [1, 280, 280, 420, 900]) {
      stage.frame(wait);
      seen.push(readMachine());
    }
    return seen;
  }, readMachine.toString());
  const box = (d) => `span.digit-box:${d}`;
  const rest = { fim: false, glowing: false, armHidden: false };
  assert.deepEqual(steps, [
    {
      ...rest,
      phase: 'digit',
      digits: [box('2')],
      prompt: 'Digite o número',
      portrait: null,
      hasPortrait: false,
      pressed: ['2'],
      pressing: true,
    },
    {
      ...rest,
      phase: 'digit',
      digits: [box('2'), box('2')],
      prompt: 'Digite o número',
      portrait: './assets/portrait-22.png',
      hasPortrait: true,
      pressed: ['2'],
      pressing: true,
    },
    {
      ...rest,
      phase: 'confirma',
      digits: [box('2'), box('2')],
      prompt: 'Confirmando voto',
      portrait: './assets/portrait-22.png',
      hasPortrait: true,
      pressed: ['Confirma'],
      pressing: true,
      glowing: true,
    },
    {
      ...rest,
      phase: 'fim',
      digits: ['b.:FIM', 'small.:Confirmado', 'strong.:+2 PONTOS'],
      prompt: '',
      fim: true,
      portrait: './assets/portrait-22.png',
      hasPortrait: true,
      pressed: ['Confirma'],
      pressing: true,
      glowing: true,
    },
    { ...rest, phase: 'idle', digits: [], prompt: 'Aguardando voto', portrait: null, hasPortrait: false, pressed: [], pressing: false },
  ]);
  assert.equal(await page.evaluate(() => document.getElementById('arm-left').style.transform), '');
  await page.close();
});

// Fingertip (33, 7) of the arm box against the centre of the pressed key, in window pixels.
function fingertipOffset(side) {
  const arm = document.getElementById(`arm-${side}`);
  const key = arm.parentElement.querySelector('.key.active');
  const a = arm.getBoundingClientRect();
  const k = key.getBoundingClientRect();
  const scale = a.width / arm.offsetWidth;
  return {
    dx: Math.abs(a.left + 33 * scale - (k.left + k.width / 2)),
    dy: Math.abs(a.top + 7 * scale - (k.top + k.height / 2)),
  };
}

test('the fingertip lands on the centre of the pressed key, tilt and window scale included', async () => {
  for (const viewport of [
    { width: 430, height: 764 },
    { width: 860, height: 1528 },
    { width: 1920, height: 1080 },
  ]) {
    const page = await openStagePage(browser, { viewport, reducedMotion: 'reduce' });
    const offsets = await page.evaluate((measure) => {
      const offset = new Function(`return (${measure})`)();
      stage.gift('Rosa branca');
      stage.gift('Rosa', 3);
      stage.frame(1);
      const typing = [offset('left'), offset('right')];
      stage.frame(600);
      return [...typing, offset('left'), offset('right')];
    }, fingertipOffset.toString());
    for (const { dx, dy } of offsets) {
      assert.ok(dx < 1 && dy < 1, `${viewport.width}×${viewport.height}: off by ${dx.toFixed(2)}, ${dy.toFixed(2)}`);
    }
    await page.close();
  }
});

test('a vote without a hand hides the arm while it is on screen; the next vote brings it back onto its key', async () => {
  const { DEFAULT_GIFT_RULES } = await import('../../web/js/giftRules.mjs');
  const rules = [{ ...DEFAULT_GIFT_RULES[0], id: 'sem', names: ['sem mao'], animation: 'sem-mao' }, ...DEFAULT_GIFT_RULES];
  const page = await openStagePage(browser, { rules, reducedMotion: 'reduce' });
  const seen = await page.evaluate((measure) => {
    const offset = new Function(`return (${measure})`)();
    const state = () => ({
      semMao: document.querySelector('[data-voxa="left"]').classList.contains('sem-mao'),
      armShown: getComputedStyle(document.getElementById('arm-left')).display !== 'none',
    });
    stage.gift('sem mao');
    stage.gift('Rosa branca');
    const seen = [];
    for (const wait of [1, 280, 280]) {
      stage.frame(wait);
      seen.push(state());
    }
    stage.frame(1320);
    const { dx, dy } = offset('left');
    seen.push({ ...state(), onKey: dx < 1 && dy < 1 });
    stage.frame(560);
    const confirm = offset('left');
    seen.push({ ...state(), onKey: confirm.dx < 1 && confirm.dy < 1 });
    return seen;
  }, fingertipOffset.toString());
  const hidden = { semMao: true, armShown: false };
  const shown = { semMao: false, armShown: true, onKey: true };
  assert.deepEqual(seen, [hidden, hidden, hidden, shown, shown]);
  await page.close();
});

test('a vote number without a portrait keeps the digits at full size', async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate(() => {
    stage.round.left.sequence = '45';
    stage.gift('Rosa branca');
    const out = [];
    for (const wait of [1, 280, 280, 420]) {
      stage.frame(wait);
      const lcd = document.querySelector('#voxa-left .lcd');
      const box = lcd.querySelector('.digit-box');
      out.push({ portrait: lcd.classList.contains('has-portrait'), size: box ? getComputedStyle(box).fontSize : null });
    }
    return out;
  });
  assert.deepEqual(seen, [
    { portrait: false, size: '41px' },
    { portrait: false, size: '41px' },
    { portrait: false, size: '41px' },
    { portrait: false, size: null },
  ]);
  await page.close();
});

test('after the round ends on an end screen the confirm key stays lit and the hand stays on it', async () => {
  const page = await openStagePage(browser);
  const seen = await page.evaluate((read) => {
    const readMachine = new Function(`return (${read})`)();
    stage.run(419_800, 200);
    stage.gift('Rosa branca');
    stage.gift('Rosa', 1);
    stage.gift('Rosa branca', 2);
    stage.frame(100);
    stage.frame(100); // the deadline: the vote typing and the one waiting are credited together
    stage.frame(5000);
    return { status: stage.round.status, machine: readMachine() };
  }, readMachine.toString());
  assert.equal(seen.status, 'finished');
  assert.deepEqual(seen.machine.digits, ['b.:FIM', 'small.:Confirmado', 'strong.:+3 PONTOS']);
  assert.deepEqual(
    { phase: seen.machine.phase, pressed: seen.machine.pressed, pressing: seen.machine.pressing, glowing: seen.machine.glowing },
    { phase: 'fim', pressed: ['Confirma'], pressing: true, glowing: true },
  );
  await page.close();
});

test('domNode shows markup given as text as plain text and applies each kind of property', async () => {
  const page = await openStagePage(browser);
  const built = await page.evaluate(async () => {
    const { domNode, replaceChildren } = await import('/js/domNode.mjs');
    let clicks = 0;
    const node = domNode(
      'button',
      {
        class: 'a b',
        dataset: { gift: 'rose' },
        onclick: () => (clicks += 1),
        style: 'color: red',
        hidden: true,
        'aria-label': 'x',
        title: null,
      },
      '<img src=x onerror=alert(1)>',
      null,
      domNode('b', null, 7),
      undefined,
    );
    node.click();
    const parent = replaceChildren(domNode('div', null, 'old'), 'new', null, domNode('i'));
    return {
      html: node.innerHTML,
      className: node.className,
      gift: node.dataset.gift,
      color: node.style.color,
      hidden: node.hidden,
      label: node.getAttribute('aria-label'),
      hasTitle: node.hasAttribute('title'),
      clicks,
      parent: parent.innerHTML,
    };
  });
  assert.deepEqual(built, {
    html: '&lt;img src=x onerror=alert(1)&gt;<b>7</b>',
    className: 'a b',
    gift: 'rose',
    color: 'red',
    hidden: true,
    label: 'x',
    hasTitle: false,
    clicks: 1,
    parent: 'new<i></i>',
  });
  await page.close();
});
