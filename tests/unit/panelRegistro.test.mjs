import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LOG_KINDS, LOG_LEVELS, createLiveLog, reconcileScore } from '../../web/js/liveLog.mjs';
import { detailText, exportFileName, kindText, levelText, logTime, reconcileText, shownEntries } from '../../web/js/panelRegistro.mjs';

test('the row time is the local HH:MM:SS and the export name the local date and minute', () => {
  const at = new Date(2024, 4, 1, 8, 5, 3);
  assert.equal(logTime(at.getTime()), '08:05:03');
  assert.equal(exportFileName(at), 'registro-20240501-0805.txt');
  assert.equal(exportFileName(new Date(2025, 11, 31, 23, 59, 59)), 'registro-20251231-2359.txt');
});

const details = [
  ['a test viewer stored with "@" shows it once', { message: 'presente aceito', viewer: '@teste1' }, 'presente aceito · @teste1'],
  ['a live viewer gets its "@"', { viewer: 'fulano' }, '@fulano'],
  [
    'a refused gift shows its units but no points part',
    { message: 'presente não pontuou: unknown-gift', points: 0, units: 1, giftId: '77', sessionId: 's-1' },
    'presente não pontuou: unknown-gift · 1 un. · gift 77 · sessão s-1',
  ],
  [
    'an accepted gift on the left machine',
    { message: 'presente aceito', viewer: 'ana', units: 3, points: 15, voxa: 'left', giftId: '5655', sessionId: 's-2' },
    'presente aceito · @ana · 3 un. · +15 pts · voxa esquerda · gift 5655 · sessão s-2',
  ],
  ['any side but left reads as the right machine', { voxa: 'right', units: 0 }, 'voxa direita'],
  ['nothing to say is empty', { message: '' }, ''],
];

for (const [name, entry, expected] of details) {
  test(`detail text: ${name}`, () => {
    assert.equal(detailText(entry), expected);
  });
}

const reconciles = [
  ['none yet', null, 'Conferência do placar aparece quando a janela do jogo publica o registro.'],
  [
    'matching figures',
    { points: 12, total: 12, matches: true, gifts: 4 },
    'Conferência do placar: 12 pts no registro × 12 no placar · confere (4 presentes na rodada atual)',
  ],
  [
    'differing figures',
    { points: 12, total: 10, matches: false, gifts: 4 },
    'Conferência do placar: 12 pts no registro × 10 no placar · divergência (4 presentes na rodada atual)',
  ],
  [
    'points still queued explain the difference',
    reconcileScore(
      [
        { kind: 'gift', test: false, status: 'accepted', points: 561, units: 1 },
        { kind: 'gift', test: false, status: 'grouped', points: 24, units: 1 },
      ],
      { total: 561, queued: 24 },
    ),
    'Conferência do placar: 585 pts no registro × 561 no placar + 24 na fila · confere (2 presentes na rodada atual)',
  ],
  [
    'a queue that does not explain the difference',
    { points: 30, total: 20, queued: 4, matches: false, gifts: 3 },
    'Conferência do placar: 30 pts no registro × 20 no placar + 4 na fila · divergência (3 presentes na rodada atual)',
  ],
  [
    'an empty queue adds nothing',
    { points: 8, total: 8, queued: 0, matches: true, gifts: 2 },
    'Conferência do placar: 8 pts no registro × 8 no placar · confere (2 presentes na rodada atual)',
  ],
];

for (const [name, record, expected] of reconciles) {
  test(`reconciliation line: ${name}`, () => {
    assert.equal(reconcileText(record), expected);
  });
}

test('shown entries are the filtered ones, newest first, cut to the newest of the cap', () => {
  const log = createLiveLog({ clock: () => 0 });
  for (let i = 1; i <= 10; i += 1) log.push({ message: `m${i}`, test: i % 2 === 0, level: i === 9 ? 'warn' : 'info' });
  const messages = (entries) => entries.map((entry) => entry.message);
  assert.deepEqual(messages(shownEntries(log.entries(), { mode: 'live' }, 3)), ['m9', 'm7', 'm5']);
  assert.deepEqual(messages(shownEntries(log.entries(), { mode: 'test' }, 2)), ['m10', 'm8']);
  assert.deepEqual(messages(shownEntries(log.entries(), { level: 'warn' })), ['m9']);
});

test('every kind and level of the log has its Portuguese cell, never the code', () => {
  const cells = [...LOG_KINDS.map((kind) => [kind, kindText(kind)]), ...LOG_LEVELS.map((level) => [level, levelText(level)])];
  assert.deepEqual(cells, [
    ['session', 'sessão'],
    ['connection', 'conexão'],
    ['round', 'rodada'],
    ['gift', 'presente'],
    ['error', 'erro'],
    ['export', 'exportação'],
    ['info', 'INFO'],
    ['warn', 'AVISO'],
    ['error', 'ERRO'],
  ]);
});
