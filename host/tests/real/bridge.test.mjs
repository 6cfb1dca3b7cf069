// The test host runs its stage test page, which drives every command, event and asset
// path through the injected bridge and prints what it observed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { launch, makeHome, testHost } from './launch.mjs';

const STAGE = 'teste do palco';
const PANEL = 'teste do painel';

let home;
let run;

before(async () => {
  home = makeHome();
  run = await launch(testHost(), {
    home,
    env: {
      VOXA_TEST_MAIN_PAGE: '/__test/stage.html',
      VOXA_TEST_PANEL_PAGE: '/__test/panel.html',
      VOXA_TEST_SCENARIO: 'full',
      VOXA_TEST_OUTSIDE: home.outside,
    },
  }).ended;
});

after(() => home.remove());

const seen = (check, window = STAGE) => run.reports[`${window}|${check}`];

test('the page ran to the end without an error and closing both windows ended the process', () => {
  assert.equal(seen('error'), undefined, seen('error'));
  assert.equal(seen('done'), true, run.lines.join('\n'));
  assert.deepEqual({ code: run.code, signal: run.signal }, { code: 0, signal: null });
});

test('the bridge is frozen, complete and defined before the page scripts', () => {
  assert.deepEqual(seen('bridge'), {
    members: ['convertFileSrc', 'emit', 'invoke', 'listen', 'version'],
    version: '0.1.0',
    frozen: true,
    inlineRan: false,
    convert: 'asset://localhost/%2Ftmp%2Fa%20b%2F%C3%A7.png',
  });
});

test('pages are served with the content-security policy, the asset origin allowed for fetches', () => {
  assert.deepEqual(seen('csp'), {
    directive: 'img-src',
    policy:
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' asset: asset://localhost data: " +
      'https://*.tiktokcdn.com https://*.tiktokcdn-us.com https://*.tiktokcdn-eu.com https://*.ibyteimg.com; ' +
      "media-src 'self' asset: asset://localhost; connect-src ipc: ipc://localhost asset: asset://localhost; " +
      "frame-src 'none'; child-src 'none'; base-uri 'none'; form-action 'none'",
  });
  assert.equal(seen('csp:frame'), 'frame-src');
  assert.deepEqual(seen('fetch:asset'), { ok: true, bytes: 70 });
  assert.deepEqual(seen('fetch:content'), { ok: false });
});

test('the stage window is 430 by 764, frameless, fixed and shown; the panel exists hidden', () => {
  const { main, panel } = seen('windows:start');
  assert.deepEqual(
    { ...main, active: undefined },
    {
      active: undefined,
      exists: true,
      visible: true,
      decorated: false,
      resizable: false,
      width: 430,
      height: 764,
      minWidth: 430,
      minHeight: 764,
      title: 'Voxa Plena',
    },
  );
  assert.deepEqual(
    {
      exists: panel.exists,
      visible: panel.visible,
      decorated: panel.decorated,
      resizable: panel.resizable,
      minWidth: panel.minWidth,
      minHeight: panel.minHeight,
      title: panel.title,
    },
    { exists: true, visible: false, decorated: true, resizable: true, minWidth: 720, minHeight: 520, title: 'Voxa Plena — Painel' },
  );
});

const commandCases = [
  ['config_load:first', { ok: true, value: null }],
  ['config_save', { ok: true, value: null }],
  ['config_load:saved', { ok: true, value: '  {"a":1}' }],
  ['config_save:blank', { ok: false, error: 'conteúdo vazio; esperado o JSON da configuração' }],
  ['config_reset', { ok: true, value: null }],
  ['config_load:after-reset', { ok: true, value: null }],
  ['asset_store', { ok: true, value: 'foto.png' }],
  [
    'asset_remove:bad-extension',
    { ok: false, error: 'extensão de "x.exe" não permitida; esperado uma de png, jpg, jpeg, webp, mp3, wav, ogg' },
  ],
  ['asset_remove', { ok: true, value: null }],
  ['startup_request', { ok: true, value: null }],
  ['unknown', { ok: false, error: 'comando desconhecido: "nao_existe"' }],
  ['ill-typed', { ok: false, error: 'argumento "contents" do comando config_save inválido; esperado texto; recebido 5' }],
  ['missing', { ok: false, error: 'argumento "contents" ausente no comando export_save; esperado texto' }],
  ['panel_open', { ok: true, value: null }],
  ['panel_open:again', { ok: true, value: null }],
  ['panel_open:closed', { ok: false, error: 'janela panel não configurada' }],
];

for (const [check, expected] of commandCases) {
  test(`invoke round-trips ${check}`, () => assert.deepEqual(seen(check), expected));
}

test('asset_root and export_save answer absolute paths inside the data directory', () => {
  assert.equal(seen('asset_root'), join(home.dataDir, 'assets'));
  const exported = join(home.dataDir, 'exports', 'registro-20250101-1200.txt');
  assert.deepEqual(seen('export_save'), { ok: true, value: exported });
  assert.equal(readFileSync(exported, 'utf8'), 'linha 1\n');
  assert.equal(existsSync(join(home.dataDir, 'config.json')), false, 'config_reset removed the file');
});

test('config:changed reaches both windows with exactly the saved text', () => {
  assert.deepEqual(seen('config:changed:main'), ['  {"a":1}']);
  const panelEvents = [].concat(seen('received', PANEL) ?? []);
  assert.deepEqual(
    panelEvents.filter((e) => e.event === 'config:changed'),
    [{ event: 'config:changed', payload: '  {"a":1}' }],
  );
});

test('a page event reaches every page, the sender included, and an unsubscribed listener hears nothing', () => {
  assert.deepEqual(seen('emit:self'), { ping: [{ n: 1 }], once: [] });
  const panelEvents = [].concat(seen('received', PANEL) ?? []);
  assert.deepEqual(
    panelEvents.filter((e) => e.event === 'test:ping'),
    [{ event: 'test:ping', payload: { n: 1 } }],
  );
});

test('events emitted from another thread arrive complete and in order', () => {
  assert.deepEqual(seen('burst'), { count: 200, inOrder: true });
});

const imageCases = [
  ['image:inside', { loaded: true, width: 1 }],
  ['image:outside', { loaded: false }],
  ['image:symlink', { loaded: false }],
  ['image:traversal', { loaded: false }],
  ['image:encoded-traversal', { loaded: false }],
  ['image:removed', { loaded: false }],
];

for (const [check, expected] of imageCases) {
  test(`convertFileSrc loads only files of the data directory: ${check}`, () => assert.deepEqual(seen(check), expected));
}

test('the panel shows and takes focus on panel_open and is gone once closed', () => {
  assert.deepEqual((({ visible, active, width, height }) => ({ visible, active, width, height }))(seen('windows:opened').panel), {
    visible: true,
    active: true,
    width: 1040,
    height: 780,
  });
  assert.equal(seen('windows:closed').panel.exists, false);
  assert.equal(seen('windows:closed').main.exists, true);
});
