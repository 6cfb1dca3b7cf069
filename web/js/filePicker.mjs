// File choosers with a Portuguese button: the input is hidden inside its label, and the line
// beside the button names the chosen file.
export const NO_FILE = 'nenhum arquivo escolhido';

/** @param {HTMLInputElement} input */
export function paintFileName(input) {
  const shown = input.closest('.file-picker')?.querySelector('.file-name');
  if (shown) shown.textContent = input.files?.[0]?.name ?? NO_FILE;
}

// After an import the chooser is emptied, and says so.
/** @param {HTMLInputElement} input */
export function clearFileInput(input) {
  input.value = '';
  paintFileName(input);
}

export function mountFilePickers(root = document) {
  for (const input of root.querySelectorAll('.file-picker .file-input')) {
    if (!(input instanceof HTMLInputElement)) continue;
    input.addEventListener('change', () => paintFileName(input));
    paintFileName(input);
  }
}
