// Gift rule editor of the Gifts tab: which gift votes on which machine and how it is shown.
// Edits land on the next accepted gift; a rule can be tried out without touching a round.
import { domNode, replaceChildren, elementsById } from './domNode.mjs';
import {
  ANIMATION_MODES,
  COMBO_MODES,
  CONFIRM_EFFECTS,
  DEFAULT_GIFT_RULES,
  MAX_POINTS_PER_UNIT,
  SOUND_DEFAULT,
  SOUND_SILENT,
  VOXA_SIDES,
  matchGiftRule,
  normalizeGiftName,
  previewGift,
  validateGiftRules,
} from './giftRules.mjs';
import { tabSaver } from './panelShell.mjs';
import { confirmBoxById } from './panelRodada.mjs';
import { refusalText } from './refusalText.mjs';
import { valueText } from './valueText.mjs';

const NOTHING_SENT = 'nada foi enviado à rodada';
const RESTORED = 'regras padrão restauradas (Rosa → direita, Rosa branca → esquerda)';
const EMPTY_LIST = 'Nenhuma regra: presente desconhecido não pontua.';

export const BLANK_FORM = Object.freeze({
  name: '',
  aliases: '',
  giftId: '',
  voxa: 'right',
  points: 1,
  comboMode: 'batch',
  animation: 'completa',
  effect: 'brilho',
  sound: SOUND_DEFAULT,
  volume: 100,
  enabled: true,
});

const sideWord = (voxa) => (voxa === 'left' ? 'esquerda' : 'direita');
const firstName = (rule) => (Array.isArray(rule?.names) && rule.names.length > 0 ? String(rule.names[0]) : '');
const ALIAS_SEPARATOR = ', ';

// The names after the first, as the "Outros nomes" field shows them: a factory rule also answers to
// its English names, and editing only its effect must keep them.
export function aliasText(rule) {
  return Array.isArray(rule?.names) ? rule.names.slice(1).map(String).join(ALIAS_SEPARATOR) : '';
}

// Each name the operator left in the field; empty ones and repeats are dropped by validation.
function aliasNames(text) {
  return valueText(text)
    .split(',')
    .map((name) => normalizeGiftName(name))
    .filter((name) => name !== '');
}

// The rule the form describes, before validation. `id` only when an existing rule is being edited.
/**
 * @param {Record<string, any>} values
 * @param {string | null} [editingId]
 */
export function formRule(values, editingId = null) {
  const giftId = valueText(values.giftId).trim();
  const volume = Number(values.volume) / 100;
  const rule = {
    giftId: giftId === '' ? null : giftId,
    names: [normalizeGiftName(values.name), ...aliasNames(values.aliases)],
    voxa: values.voxa,
    pointsPerUnit: Number(values.points),
    enabled: values.enabled,
    comboMode: values.comboMode,
    animation: values.animation,
    effect: values.effect,
    sound: values.sound,
    soundVolume: Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 1,
  };
  return editingId === null ? rule : { id: editingId, ...rule };
}

// Form values for a stored rule; missing fields take the blank form's values.
export function formValues(rule) {
  if (!rule) return { ...BLANK_FORM };
  const pick = (value, fallback) => (value === undefined || value === null ? fallback : value);
  const volume = typeof rule.soundVolume === 'number' ? Math.round(rule.soundVolume * 100) : BLANK_FORM.volume;
  return {
    name: firstName(rule),
    aliases: aliasText(rule),
    giftId: pick(rule.giftId, ''),
    voxa: pick(rule.voxa, BLANK_FORM.voxa),
    points: pick(rule.pointsPerUnit, BLANK_FORM.points),
    comboMode: pick(rule.comboMode, BLANK_FORM.comboMode),
    animation: pick(rule.animation, BLANK_FORM.animation),
    effect: pick(rule.effect, BLANK_FORM.effect),
    sound: pick(rule.sound, BLANK_FORM.sound),
    volume,
    enabled: rule.enabled !== false,
  };
}

// The texts of one rule row, in column order.
export function ruleRowTexts(rule) {
  const name = firstName(rule) || 'sem nome';
  const extras = [rule.comboMode === 'individual' ? 'individual' : 'lote', rule.animation, rule.effect];
  if (rule.sound === SOUND_SILENT) extras.push('sem som');
  else if (rule.sound && rule.sound !== SOUND_DEFAULT) extras.push(rule.sound);
  if (rule.enabled === false) extras.push('desligada');
  return [
    rule.giftId ? `${name} · giftId ${rule.giftId}` : name,
    `voxa ${sideWord(rule.voxa)}`,
    `${rule.pointsPerUnit} pt/un.`,
    extras.join(' · '),
  ];
}

export function rulesRestoreQuestion(rules) {
  const count = rules.length === 1 ? '1 regra de presente salva' : `as ${rules.length} regras de presente salvas`;
  return `Restaurar padrões apaga ${count} e volta às regras padrão (Rosa → direita, Rosa branca → esquerda). Confirmar?`;
}

export function testText(preview) {
  if (!preview.matched) return `teste: presente não pontua (${refusalText(preview.reason)}) · ${NOTHING_SENT}`;
  const perUnit = preview.rule.pointsPerUnit;
  return `teste: +${preview.points} na voxa ${sideWord(preview.voxa)} (${perUnit} por unidade) · ${NOTHING_SENT}`;
}

// The stored rule a catalogue gift belongs to: same giftId, or its normalised name among the rule's names.
// Asked rule by rule, so the first in stored order wins even when a later one holds the giftId.
export function ruleForGift(rules, gift) {
  return rules.find((rule) => matchGiftRule(gift, [rule]).rule !== null) ?? null;
}

// A new rule gets its id from its name; when that id already names another rule, a numbered one is
// used instead, so removing or editing one rule can never touch the other.
export function withUniqueId(rules, index) {
  const taken = new Set(rules.filter((_, at) => at !== index).map((rule) => rule.id));
  const base = rules[index].id;
  if (!taken.has(base)) return rules;
  let n = 2;
  while (taken.has(`${base}-${n}`)) n += 1;
  return rules.map((rule, at) => (at === index ? { ...rule, id: `${base}-${n}` } : rule));
}

function soundOption(value, label) {
  return domNode('option', { value }, label);
}

function controls() {
  return elementsById({
    name: 'rule-name',
    aliases: 'rule-aliases',
    giftId: 'rule-gift-id',
    voxa: 'rule-voxa',
    points: 'rule-points',
    comboMode: 'rule-combo',
    animation: 'rule-animation',
    effect: 'rule-effect',
    sound: 'rule-sound',
    volume: 'rule-volume',
    enabled: 'rule-enabled',
    save: 'rule-save',
    test: 'rule-test',
    clear: 'rule-clear',
    restore: 'rules-restore',
    status: 'rule-status',
    list: 'rules-list',
  });
}

/**
 * @param {object} options
 * @param {import('./configStore.mjs').ConfigStore} options.store
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 */
export function mountPresentes({ store, shell }) {
  const ui = controls();
  /** @type {string | null} */
  let editingId = null;

  ui.points.max = String(MAX_POINTS_PER_UNIT);
  const optionLists = [
    [ui.voxa, VOXA_SIDES],
    [ui.comboMode, COMBO_MODES],
    [ui.animation, ANIMATION_MODES],
    [ui.effect, CONFIRM_EFFECTS],
  ];
  for (const [select, options] of optionLists) select.title = `opções: ${options.join(', ')}`;

  /** @param {string} text @param {'error' | 'ok' | null} [tone] */
  function setStatus(text, tone = null) {
    ui.status.textContent = text;
    ui.status.classList.toggle('error', tone === 'error');
    ui.status.classList.toggle('ok', tone === 'ok');
  }

  // Rebuilt from the stored imported sounds; the current choice survives while it is still offered.
  function buildSounds(wanted = ui.sound.value) {
    const sounds = store.get().audio.sounds;
    replaceChildren(
      ui.sound,
      soundOption(SOUND_DEFAULT, 'som padrão do jogo'),
      soundOption(SOUND_SILENT, 'sem som nesta regra'),
      ...sounds.map((name) => soundOption(name, name)),
    );
    const offered = wanted === SOUND_DEFAULT || wanted === SOUND_SILENT || sounds.includes(wanted);
    ui.sound.value = offered ? wanted : SOUND_DEFAULT;
  }

  function readForm() {
    return {
      name: ui.name.value,
      aliases: ui.aliases.value,
      giftId: ui.giftId.value,
      voxa: ui.voxa.value,
      points: ui.points.value,
      comboMode: ui.comboMode.value,
      animation: ui.animation.value,
      effect: ui.effect.value,
      sound: ui.sound.value,
      volume: ui.volume.value,
      enabled: ui.enabled.checked,
    };
  }

  function writeForm(values) {
    ui.name.value = values.name;
    ui.aliases.value = values.aliases;
    ui.giftId.value = values.giftId;
    ui.voxa.value = values.voxa;
    ui.points.value = String(values.points);
    ui.comboMode.value = values.comboMode;
    ui.animation.value = values.animation;
    ui.effect.value = values.effect;
    ui.volume.value = String(values.volume);
    ui.enabled.checked = values.enabled;
    buildSounds(values.sound);
  }

  /** @param {import('./records.mjs').GiftRule | null} [rule] */
  function fillForm(rule = null) {
    writeForm(formValues(rule));
    editingId = rule?.id ?? null;
  }

  function ruleRow(rule) {
    const cells = ruleRowTexts(rule).map((text) => domNode('span', null, text));
    return domNode(
      'li',
      { class: rule.enabled === false ? 'rule-row off' : 'rule-row' },
      ...cells,
      domNode('button', { type: 'button', onclick: () => edit(rule) }, 'Editar'),
      domNode('button', { type: 'button', onclick: () => remove(rule) }, 'Remover'),
    );
  }

  function renderRules() {
    const rules = store.get().rules;
    replaceChildren(ui.list, ...(rules.length > 0 ? rules.map(ruleRow) : [domNode('li', { class: 'rule-row empty' }, EMPTY_LIST)]));
  }

  const saveChanges = tabSaver({ store, shell, refill: renderRules });

  async function persist(rules, successText) {
    const result = await saveChanges({ rules });
    if (!result.ok) setStatus(`não foi possível salvar: ${result.error}`, 'error');
    else if (result.issues.length > 0) setStatus(`salvo com ajustes: ${result.issues[0].message}`);
    else setStatus(successText, 'ok');
    return result;
  }

  function edit(rule) {
    fillForm(rule);
    setStatus(`editando ${firstName(rule)}; salve para aplicar`);
  }

  async function remove(rule) {
    const rules = store.get().rules.filter((stored) => stored.id !== rule.id);
    const result = await persist(rules, `regra de ${firstName(rule)} removida`);
    if (result.ok && editingId === rule.id) fillForm(null);
    return result;
  }

  const othersThanEdited = () => store.get().rules.filter((rule) => editingId === null || rule.id !== editingId);

  async function save() {
    const values = readForm();
    const candidate = formRule(values, editingId);
    const others = othersThanEdited();
    const checked = validateGiftRules([...others, candidate]);
    if (checked.issues.length > 0) {
      shell.showIssues(checked.issues);
      setStatus(`confira a regra: ${checked.issues[0].message}`, 'error');
      return { ok: false, issues: checked.issues };
    }
    const rules = editingId === null ? withUniqueId(checked.rules, checked.rules.length - 1) : checked.rules;
    const saved = rules[rules.length - 1];
    const result = await persist(rules, `${values.name} salvo; vale a partir do próximo presente aceito`);
    if (result.ok) {
      const stored = store.get().rules;
      fillForm(stored.find((rule) => rule.id === saved.id) ?? stored.find((rule) => firstName(rule) === candidate.names[0]) ?? null);
    }
    return result;
  }

  function test() {
    // Previewed as a rule before it has an id of its own.
    const candidate = { id: '', ...formRule(readForm(), editingId) };
    const preview = previewGift({ giftId: candidate.giftId, name: candidate.names[0], units: 1 }, [...othersThanEdited(), candidate]);
    setStatus(testText(preview));
    return preview;
  }

  const confirmRestore = confirmBoxById('rules-restore-confirm');

  async function restore() {
    if (!(await confirmRestore.ask(rulesRestoreQuestion(store.get().rules)))) return null;
    const result = await persist(
      DEFAULT_GIFT_RULES.map((rule) => structuredClone(rule)),
      RESTORED,
    );
    fillForm(null);
    return result;
  }

  function selectGift(gift) {
    const found = ruleForGift(store.get().rules, gift);
    if (found) {
      fillForm(found);
      setStatus(`regra de ${firstName(found)} carregada do catálogo; ajuste e salve`);
      return found;
    }
    const current = readForm();
    const points = Number(current.points);
    writeForm({
      ...current,
      name: String(gift?.name ?? ''),
      aliases: '',
      giftId: valueText(gift?.giftId),
      points: Number.isFinite(points) && points > 0 ? current.points : 1,
      enabled: true,
    });
    editingId = null;
    setStatus(`${gift?.name ?? ''} escolhido do catálogo; ajuste voxa e pontos e salve`);
    return null;
  }

  ui.save.addEventListener('click', () => save());
  ui.test.addEventListener('click', () => test());
  ui.clear.addEventListener('click', () => {
    fillForm(null);
    setStatus('nova regra em branco');
  });
  ui.restore.addEventListener('click', () => restore());

  renderRules();
  fillForm(null);
  shell.registerRefresh(() => {
    buildSounds();
    renderRules();
  });
  return { renderRules, fillForm, save, test, selectGift };
}
