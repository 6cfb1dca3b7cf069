// The standalone vote page.
import { registerPwa } from './pwa.mjs';
import { mountVotoForm } from './votoForm.mjs';

registerPwa();
mountVotoForm(document);
