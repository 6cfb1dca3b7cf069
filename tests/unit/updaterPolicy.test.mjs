import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CHANNELS, DEFAULT_CHANNEL, launcherRequest, updateDecision } from '../../web/js/updaterPolicy.mjs';

const LIVE = 'live conectada: atualização adiada até desconectar';
const ROUND = 'rodada em andamento: atualização adiada até o fim da rodada';
const allowed = (channel) => ({ allow: true, reason: `atualização liberada no canal ${channel}` });
const refused = (reason) => ({ allow: false, reason });

test('the channel list is stable then beta, and stable is the default', () => {
  assert.deepEqual([...CHANNELS], ['stable', 'beta']);
  assert.equal(DEFAULT_CHANNEL, 'stable');
});

const decisions = [
  ['with nothing given the stable channel is allowed', undefined, allowed('stable')],
  ['the beta channel is allowed when idle and disconnected', { channel: 'beta' }, allowed('beta')],
  [
    'an unknown channel is refused before the round or the live is looked at',
    { channel: 'nightly', roundStatus: 'running', liveState: 'connected' },
    refused('canal esperado stable, beta; recebido nightly'),
  ],
  ['a running round postpones before a connected live does', { roundStatus: 'running', liveState: 'connected' }, refused(ROUND)],
  ['a connected live postpones', { liveState: 'connected' }, refused(LIVE)],
  ['a connection under way postpones', { liveState: 'connecting' }, refused(LIVE)],
  ['waiting for the live to open postpones', { liveState: 'waiting-live' }, refused(LIVE)],
  ['validating the account does not postpone', { liveState: 'validating' }, allowed('stable')],
  ['a connection error does not postpone', { liveState: 'error' }, allowed('stable')],
  ['a finished round does not postpone', { roundStatus: 'finished' }, allowed('stable')],
];

for (const [name, input, expected] of decisions) {
  test(`updateDecision: ${name}`, () => {
    assert.deepEqual(updateDecision(input), expected);
  });
}

const HANDLE_ISSUE = '@ recebido pela abertura esperado com 2 a 24 caracteres alfanuméricos, ponto ou sublinhado; recebido ';
const request = (account, issues = []) => ({ account, autoConnect: false, issues });
const launches = [
  ['nothing gives no account and no issue', {}, request('')],
  ['null gives no account and no issue', { account: null }, request('')],
  ['blanks alone give no account and no issue', { account: '   ' }, request('')],
  ['blanks and two leading "@" around a valid handle give the handle alone', { account: '  @@canal.teste_1 ' }, request('canal.teste_1')],
  [
    '"@" and a single character is refused, quoting the trimmed text',
    { account: ' @a ' },
    request('', [{ field: 'account', message: `${HANDLE_ISSUE}"@a"` }]),
  ],
  ['a hyphen is refused', { account: 'conta-x' }, request('', [{ field: 'account', message: `${HANDLE_ISSUE}"conta-x"` }])],
  [
    '25 characters are refused',
    { account: 'a'.repeat(25) },
    request('', [{ field: 'account', message: `${HANDLE_ISSUE}"${'a'.repeat(25)}"` }]),
  ],
  ['quotes in the received text are escaped', { account: 'a"b' }, request('', [{ field: 'account', message: `${HANDLE_ISSUE}"a\\"b"` }])],
];

for (const [name, input, expected] of launches) {
  test(`launcherRequest: ${name}`, () => {
    assert.deepEqual(launcherRequest(input), expected);
  });
}
