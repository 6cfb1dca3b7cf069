// The vote form and its Pix section, written once for the vote page and the stage's dialog. Each
// page holds an empty `[data-vote-sheet]` placeholder where they go (`data-vote-sheet="captions"`
// adds a caption under each side); mounting the form swaps it for the built elements.
import { ASAAS_MIN_REAIS } from './credits.mjs';
import { domNode } from './domNode.mjs';

export const VOTE_CHIPS_REAIS = Object.freeze([5, 10, 20, 50, 100]);
export const VOTE_SHEET_SLOT = '[data-vote-sheet]';
export const INITIAL_REAIS = 10;

const SIDES = [
  { side: 'left', number: '22', portrait: './assets/portrait-22.png', caption: 'Voxa 22' },
  { side: 'right', number: '13', portrait: './assets/portrait-13.png', caption: 'Voxa 13' },
  { side: 'nulo', number: 'Nulo', portrait: null, caption: 'Voto em branco' },
];

function sideCard({ side, number, portrait, caption }, withCaptions) {
  return domNode(
    'label',
    { class: `side-card ${side}` },
    domNode('input', { type: 'radio', name: 'voxa', value: side, required: true }),
    portrait ? domNode('img', { class: 'side-portrait', src: portrait, alt: `Retrato ilustrado do voto ${number}` }) : null,
    domNode('span', { class: 'side-number' }, number),
    domNode('span', { id: `score-${side}`, class: 'side-score' }, '0 votos'),
    withCaptions ? domNode('small', { class: 'side-caption' }, caption) : null,
  );
}

const field = (label, control) => domNode('label', { class: 'field' }, domNode('span', null, label), control);

function amountFieldset() {
  return domNode(
    'fieldset',
    { id: 'amount' },
    domNode('legend', null, 'Quantos reais — quantos votos'),
    domNode(
      'div',
      { id: 'chips', class: 'chips' },
      ...VOTE_CHIPS_REAIS.map((reais) =>
        domNode('button', { type: 'button', 'data-reais': reais, 'aria-pressed': 'false' }, `R$ ${reais}`),
      ),
    ),
    field(
      'Valor em reais',
      domNode('input', {
        id: 'reais',
        name: 'reais',
        type: 'number',
        min: ASAAS_MIN_REAIS,
        step: 1,
        defaultValue: INITIAL_REAIS,
        inputMode: 'numeric',
        required: true,
      }),
    ),
    domNode('p', { id: 'votes-hint', class: 'votes-hint' }, `R$ ${INITIAL_REAIS} = ${INITIAL_REAIS} votos`),
  );
}

function whoFieldset() {
  return domNode(
    'fieldset',
    { id: 'who' },
    domNode('legend', null, 'Quem vota'),
    field(
      'Nome',
      domNode('input', { id: 'voter-name', name: 'voterName', type: 'text', maxLength: 40, autocomplete: 'name', required: true }),
    ),
    field(
      'CPF',
      domNode('input', {
        id: 'voter-cpf',
        name: 'voterCpf',
        type: 'text',
        inputMode: 'numeric',
        maxLength: 14,
        placeholder: '000.000.000-00',
        autocomplete: 'off',
        required: true,
      }),
    ),
  );
}

function pixSection() {
  return domNode(
    'section',
    { id: 'pix', class: 'pix', hidden: true },
    domNode('p', { class: 'eyebrow' }, 'Pix gerado'),
    domNode('h2', { id: 'pix-title' }, 'Pague para confirmar o voto'),
    domNode('img', { id: 'pix-qr', class: 'pix-qr', alt: 'QR Code Pix' }),
    field('Pix copia e cola', domNode('textarea', { id: 'pix-payload', rows: 4, readOnly: true })),
    domNode('button', { id: 'copy-pix', class: 'ghost', type: 'button' }, 'Copiar Pix'),
    domNode('p', { id: 'pix-status', class: 'pix-status', role: 'status' }, 'Aguardando pagamento…'),
  );
}

/**
 * The form (hidden until a round is read) and the Pix section; the vote page shows a caption
 * under each side.
 * @param {{ captions?: boolean }} [options]
 * @returns {[HTMLFormElement, HTMLElement]}
 */
export function buildVoteSheet({ captions = false } = {}) {
  const form = domNode(
    'form',
    { id: 'vote-form', hidden: true },
    domNode(
      'fieldset',
      { id: 'sides' },
      domNode('legend', null, 'De que lado você entra?'),
      ...SIDES.map((side) => sideCard(side, captions)),
    ),
    amountFieldset(),
    whoFieldset(),
    domNode('button', { id: 'submit', class: 'confirma', type: 'submit' }, 'CONFIRMA'),
    domNode('p', { id: 'form-error', class: 'error', role: 'alert', hidden: true }),
  );
  return [form, pixSection()];
}

/**
 * Puts the sheet where a placeholder inside `root` stands; answers whether there was one.
 * @param {ParentNode} root the document, or the element holding the placeholder
 * @returns {boolean}
 */
export function mountVoteSheet(root) {
  const slot = /** @type {HTMLElement | null} */ (root.querySelector(VOTE_SHEET_SLOT));
  if (!slot) return false;
  slot.replaceWith(...buildVoteSheet({ captions: slot.dataset.voteSheet === 'captions' }));
  return true;
}

// The vote page's closing line after its link to the stage.
export function voteFootText() {
  return ` · mínimo R$ ${ASAAS_MIN_REAIS} · 1 real = 1 voto`;
}
