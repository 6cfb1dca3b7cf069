// The real test host against what a page or a meddling user can do: messages nested without
// bound, FIFOs where data files should be, and pages trying to lead their window elsewhere.
// The host answers, keeps its windows on the app and still ends cleanly on SIGTERM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { appendFileSync, readdirSync, readFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';

import { makeHome, stopCleanly, testHost } from './launch.mjs';
import { launchDriven } from './pageDriver.mjs';

const TOO_DEEP = 'JSON aninhado em mais de 64 níveis';

async function startHost() {
  const home = makeHome();
  const { driver, running } = launchDriven(testHost(), { home });
  await driver.whenLoaded(['main', 'panel']);
  // The raw channel under the bridge, as any script of the page can reach it.
  const raw = (label, text) => driver.evaluate(label, `return JSON.parse(await window.webkit.messageHandlers.voxa.postMessage(${text}))`);
  const invoke = (command, args = {}) =>
    driver.evaluate(
      'panel',
      `try { return { ok: true, value: await window.__VOXA_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}) }; }
       catch (error) { return { ok: false, error: error?.message ?? String(error) }; }`,
    );
  const cleanUp = () => {
    running.child.kill('SIGKILL');
    home.remove();
  };
  return { home, driver, running, raw, invoke, cleanUp };
}

const entry = (n) => ({
  at: 1714605303042 + n,
  kind: 'gift',
  level: 'info',
  test: false,
  sessionId: 's-1',
  roundStartedAt: null,
  message: `presente ${n}`,
});

const deep = (open, close) => `'${open}'.repeat(1e5) + '${close}'.repeat(1e5)`;

const deepMessages = [
  {
    name: 'an invoke whose argument nests 100,000 arrays',
    text: `'{"kind":"invoke","command":"config_save","args":{"contents":' + ${deep('[', ']')} + '}}'`,
  },
  {
    name: 'an emit whose payload nests 100,000 objects',
    text: `'{"kind":"emit","event":"log:entry","payload":' + '{"a":'.repeat(1e5) + '1' + '}'.repeat(1e5) + '}'`,
  },
  { name: 'a command name that nests 100,000 arrays', text: `'{"kind":"invoke","command":' + ${deep('[', ']')} + '}'` },
];

test('messages nested without bound are refused and the host goes on answering', { timeout: 200000 }, async () => {
  const host = await startHost();
  try {
    for (const { name, text } of deepMessages) {
      assert.deepEqual(await host.raw('main', text), { ok: false, error: `mensagem da ponte inválida: ${TOO_DEEP}` }, name);
    }
    assert.deepEqual(await host.invoke('config_save', { contents: '{"ok":1}' }), { ok: true, value: null });

    // A ledger line nested as deep is passed over when read back.
    assert.deepEqual(await host.invoke('ledger_append', { entries: [entry(1)] }), { ok: true, value: 1 });
    const ledgerDir = join(host.home.dataDir, 'ledger');
    const [file] = readdirSync(ledgerDir);
    appendFileSync(join(ledgerDir, file), `{"at":${'['.repeat(1e5)}${']'.repeat(1e5)}}\n`);
    assert.deepEqual(await host.invoke('ledger_append', { entries: [entry(2)] }), { ok: true, value: 1 });
    const page = await host.invoke('ledger_read', { from: 0 });
    // The stage writes its own round entries to the same ledger meanwhile; only ours are compared.
    const ours = page.value.entries.filter((/** @type {{ sessionId?: string }} */ e) => e.sessionId === entry(1).sessionId);
    assert.deepEqual(ours, [entry(1), entry(2)]);
    await stopCleanly(host.running);
  } finally {
    host.cleanUp();
  }
});

test(
  'FIFOs in place of an export or of the session ledger block nothing, and SIGTERM still ends the host',
  { timeout: 200000 },
  async () => {
    const host = await startHost();
    try {
      const exportsDir = join(host.home.dataDir, 'exports');
      assert.equal((await host.invoke('export_save', { name: 'a.txt', contents: 'a\n' })).ok, true);
      execFileSync('mkfifo', [join(exportsDir, 'f.txt')]);
      assert.deepEqual(await host.invoke('export_append', { name: 'f.txt', contents: 'linha\n' }), {
        ok: false,
        error: `falha ao gravar ${join(exportsDir, 'f.txt')}: No such device or address (os error 6)`,
      });

      assert.deepEqual(await host.invoke('ledger_append', { entries: [entry(1)] }), { ok: true, value: 1 });
      const ledgerDir = join(host.home.dataDir, 'ledger');
      const [file] = readdirSync(ledgerDir);
      renameSync(join(ledgerDir, file), join(ledgerDir, 'antigo'));
      execFileSync('mkfifo', [join(ledgerDir, file)]);
      const page = await host.invoke('ledger_read', { from: 0 });
      assert.deepEqual(page.value.entries, [entry(1)]);
      // The next batch goes to a new file of its own, never into the FIFO.
      assert.deepEqual(await host.invoke('ledger_append', { entries: [entry(2)] }), { ok: true, value: 1 });
      const files = readdirSync(ledgerDir).filter((name) => name !== file && name !== 'antigo');
      assert.equal(files.length, 1, readdirSync(ledgerDir).join(', '));
      const lines = readFileSync(join(ledgerDir, files[0]), 'utf8').split('\n');
      assert.deepEqual(
        lines.map((line) => line && JSON.parse(line)),
        [entry(2), ''],
      );
      await stopCleanly(host.running);
    } finally {
      host.cleanUp();
    }
  },
);

// Each way a page can try to leave, run in both windows.
const departures = [
  { name: 'location.href', script: (url) => `location.href = ${JSON.stringify(url)};` },
  {
    name: 'a meta refresh',
    script: (url) =>
      `const meta = document.createElement('meta'); meta.httpEquiv = 'refresh';
       meta.content = ${JSON.stringify(`0;url=${url}`)}; document.head.append(meta);`,
  },
  {
    name: 'a link click',
    script: (url) => `const link = document.createElement('a'); link.href = ${JSON.stringify(url)};
       document.body.append(link); link.click();`,
  },
  {
    name: 'a link to a new window',
    script: (url) => `const link = document.createElement('a'); link.href = ${JSON.stringify(url)};
       link.target = '_blank'; document.body.append(link); link.click();`,
  },
];

test('a page cannot lead either window away from the app', { timeout: 200000 }, async () => {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>fora</title><p>fora</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const host = await startHost();
  try {
    for (const label of ['main', 'panel']) {
      const start = await host.driver.evaluate(label, 'return location.href');
      for (const { name, script } of departures) {
        const url = `${base}/${label}/${name.replaceAll(' ', '-')}`;
        await host.driver.evaluate(label, `${script(url)} return true;`);
        // Long enough for a refresh, a request and a load on a busy machine.
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.equal(await host.driver.evaluate(label, 'return location.href'), start, `${label}: ${name}`);
      }
    }
    assert.deepEqual(requests, []);
    assert.deepEqual(await host.invoke('config_load'), { ok: true, value: null });
    await stopCleanly(host.running);
  } finally {
    host.cleanUp();
    server.close();
  }
});
