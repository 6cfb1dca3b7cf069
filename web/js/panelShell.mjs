// Shared chrome of the panel: tab switching, the storage pill, the one issue list,
// and the fan-out that refills every tab when the stored document changes.
import { domNode, replaceChildren } from './domNode.mjs';

export function issueItem(issue) {
  const field = issue?.field ? String(issue.field) : 'config';
  return domNode(
    'li',
    { class: issue?.error === true ? 'error' : null },
    domNode('span', { class: 'field' }, field),
    ' ',
    String(issue?.message ?? ''),
  );
}

// The next document a tab saves: the current one with the tab's own top-level keys replaced.
export function withChanges(current, changes) {
  return { ...structuredClone(current), ...changes };
}

// The issue a failed write shows, marked as an error so it stands out from repairs.
export function storageIssue(result) {
  return { field: 'storage', message: String(result?.error ?? ''), error: true };
}

// What a save lists: its repairs, or the storage issue when the write failed; the tabs whose wording
// asks for it keep the repairs after the storage issue.
export function saveIssues(result, { repairsOnFailure = false } = {}) {
  if (result.ok) return result.issues;
  return repairsOnFailure ? [storageIssue(result), ...(result.issues ?? [])] : [storageIssue(result)];
}

// A tab's save: the current document with the tab's keys replaced, then the issue list (after any
// issues the tab already has) and the tab's refill, which puts the stored values back after a failed write.
export function tabSaver({ store, shell, refill, repairsOnFailure = false }) {
  return async function saveChanges(changes, leadingIssues = []) {
    const result = await store.save(withChanges(store.get(), changes));
    shell.showIssues([...leadingIssues, ...saveIssues(result, { repairsOnFailure })]);
    refill(store.get());
    return result;
  };
}

// Name an imported file is stored under: prefix, base-36 time stamp, then the tail of the chosen name
// with anything but letters, digits, "_", "." and "-" turned into "-" (the tail keeps the extension).
export function importedFileName(prefix, fileName, keep, now = Date.now()) {
  const cleaned = String(fileName ?? '')
    .replace(/[^A-Za-z0-9_.-]/g, '-')
    .slice(-keep);
  return `${prefix}${now.toString(36)}-${cleaned}`;
}

function activateTab(buttons, sections, name) {
  for (const button of buttons) {
    button.setAttribute('aria-selected', button.dataset.tab === name ? 'true' : 'false');
  }
  for (const section of sections) section.hidden = section.dataset.panel !== name;
}

export function createPanelShell() {
  const buttons = [.../** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-tab]'))];
  const sections = [...document.querySelectorAll('section[data-panel]')];
  const pill = document.getElementById('storage-status');
  const issueList = document.getElementById('issues');
  const refreshers = [];

  for (const button of buttons) {
    button.addEventListener('click', () => activateTab(buttons, sections, button.dataset.tab));
  }

  return {
    // The pill never wraps; a long text (an export path) stays readable on hover.
    setStatus(text) {
      if (!pill) return;
      pill.textContent = String(text ?? '');
      pill.title = pill.textContent;
    },
    showIssues(issues) {
      if (!issueList) return;
      replaceChildren(issueList, ...(Array.isArray(issues) ? issues : []).map(issueItem));
    },
    registerRefresh(refresher) {
      if (typeof refresher !== 'function') throw new TypeError('refresh esperado como função');
      refreshers.push(refresher);
    },
    // One failing tab must not leave the others stale: run them all, then surface the first failure.
    refresh(config) {
      let failure = null;
      for (const refresher of refreshers) {
        try {
          refresher(config);
        } catch (error) {
          failure ??= error;
        }
      }
      if (failure) throw failure;
    },
  };
}
