import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyVoxaIdentity, imageExtension, validateImageFile } from '../../web/js/voxaIdentity.mjs';

const machine = (label, sequence) => ({ label, sequence, color: '#112233', imagePath: 'old.png' });
const roundWith = (status) => ({ status, left: machine('Azul', '22'), right: machine('Vermelho', '13') });
const faces = (round) =>
  ['left', 'right'].map((side) => {
    const { label, color, sequence, imagePath } = round[side];
    return { label, color, sequence, imagePath };
  });

test('applyVoxaIdentity copies the stored identity unless a running round is not forced', async (t) => {
  const urns = {
    left: { label: 'Sim', color: '#00ff00', sequence: '1', imagePath: 'sim.png' },
    right: { label: 'Não', color: '#ff0000', sequence: '2', imagePath: 'nao.webp' },
  };
  const changed = [
    { label: 'Sim', color: '#00ff00', sequence: '1', imagePath: 'sim.png' },
    { label: 'Não', color: '#ff0000', sequence: '2', imagePath: 'nao.webp' },
  ];
  const unchanged = faces(roundWith('idle'));
  const cases = [
    ['idle', undefined, changed],
    ['finished', undefined, changed],
    ['running', undefined, unchanged],
    ['running', { force: false }, unchanged],
    ['running', { force: true }, changed],
  ];
  for (const [status, options, expected] of cases) {
    await t.test(`${status} ${JSON.stringify(options) ?? 'without options'}`, () => {
      const round = roundWith(status);
      assert.equal(applyVoxaIdentity(round, urns, options), round);
      assert.deepEqual(faces(round), expected);
    });
  }
});

test('empty identity fields keep the previous face while a missing picture clears it', async (t) => {
  const cases = [
    ['no urns at all', undefined, faces(roundWith('idle'))],
    [
      'a side without identity is skipped',
      { right: { label: 'B' } },
      [
        { label: 'Azul', color: '#112233', sequence: '22', imagePath: 'old.png' },
        { label: 'B', color: '#112233', sequence: '13', imagePath: '' },
      ],
    ],
    [
      'empty texts keep label, colour and number',
      { left: { label: '', color: '', sequence: '', imagePath: '' } },
      [
        { label: 'Azul', color: '#112233', sequence: '22', imagePath: '' },
        { label: 'Vermelho', color: '#112233', sequence: '13', imagePath: 'old.png' },
      ],
    ],
  ];
  for (const [label, urns, expected] of cases) {
    await t.test(label, () => {
      const round = roundWith('idle');
      applyVoxaIdentity(round, urns);
      assert.deepEqual(faces(round), expected);
    });
  }
});

test('imageExtension takes the last dotted suffix in lower case', async (t) => {
  const cases = [
    ['foto.PNG', 'png'],
    ['arquivo.tar.gz', 'gz'],
    ['  capa.Jpeg  ', 'jpeg'],
    ['capa.', ''],
    ['capa', ''],
    ['capa.jp-g', ''],
    [undefined, ''],
    [null, ''],
    [42, ''],
  ];
  for (const [name, expected] of cases) {
    await t.test(JSON.stringify(name) ?? 'undefined', () => assert.equal(imageExtension(name), expected));
  }
});

test('validateImageFile reports the first failing check of a picked picture', async (t) => {
  const MiB = 1024 * 1024;
  const refused = (message) => ({ ok: false, issues: [{ field: 'image', message }] });
  const cases = [
    [
      { name: 'capa.JPEG', size: 90000 },
      { ok: true, extension: 'jpeg', issues: [] },
    ],
    [
      { name: 'capa.webp', size: 8 * MiB },
      { ok: true, extension: 'webp', issues: [] },
    ],
    [{ name: 'capa', size: 10 }, refused('imagem esperada com extensão; recebido "capa"')],
    [{ size: 10 }, refused('imagem esperada com extensão; recebido null')],
    [{ name: 'capa.gif', size: 0 }, refused('formato esperado png, jpg, jpeg, webp; recebido ".gif"')],
    [{ name: 'capa.png', size: 0 }, refused('tamanho esperado maior que zero; recebido 0')],
    [{ name: 'capa.png', size: Number.NaN }, refused('tamanho esperado maior que zero; recebido NaN')],
    [{ name: 'capa.png', size: '100' }, refused('tamanho esperado maior que zero; recebido 100')],
    [{ name: 'capa.png' }, refused('tamanho esperado maior que zero; recebido undefined')],
    [{ name: 'capa.png', size: 8 * MiB + 1 }, refused('imagem de até 8 MB; recebido 8 MB')],
    [{ name: 'capa.png', size: 12.5 * MiB }, refused('imagem de até 8 MB; recebido 13 MB')],
    [null, refused('imagem esperada com extensão; recebido null')],
  ];
  for (const [file, expected] of cases) {
    await t.test(file === null ? 'no file' : `${file.name ?? 'no name'}, ${file.size} bytes`, () => {
      assert.deepEqual(validateImageFile(file), expected);
    });
  }
});
