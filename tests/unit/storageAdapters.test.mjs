import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as tick } from 'node:timers/promises';
import { hostIpc } from '../../web/js/storage/hostIpc.mjs';
import { CONFIG_CHANGED_EVENT, createDesktopConfigStorage } from '../../web/js/storage/desktopConfigStorage.mjs';
import { createLocalConfigStorage } from '../../web/js/storage/localConfigStorage.mjs';
import { chooseConfigStorage } from '../../web/js/storage/chooseConfigStorage.mjs';
import { base64Of, createAssetUrls } from '../../web/js/storage/assetUrls.mjs';
import { createFakeHost } from '../helpers/fakeHostBridge.mjs';

// A Storage-like area over a Map, as a page's localStorage behaves.
function memoryArea(entries = {}) {
  const items = new Map(Object.entries(entries));
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
    items,
  };
}

const storageEvent = (key, newValue) => Object.assign(new Event('storage'), { key, newValue });

test('hostIpc answers null in an ordinary browser', async (t) => {
  const cases = [
    ['a null bridge', null],
    ['a bridge without members', {}],
    ['a bridge whose invoke is not a function', { invoke: 'x', listen() {} }],
    ['no bridge injected', undefined],
  ];
  for (const [name, bridge] of cases) {
    await t.test(name, () => assert.equal(hostIpc(bridge), null));
  }
});

test('hostIpc finds the bridge the host injects and forwards every member to it', async () => {
  const host = createFakeHost({ text: '{}' });
  globalThis.__VOXA_HOST__ = host.bridge('panel');
  try {
    const ipc = hostIpc();
    assert.equal(await ipc.invoke('config_load'), '{}');
    const seen = [];
    const stop = await ipc.listen('log:entry', (event) => seen.push(event.payload));
    await ipc.emit('log:entry', { n: 1 });
    stop();
    await ipc.emit('log:entry', { n: 2 });
    assert.deepEqual(seen, [{ n: 1 }]);
    assert.equal(ipc.convertFileSrc('/a b.png'), 'asset://localhost/%2Fa%20b.png');
    assert.equal(await ipc.version(), '0.1.0');
    assert.deepEqual(host.calls, [['panel', 'config_load', {}]]);
  } finally {
    delete globalThis.__VOXA_HOST__;
  }
});

test('hostIpc turns a bridge that throws into a rejected command', async () => {
  const ipc = hostIpc({
    invoke() {
      throw 'ponte fechada';
    },
  });
  await assert.rejects(ipc.invoke('config_load'), (error) => error === 'ponte fechada');
});

for (const [name, adapter, shown] of [
  ['nothing', undefined, 'null'],
  ['null', null, 'null'],
  ['an adapter without listen', { invoke() {}, label: 'x' }, '{"label":"x"}'],
]) {
  test(`the desktop port refuses ${name}`, () => {
    assert.throws(() => createDesktopConfigStorage(adapter), {
      message: `ipc esperado com invoke() e listen(); recebido ${shown}`,
    });
  });
}

test('the desktop port speaks the three configuration commands', async () => {
  const host = createFakeHost();
  const port = createDesktopConfigStorage(hostIpc(host.bridge()));
  assert.equal(port.describe(), 'config.json no diretório de dados do app');
  assert.equal(await port.read(), null);
  await port.write('{"a":1}\n');
  assert.equal(await port.read(), '{"a":1}\n');
  await port.clear();
  assert.equal(host.state.text, null);
  assert.deepEqual(
    host.calls.map(([, command, args]) => [command, args]),
    [
      ['config_load', {}],
      ['config_save', { contents: '{"a":1}\n' }],
      ['config_load', {}],
      ['config_reset', {}],
    ],
  );
});

test('the desktop port passes the host refusal through', async () => {
  const host = createFakeHost();
  const port = createDesktopConfigStorage(host.bridge());
  await assert.rejects(port.write('  '), (error) => error === 'conteúdo vazio; esperado o JSON da configuração');
});

test('the desktop port watches config:changed and hands over the payload, null when there is none', async () => {
  const host = createFakeHost();
  const port = createDesktopConfigStorage(host.bridge());
  const seen = [];
  const stop = port.watch((text) => seen.push(text));
  await tick();
  host.broadcast(CONFIG_CHANGED_EVENT, 'um');
  host.broadcast(CONFIG_CHANGED_EVENT);
  host.broadcast('live:event', 'outro');
  stop();
  host.broadcast(CONFIG_CHANGED_EVENT, 'depois');
  assert.deepEqual(seen, ['um', null]);
  assert.equal(host.listenerCount(), 0);
});

test('stopping the desktop watch before the subscription exists removes it as soon as it does', async () => {
  const host = createFakeHost();
  const port = createDesktopConfigStorage(host.bridge());
  const seen = [];
  const stop = port.watch((text) => seen.push(text));
  stop();
  await tick();
  host.broadcast(CONFIG_CHANGED_EVENT, 'tarde');
  assert.deepEqual(seen, []);
  assert.equal(host.listenerCount(), 0);
});

test('a failed subscription of the desktop watch is ignored', async () => {
  const port = createDesktopConfigStorage({ invoke: async () => null, listen: async () => Promise.reject(new Error('x')) });
  const stop = port.watch(() => {});
  await tick();
  assert.doesNotThrow(stop);
});

test('the local port refuses a missing storage area', () => {
  assert.throws(() => createLocalConfigStorage(undefined), {
    message: 'localStorage indisponível; abra a demonstração em um navegador com storage',
  });
});

test('the local port keeps the text under its key and describes where', async (t) => {
  const cases = [
    ['the default key', undefined, 'voxa-plena:config', 'localStorage["voxa-plena:config"]'],
    ['a given key', { key: 'outra' }, 'outra', 'localStorage["outra"]'],
  ];
  for (const [name, options, key, description] of cases) {
    await t.test(name, () => {
      const area = memoryArea();
      const port = createLocalConfigStorage(area, options);
      assert.equal(port.describe(), description);
      assert.equal(port.read(), null);
      port.write('texto');
      assert.equal(area.items.get(key), 'texto');
      assert.equal(port.read(), 'texto');
      port.clear();
      assert.equal(port.read(), null);
    });
  }
});

test('the local port hears storage events of its own key only, until stopped', () => {
  const events = new EventTarget();
  const port = createLocalConfigStorage(memoryArea(), { events });
  const seen = [];
  const stop = port.watch((text) => seen.push(text));
  events.dispatchEvent(storageEvent('voxa-plena:config', 'novo'));
  events.dispatchEvent(storageEvent('voxa-admin-token', 'segredo'));
  events.dispatchEvent(storageEvent('voxa-plena:config', null));
  stop();
  events.dispatchEvent(storageEvent('voxa-plena:config', 'depois'));
  assert.deepEqual(seen, ['novo', null]);
});

test('chooseConfigStorage picks the host when the bridge is present, local storage otherwise', () => {
  const ipc = hostIpc(createFakeHost().bridge());
  assert.equal(chooseConfigStorage({ ipc, area: memoryArea() }).describe(), 'config.json no diretório de dados do app');
  assert.equal(chooseConfigStorage({ ipc: null, area: memoryArea() }).describe(), 'localStorage["voxa-plena:config"]');
  assert.throws(() => chooseConfigStorage(), { message: /^localStorage indisponível/ });
});

test('without the host, assets are unavailable and say why', async () => {
  const assets = createAssetUrls(null);
  assert.equal(assets.available, false);
  assert.equal(await assets.resolve('foto.png'), null);
  assert.equal(assets.describe(), 'demonstração sem pasta de arquivos');
  await assert.rejects(assets.import('a.png', new Uint8Array([1])), {
    message: 'importar arquivo exige o app desktop; a demonstração não guarda arquivos',
  });
  await assert.rejects(assets.remove('a.png'), { message: 'remover arquivo exige o app desktop' });
});

test('with the host, any number of names asks for the asset folder once', async () => {
  const host = createFakeHost();
  const assets = createAssetUrls(hostIpc(host.bridge()));
  assert.equal(assets.available, true);
  assert.equal(assets.describe(), 'importados na pasta de dados do app');
  const urls = await Promise.all(['a.png', 'b c.mp3', 'a.png'].map((name) => assets.resolve(name)));
  assert.deepEqual(urls, [
    'asset://localhost/%2Fdados%2Fvoxa%2Fassets%2Fa.png',
    'asset://localhost/%2Fdados%2Fvoxa%2Fassets%2Fb%20c.mp3',
    'asset://localhost/%2Fdados%2Fvoxa%2Fassets%2Fa.png',
  ]);
  assert.equal(await assets.resolve(''), null);
  assert.equal(host.calls.filter(([, command]) => command === 'asset_root').length, 1);
});

test('a failed asset folder request is not kept, so the next one asks again', async () => {
  const host = createFakeHost();
  const assets = createAssetUrls(hostIpc(host.bridge()));
  host.fail('asset_root', 'diretório de dados indisponível: sem HOME');
  await assert.rejects(assets.resolve('a.png'), (error) => error === 'diretório de dados indisponível: sem HOME');
  host.heal('asset_root');
  assert.equal(await assets.rootPath(), '/dados/voxa/assets');
  assert.equal(host.calls.filter(([, command]) => command === 'asset_root').length, 2);
});

test('importing sends the bytes as base64 text and answers the stored name; removing names the file', async () => {
  const host = createFakeHost();
  const assets = createAssetUrls(hostIpc(host.bridge()));
  const bytes = new Uint8Array([0, 7, 255, 9]).subarray(1, 3);
  assert.equal(await assets.import(' voz.mp3 ', bytes), 'voz.mp3');
  assert.equal(await assets.import('b.png', new Uint8Array([1, 2]).buffer), 'b.png');
  await assets.remove('voz.mp3');
  assert.deepEqual(
    host.calls.map(([, command, args]) => [command, args]),
    [
      ['asset_store', { name: ' voz.mp3 ', bytes: 'B/8=' }],
      ['asset_store', { name: 'b.png', bytes: 'AQI=' }],
      ['asset_remove', { name: 'voz.mp3' }],
    ],
  );
});

// Node's own encoder is the reference; the lengths cover every remainder and a chunk boundary.
const base64Cases = [
  ['nothing', new Uint8Array(0)],
  ['one byte', Uint8Array.of(0xfb)],
  ['two bytes', Uint8Array.of(0xff, 0xfe)],
  ['three bytes', Uint8Array.of(0, 0x10, 0x83)],
  ['every byte value', Uint8Array.from({ length: 256 }, (_, i) => i)],
  ['a view into a larger buffer', new Uint8Array(64).fill(0x3e).subarray(5, 37)],
  ['a plain list of numbers', [0xfc, 0x0f, 0xc0, 0x3f]],
  ['a large pseudo-random file', Uint8Array.from({ length: 100003 }, (_, i) => (i * 2654435761) >>> 24)],
];

for (const [name, bytes] of base64Cases) {
  test(`base64 of ${name} is what Node's encoder writes`, () => {
    assert.equal(base64Of(bytes), Buffer.from(Uint8Array.from(bytes)).toString('base64'));
  });
}

test('base64 of an ArrayBuffer covers the whole buffer', () => {
  assert.equal(base64Of(Uint8Array.of(1, 2, 3, 4).buffer), 'AQIDBA==');
});
