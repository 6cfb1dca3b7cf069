import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as tick } from 'node:timers/promises';
import { createConfigStore } from '../../web/js/configStore.mjs';
import { defaultConfig, normalizeConfig, serializeConfig } from '../../web/js/configSchema.mjs';
import { createDesktopConfigStorage } from '../../web/js/storage/desktopConfigStorage.mjs';
import { createFakeHost } from '../helpers/fakeHostBridge.mjs';

// A port over one text in memory; `writes` records what reached it, `watchers` who listens.
function memoryPort({ text = null, members = {} } = {}) {
  const port = {
    text,
    writes: [],
    watchers: [],
    read: async () => port.text,
    write: async (value) => {
      port.writes.push(value);
      port.text = value;
    },
    clear: async () => {
      port.text = null;
    },
    watch: (callback) => {
      port.watchers.push(callback);
      return () => port.watchers.splice(port.watchers.indexOf(callback), 1);
    },
    ...members,
  };
  return port;
}

// A store whose notifications are recorded as the account of each notified document.
function observed(storage, clock) {
  const store = createConfigStore({ storage, clock });
  const seen = [];
  store.subscribe((config) => seen.push(config.account));
  return { store, seen };
}

const withAccount = (account) => ({ ...defaultConfig(), account });
const textOf = (raw) => serializeConfig(normalizeConfig(raw).config);

for (const [name, options, shown] of [
  ['no port', undefined, 'undefined'],
  ['a null port', { storage: null }, 'null'],
  ['a port with only read', { storage: { read() {} } }, 'objeto com chaves [read]'],
  [
    'a port whose write is not a function',
    { storage: { read() {}, write: 1, describe() {} } },
    'objeto com chaves [read, write, describe]',
  ],
]) {
  test(`creating a store with ${name} throws`, () => {
    assert.throws(() => createConfigStore(options), { message: `storage esperado com read() e write(); recebido ${shown}` });
  });
}

test('first start: nothing stored gives the defaults, notifies once and writes nothing', async () => {
  const port = memoryPort();
  const { store, seen } = observed(port);
  const result = await store.load();
  assert.deepEqual(result, { config: defaultConfig(), issues: [], recovered: false });
  assert.equal(store.get(), result.config);
  assert.deepEqual(seen, ['']);
  assert.deepEqual(port.writes, []);
});

test('an unreadable stored text gives the recovered defaults and stays on disk until the next save', async () => {
  const port = memoryPort({ text: '{oops' });
  const { store } = observed(port);
  const result = await store.load();
  assert.equal(result.recovered, true);
  assert.deepEqual(result.config, defaultConfig());
  assert.equal(port.text, '{oops');
  assert.deepEqual(port.writes, []);
});

for (const [name, failure, cause] of [
  ['a plain text', 'sem permissão', 'sem permissão'],
  ['an error', new Error('disco cheio'), 'disco cheio'],
]) {
  test(`a read failure with ${name} keeps the defaults, reports it and does not watch`, async () => {
    const port = memoryPort({ members: { read: async () => Promise.reject(failure) } });
    const { store, seen } = observed(port);
    assert.deepEqual(await store.load(), {
      config: defaultConfig(),
      issues: [{ field: 'storage', message: `falha ao ler a configuração: ${cause}` }],
      recovered: true,
    });
    assert.deepEqual(seen, []);
    assert.equal(port.watchers.length, 0);
  });
}

test('a save stores the normalised text, notifies once and returns the repairs', async () => {
  const port = memoryPort();
  const { store, seen } = observed(port, () => 1234);
  await store.load();
  const result = await store.save({ ...withAccount('conta'), round: { ...defaultConfig().round, durationMs: 5 }, extra: 1 });
  const expected = { ...withAccount('conta') };
  assert.deepEqual(result, {
    ok: true,
    config: expected,
    issues: [{ field: 'round.durationMs', message: 'esperado inteiro entre 60000 e 3600000; recebido 5' }],
  });
  assert.deepEqual(port.writes, [serializeConfig(expected)]);
  assert.equal(store.get(), result.config);
  assert.equal(store.lastSavedAt(), 1234);
  assert.deepEqual(seen, ['', 'conta']);
});

for (const [name, members, where] of [
  ['a described port', { describe: () => 'config.json no diretório de dados do app' }, 'config.json no diretório de dados do app'],
  ['a port without a description', {}, 'a configuração'],
]) {
  test(`a refused write on ${name} leaves the document unchanged and says where it failed`, async () => {
    const port = memoryPort({ members: { ...members, write: async () => Promise.reject('conteúdo vazio') } });
    const { store, seen } = observed(port, () => 99);
    await store.load();
    const before = store.get();
    const result = await store.save({ ...withAccount('nova'), audio: { volume: 3 } });
    assert.deepEqual(result, {
      ok: false,
      config: before,
      issues: [{ field: 'audio.volume', message: 'esperado número entre 0 e 1; recebido 3' }],
      error: `falha ao gravar ${where}: conteúdo vazio`,
    });
    assert.equal(store.get(), before);
    assert.equal(store.lastSavedAt(), 0);
    assert.deepEqual(seen, ['']);
  });
}

// Two windows over one host, with events delivered before the save call returns (sync) or after.
for (const [order, deliver] of [
  ['before the save call returns', (send) => send()],
  ['after the save call returns', (send) => setTimeout(send, 0)],
]) {
  test(`a save notifies its own window once and the other window once, echo ${order}`, async () => {
    const host = createFakeHost({ deliver });
    const stage = observed(createDesktopConfigStorage(host.bridge('main')));
    const panel = observed(createDesktopConfigStorage(host.bridge('panel')));
    await stage.store.load();
    await panel.store.load();
    await tick();
    const result = await panel.store.save(withAccount('conta_1'));
    await new Promise((resolve) => setTimeout(resolve, 5));
    assert.equal(result.ok, true);
    assert.deepEqual(panel.seen, ['', 'conta_1']);
    assert.deepEqual(stage.seen, ['', 'conta_1']);
    assert.deepEqual(stage.store.get(), panel.store.get());
  });
}

test("another window's save arriving while this window writes is applied, then overwritten by this save", async () => {
  let release;
  const port = memoryPort({
    members: {
      write: (text) =>
        new Promise((resolve) => {
          release = () => {
            port.text = text;
            resolve();
          };
        }),
    },
  });
  const { store, seen } = observed(port);
  await store.load();
  const pending = store.save(withAccount('minha'));
  const mine = textOf(withAccount('minha'));
  port.watchers[0](textOf(withAccount('outra')));
  port.watchers[0](mine); // the echo of this window's own write
  release();
  await pending;
  port.watchers[0](mine); // a late echo
  assert.deepEqual(seen, ['', 'outra', 'minha']);
  assert.equal(store.get().account, 'minha');
});

test('a watched text from another writer replaces the document; an unreadable one gives the defaults silently', async () => {
  const port = memoryPort({ text: textOf(withAccount('antes')) });
  const { store, seen } = observed(port);
  await store.load();
  port.watchers[0](textOf(withAccount('depois')));
  port.watchers[0]('{quebrado');
  port.watchers[0](null);
  assert.deepEqual(seen, ['antes', 'depois', '', '']);
  assert.deepEqual(store.get(), defaultConfig());
});

test('watching starts once, however often the store loads', async () => {
  const port = memoryPort();
  const { store } = observed(port);
  await store.load();
  await store.load();
  assert.equal(port.watchers.length, 1);
});

test('restoring defaults writes the whole default document so other windows hear of it', async () => {
  const custom = {
    ...withAccount('conta'),
    urns: { left: { label: 'Norte', color: '#000000', sequence: '1', imagePath: 'a.png' }, right: { label: 'Sul' } },
    rules: [],
    catalog: { collectedAt: 5, gifts: [{ id: 1, name: 'Rosa' }] },
    audio: { sounds: ['a.mp3'] },
  };
  const host = createFakeHost({ text: textOf(custom) });
  const panel = observed(createDesktopConfigStorage(host.bridge('panel')));
  const stage = observed(createDesktopConfigStorage(host.bridge('main')));
  await panel.store.load();
  await stage.store.load();
  await tick();
  const result = await panel.store.restoreDefaults();
  assert.deepEqual(result, { ok: true, config: defaultConfig(), issues: [] });
  assert.equal(host.state.text, serializeConfig(defaultConfig()));
  assert.deepEqual(stage.store.get(), defaultConfig());
  assert.deepEqual(stage.seen, ['conta', '']);
});

test('reset on the desktop deletes the file while the other window keeps its document', async () => {
  const host = createFakeHost({ text: textOf(withAccount('conta')) });
  const panel = observed(createDesktopConfigStorage(host.bridge('panel')));
  const stage = observed(createDesktopConfigStorage(host.bridge('main')));
  await panel.store.load();
  await stage.store.load();
  assert.deepEqual(await panel.store.reset(), { ok: true, config: defaultConfig() });
  await tick();
  assert.equal(host.state.text, null);
  assert.deepEqual(panel.seen, ['conta', '']);
  assert.deepEqual(stage.seen, ['conta']);
  assert.equal(stage.store.get().account, 'conta');
});

for (const [name, members, error] of [
  [
    'a port without clear',
    { clear: undefined },
    'storage sem clear(); recebido objeto com chaves [text, writes, watchers, read, write, clear, watch]',
  ],
  ['a failing clear', { clear: async () => Promise.reject(new Error('ocupado')) }, 'falha ao limpar a configuração: ocupado'],
]) {
  test(`reset with ${name} fails and keeps the document`, async () => {
    const port = memoryPort({ text: textOf(withAccount('conta')), members });
    const { store, seen } = observed(port);
    await store.load();
    assert.deepEqual(await store.reset(), { ok: false, error });
    assert.equal(store.get().account, 'conta');
    assert.deepEqual(seen, ['conta']);
  });
}

test('listeners are called in subscription order, once each, until removed', async () => {
  const store = createConfigStore({ storage: memoryPort() });
  const events = [];
  const first = () => events.push('first');
  const second = () => events.push('second');
  const stopFirst = store.subscribe(first);
  store.subscribe(second);
  store.subscribe(first);
  await store.load();
  stopFirst();
  await store.save(defaultConfig());
  assert.deepEqual(events, ['first', 'second', 'second']);
});
