import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRound, ingestGift, startRound } from '../../web/js/round.mjs';
import { createLiveLog, exportLog } from '../../web/js/liveLog.mjs';
import { detailText } from '../../web/js/panelRegistro.mjs';
import { giftEntry } from '../../web/js/stageLogEntries.mjs';

// Gifts through the real engine, then the row the panel shows and the line the export writes.
function trail(gifts) {
  const round = createRound({ clock: () => 1714594503000 });
  startRound(round, { mode: 'test' });
  const log = createLiveLog({ clock: () => 1714594503000 });
  return gifts.map((gift) => log.push(giftEntry(round, { result: ingestGift(round, gift), gift, test: true })));
}

test('a gift row says points and side once, and a refusal reads in Portuguese while the export keeps its code', () => {
  const [accepted, refused] = trail([
    { id: 'k-1', name: 'Rosa', units: 3, viewer: '@teste1', test: true },
    { id: 'k-2', name: 'Leão', units: 1, viewer: '@teste2', test: true },
  ]);
  assert.deepEqual(
    [detailText(accepted), detailText(refused)],
    ['presente aceito · @teste1 · 3 un. · +3 pts · voxa direita', 'presente não pontuou: presente sem regra · @teste2 · 1 un.'],
  );
  const lines = exportLog([accepted, refused]).split('\n').slice(3, 5);
  assert.match(lines[0], / accepted presente aceito \(points=3, units=3, viewer=@teste1, eventId=k-1, voxa=right\)$/);
  assert.match(
    lines[1],
    / ignored presente não pontuou: presente sem regra \(reason=unknown-gift, points=0, units=1, viewer=@teste2, eventId=k-2\)$/,
  );
});
