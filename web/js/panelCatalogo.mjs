// Catalogue block of the Gifts tab: search the stored gift catalogue, refresh it from the live room,
// and hand a chosen gift to the rule editor. A missing or stale catalogue never blocks the local test.
import { domNode, replaceChildren } from './domNode.mjs';
import { catalogFreshness, normalizeCatalog, searchGifts } from './giftCatalog.mjs';
import { sanitizeDiagnostic } from './liveProtocol.mjs';
import { tabSaver } from './panelShell.mjs';

export const MAX_RESULTS = 30;
const CATALOG_ERROR_CODE = 'catalogo-indisponivel';
const LOCAL_TEST_GOES_ON = ' · o teste local continua funcionando';
const NOT_COLLECTED = 'Catálogo ainda não coletado: conecte a live e toque em Atualizar catálogo, ou informe o nome na regra.';
const STALE = ' · desatualizado, atualize quando puder';

// Local date and time as pt-BR writes them: 01/05/2024, 20:15:03.
export function collectedText(collectedAt) {
  if (collectedAt === null || collectedAt === undefined) return 'data desconhecida';
  return new Date(collectedAt).toLocaleString('pt-BR', {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  });
}

// The catalogue error the session carries after a failed request, while its code stays on the status.
export function catalogError(status) {
  if (status?.code !== CATALOG_ERROR_CODE) return null;
  const message = sanitizeDiagnostic(status.message);
  return message === '' ? null : message;
}

// The block's status line, from the first rule that applies.
/**
 * @param {object} state
 * @param {boolean} [state.loading]
 * @param {string | null} [state.error]
 * @param {number} [state.stored]
 * @param {ReturnType<typeof catalogFreshness>} state.freshness
 * @param {string} [state.query]
 * @param {number} [state.results]
 */
export function catalogStatusText({ loading = false, error = null, stored = 0, freshness, query = '', results = 0 }) {
  if (loading) return 'Carregando catálogo…';
  if (error !== null) return `${error}${LOCAL_TEST_GOES_ON}`;
  if (stored === 0) return NOT_COLLECTED;
  const when = collectedText(freshness.collectedAt);
  const stale = freshness.stale ? STALE : '';
  if (query.trim() === '') return `${stored} presentes guardados · coletado em ${when}${stale}`;
  if (results === 0) return `Nada encontrado para "${query}" · tente o nome em inglês ou o giftId${stale}`;
  return `${results} resultado(s) para "${query}" · catálogo de ${when}${stale}`;
}

// A picture the platform no longer serves, or that the page may not load, leaves an empty cell
// rather than a broken-image mark.
function hideBroken(event) {
  event.currentTarget.hidden = true;
}

function resultRow(entry, onUse) {
  return domNode(
    'li',
    { class: 'catalog-row' },
    entry.imageUrl ? domNode('img', { src: entry.imageUrl, alt: '', loading: 'lazy', onerror: hideBroken }) : null,
    domNode('span', { class: 'catalog-name' }, entry.name),
    domNode('span', { class: 'catalog-id' }, `giftId ${entry.giftId}`),
    domNode(
      'span',
      { class: 'catalog-diamonds' },
      entry.diamonds === null || entry.diamonds === undefined ? 'valor não informado' : `${entry.diamonds} 💎`,
    ),
    domNode('button', { type: 'button', onclick: () => onUse(entry) }, 'Usar este presente'),
  );
}

/**
 * @param {object} options
 * @param {import('./configStore.mjs').ConfigStore} options.store
 * @param {ReturnType<typeof import('./panelShell.mjs').createPanelShell>} options.shell
 * @param {import('./liveSession.mjs').LiveSession | null} [options.live]
 * @param {(gift: any) => void} [options.onSelect]
 * @param {() => number} [options.now]
 */
export function mountCatalogo({ store, shell, live = null, onSelect = () => {}, now = Date.now }) {
  // The panel's markup carries every one of these.
  const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
  const query = /** @type {HTMLInputElement} */ (byId('catalog-query'));
  const update = /** @type {HTMLButtonElement} */ (byId('catalog-update'));
  const status = byId('catalog-status');
  const note = byId('catalog-unavailable');
  const list = byId('catalog-results');
  let currentQuery = '';
  let loading = false;
  const saveChanges = tabSaver({ store, shell, refill: render });

  function render() {
    const catalog = store.get().catalog;
    const results = searchGifts(catalog.gifts, currentQuery, { limit: MAX_RESULTS });
    const error = live ? catalogError(live.status()) : null;
    status.textContent = catalogStatusText({
      loading,
      error,
      stored: catalog.gifts.length,
      freshness: catalogFreshness(catalog, now()),
      query: currentQuery,
      results: results.length,
    });
    status.classList.toggle('error', error !== null);
    replaceChildren(list, ...results.map((entry) => resultRow(entry, select)));
  }

  async function refresh() {
    if (!live) return { ok: false };
    loading = true;
    render();
    const result = await live.requestCatalog();
    if (!result.ok) loading = false;
    render();
    return result;
  }

  async function applyCollected(gifts, collectedAt) {
    loading = false;
    const merged = normalizeCatalog(gifts, { collectedAt, current: store.get().catalog.gifts });
    const catalog = { collectedAt: merged.collectedAt, gifts: merged.gifts };
    const result = await saveChanges({ catalog }, merged.issues);
    shell.setStatus(result.ok ? `catálogo com ${merged.gifts.length} presentes` : result.error);
    return result;
  }

  function select(entry) {
    onSelect(entry);
    query.value = entry.name;
    currentQuery = entry.name;
    shell.setStatus(`presente escolhido: ${entry.name} (giftId ${entry.giftId})`);
    render();
  }

  if (live) {
    live.onCatalog((event) => applyCollected(event?.gifts, event?.collectedAt));
    live.onStatus(() => render());
  } else {
    update.disabled = true;
    note.hidden = false;
  }
  query.addEventListener('input', () => {
    currentQuery = query.value;
    render();
  });
  update.addEventListener('click', () => refresh());
  render();
  return { render, select, applyCollected, refresh };
}
