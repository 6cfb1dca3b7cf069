// The stage's vote dialog. Closing it never stops a payment being watched.

/**
 * @template T
 * @param {T | null | undefined} dialog
 * @returns {T}
 */
function required(dialog) {
  if (!dialog) throw new Error('dialog esperado; recebido vazio');
  return dialog;
}

export function openVoteDialog(dialog) {
  required(dialog);
  if (dialog.open) return;
  if (typeof dialog.showModal === 'function') dialog.showModal();
  else dialog.open = true;
  // The title takes focus, so a screen reader starts at the top of the sheet.
  dialog.querySelector('#vote-modal-title')?.focus();
}

export function closeVoteDialog(dialog) {
  required(dialog);
  if (!dialog.open) return;
  if (typeof dialog.close === 'function') dialog.close();
  else dialog.open = false;
}

/**
 * @param {{ dialog?: HTMLDialogElement | null, openButton?: Element | null, closeButton?: Element | null }} [elements]
 */
export function wireVoteModal({ dialog, openButton, closeButton } = {}) {
  const sheet = required(dialog);
  openButton?.addEventListener('click', () => openVoteDialog(sheet));
  closeButton?.addEventListener('click', () => closeVoteDialog(sheet));
  // A click on the dialog itself, not on the sheet inside it, is a click on the backdrop.
  sheet.addEventListener('click', (event) => {
    if (event.target === sheet) closeVoteDialog(sheet);
  });
}
