// The standalone vote page.
import { registerPwa } from './pwa.mjs';
import { voteFootText } from './voteSheetMarkup.mjs';
import { mountVotoForm } from './votoForm.mjs';

registerPwa();
document.querySelector('.foot')?.append(voteFootText());
mountVotoForm(document);
