import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pictureName } from '../../web/js/panelVoxas.mjs';
import { soundName } from '../../web/js/panelAudio.mjs';

const NOW = Date.UTC(2024, 4, 1, 20, 15, 3);
const STAMP = NOW.toString(36);

const cases = [
  [
    'blanks and brackets of a picture name become "-" and a short name stays whole',
    () => pictureName('left', 'Time Azul 2024 (final).PNG', NOW),
    `voxa-left-${STAMP}-Time-Azul-2024--final-.PNG`,
  ],
  [
    'a long picture name keeps only its last 32 characters',
    () => pictureName('right', `${'x'.repeat(40)}-fim.webp`, NOW),
    `voxa-right-${STAMP}-${'x'.repeat(23)}-fim.webp`,
  ],
  ['accented letters are replaced one by one', () => pictureName('left', 'ação.jpg', NOW), `voxa-left-${STAMP}-a--o.jpg`],
  ['a sound name keeps letters, digits, "_", "." and "-"', () => soundName('aplausos finais.MP3', NOW), `som-${STAMP}-aplausos-finais.MP3`],
  [
    'a long sound name keeps only its last 40 characters',
    () => soundName(`${'y'.repeat(50)}.ogg`, NOW),
    `som-${STAMP}-${'y'.repeat(36)}.ogg`,
  ],
];

for (const [name, build, expected] of cases) {
  test(`stored file names: ${name}`, () => {
    assert.equal(build(), expected);
  });
}
