// The stage's vote dialog. Closing it never stops a payment being watched.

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

export function wireVoteModal({ dialog, openButton, closeButton } = {}) {
  required(dialog);
  openButton?.addEventListener('click', () => openVoteDialog(dialog));
  closeButton?.addEventListener('click', () => closeVoteDialog(dialog));
  // A click on the dialog itself, not on the sheet inside it, is a click on the backdrop.
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) closeVoteDialog(dialog);
  });
}
