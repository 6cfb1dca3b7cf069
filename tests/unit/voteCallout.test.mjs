import { test } from 'node:test';
import assert from 'node:assert/strict';
import { censorVoterName, paidVoteCallout, paintVoteCallout } from '../../web/js/voteCallout.mjs';

test('censorVoterName keeps three letters of the first word', async (t) => {
  const cases = [
    ['Fulano de Tal', 'ful**'],
    ['@fulano.tal', 'ful**'],
    ['ful**', 'ful**'],
    ['Jo', 'jo**'],
    ['  \t Maria\n  Silva ', 'mar**'],
    ['@', '***'],
    ['', '***'],
    ['   ', '***'],
    [undefined, '***'],
    [null, '***'],
    ['ÉDSON', 'éds**'],
    ['🎉🎉🎉🎉', '🎉🎉🎉**'],
  ];
  for (const [name, expected] of cases) {
    await t.test(JSON.stringify(name) ?? 'undefined', () => assert.equal(censorVoterName(name), expected));
  }
});

test('paidVoteCallout names the censored voter and the public side', async (t) => {
  const cases = [
    [{ viewer: 'Fulano de Tal', voxa: 'left' }, 'ful** votou no 22'],
    [{ viewer: '@beltrana', voxa: 'right' }, 'bel** votou no 13'],
    [{ viewer: 'Ciclano', voxa: 'nulo' }, 'cic** votou nulo'],
    [{ voxa: 'left' }, '*** votou no 22'],
  ];
  for (const [event, expected] of cases) {
    await t.test(expected, () => assert.equal(paidVoteCallout(event), expected));
  }
  await t.test('an unknown side throws', () => {
    assert.throws(() => paidVoteCallout({ viewer: 'x', voxa: 'meio' }), { message: 'voxa esperada left, right ou nulo; recebido "meio"' });
  });
});

test('paintVoteCallout shows a vote coloured by its side and clears back to the bare element', () => {
  const element = { hidden: true, textContent: '', className: 'vote-callout' };
  const seen = [];
  const look = () => seen.push({ ...element });
  paintVoteCallout(element, { viewer: 'Ana Souza', voxa: 'right', votes: 5, paymentId: 'p1' });
  look();
  paintVoteCallout(element, { viewer: 'Bia', voxa: 'nulo', votes: 10, paymentId: 'p2' });
  look();
  paintVoteCallout(element, null);
  look();
  assert.deepEqual(seen, [
    { hidden: false, textContent: 'ana** votou no 13', className: 'vote-callout right' },
    { hidden: false, textContent: 'bia** votou nulo', className: 'vote-callout nulo' },
    { hidden: true, textContent: '', className: 'vote-callout' },
  ]);
});
