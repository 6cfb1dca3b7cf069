// One voting machine: built once, repainted from its machine snapshot; the arm follows the pressed key.
import { domNode, replaceChildren } from './domNode.mjs';
import { setStyleIfChanged, setTextIfChanged } from './boardView.mjs';
import { fingerTranslation } from './stageGeometry.mjs';
import { votePortrait } from './votePortrait.mjs';

const DIGIT_KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'];

const PROMPTS = Object.freeze({
  digit: 'Digite o número',
  confirma: 'Confirmando voto',
  idle: 'Aguardando voto',
});

function buildKeys() {
  return domNode(
    'div',
    { class: 'keys' },
    ...DIGIT_KEYS.map((digit) => domNode('span', { class: 'key', dataset: { key: digit } }, digit)),
    // The labels are set larger and shrunk whole, so their width follows the font at every stage size.
    domNode('span', { class: 'key wide' }, domNode('span', { class: 'key-label' }, 'Branco')),
    domNode('span', { class: 'key wide corrige' }, domNode('span', { class: 'key-label' }, 'Corrige')),
    domNode('span', { class: 'key wide confirma' }, domNode('span', { class: 'key-label' }, 'Confirma')),
  );
}

export function mountVoxa(element) {
  replaceChildren(
    element,
    domNode('div', { class: 'machine-label' }, 'VOXA', domNode('b', null, '●'), 'PLENA'),
    domNode(
      'div',
      { class: 'lcd' },
      domNode('img', { class: 'vote-portrait', alt: '', hidden: true }),
      domNode('span', { class: 'digits' }),
      domNode('span', { class: 'prompt' }, PROMPTS.idle),
    ),
    buildKeys(),
  );
}

function digitBoxes(text) {
  return Array.from(text, (char) => domNode('span', { class: 'digit-box' }, char));
}

// What the display shows, as a key that changes exactly when its nodes must, and the nodes.
function displayContent(snap) {
  const lcd = String(snap.lcd ?? '');
  if (snap.phase === 'fim') {
    const banner = snap.banner ?? '';
    return {
      key: `fim|${banner}`,
      digits: () => [domNode('b', null, 'FIM'), domNode('small', null, 'Confirmado'), domNode('strong', null, banner)],
      prompt: '',
    };
  }
  if (snap.phase === 'confirma') return { key: `digits|${lcd}`, digits: () => digitBoxes(lcd), prompt: PROMPTS.confirma };
  if (snap.phase === 'digit' && lcd) return { key: `digits|${lcd}`, digits: () => digitBoxes(lcd), prompt: PROMPTS.digit };
  return { key: '', digits: () => [], prompt: PROMPTS.idle };
}

/** @type {WeakMap<Element, string>} */
const shownDigits = new WeakMap();

function paintPortrait(lcdElement, snap) {
  const portrait = votePortrait(snap);
  const img = lcdElement.querySelector('.vote-portrait');
  lcdElement.classList.toggle('has-portrait', Boolean(portrait));
  if (img.hidden !== !portrait) img.hidden = !portrait;
  if (!portrait) return;
  if (img.getAttribute('src') !== portrait.src) img.src = portrait.src;
  if (img.alt !== portrait.alt) img.alt = portrait.alt;
}

function pressedKey(element, snap) {
  const lcd = String(snap.lcd ?? '');
  if (snap.phase === 'digit' && lcd) return element.querySelector(`.key[data-key="${CSS.escape(lcd.slice(-1))}"]`);
  if (snap.phase === 'confirma' || snap.phase === 'fim') return element.querySelector('.key.confirma');
  return null;
}

export function paintVoxa(element, snap) {
  const lcdElement = element.querySelector('.lcd');
  const { key, digits, prompt } = displayContent(snap);
  const digitsElement = lcdElement.querySelector('.digits');
  if (shownDigits.get(digitsElement) !== key) {
    shownDigits.set(digitsElement, key);
    replaceChildren(digitsElement, ...digits());
  }
  setTextIfChanged(lcdElement.querySelector('.prompt'), prompt);
  lcdElement.classList.toggle('fim', snap.phase === 'fim');
  if (element.dataset.phase !== snap.phase) element.dataset.phase = snap.phase;
  const wrap = element.closest('.voxa-wrap');
  wrap?.classList.toggle('sem-mao', snap.current?.animation === 'sem-mao');
  // The sleeve wears the side's identity colour.
  if (snap.color && wrap) setStyleIfChanged(wrap, '--team', snap.color);
  paintPortrait(lcdElement, snap);
  const pressed = pressedKey(element, snap);
  for (const active of element.querySelectorAll('.key.active')) if (active !== pressed) active.classList.remove('active');
  pressed?.classList.add('active');
}

function box(element) {
  const { left, top, width, height } = element.getBoundingClientRect();
  return { left, top, width, height };
}

// Measuring forces a layout, which a storm of votes would pay on every painted frame. A pressed
// key's place changes only with the canvas scale, so each key keeps its translation, measured the
// first time it is pressed at the current scale.
function measureKey(wrap, arm, key, scaleMark) {
  // A hidden arm (a vote typed without a hand) has no place to measure from.
  if (!arm.offsetParent) return false;
  const wrapBox = box(wrap);
  if (!wrapBox.width || !wrap.offsetWidth) return false;
  const { x, y } = fingerTranslation(box(key), wrapBox, wrap.offsetWidth, arm.offsetTop);
  key.dataset.fingerX = x.toFixed(2);
  key.dataset.fingerY = y.toFixed(2);
  key.dataset.fingerScale = scaleMark;
  return true;
}

// The transform last written on each arm: the style reads it back in another notation.
/** @type {WeakMap<HTMLElement, string>} */
const armPlaces = new WeakMap();

function placeArm(arm, transform) {
  if ((armPlaces.get(arm) ?? '') === transform) return;
  armPlaces.set(arm, transform);
  arm.style.transform = transform;
}

export function paintArm(arm) {
  if (!arm) return;
  const wrap = arm.parentElement;
  const key = wrap.querySelector('.key.active');
  arm.classList.toggle('pressing', Boolean(key));
  if (!key) {
    placeArm(arm, '');
    return;
  }
  // Without a hand there is nothing to move (and asking the hidden arm would force a layout).
  if (wrap.classList.contains('sem-mao')) return;
  const scaleMark = arm.ownerDocument.documentElement.style.getPropertyValue('--stage-scale') || '1';
  if (key.dataset.fingerScale !== scaleMark && !measureKey(wrap, arm, key, scaleMark)) return;
  placeArm(arm, `translate(${key.dataset.fingerX}px, ${key.dataset.fingerY}px)`);
}
