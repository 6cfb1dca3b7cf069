import { attempt, report, waitFor } from './report.mjs';

const host = window.__VOXA_HOST__;
const PNG_1X1 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

const windowStates = async () => ({
  main: await host.invoke('test_window_state', { label: 'main' }),
  panel: await host.invoke('test_window_state', { label: 'panel' }),
});

const loads = (src) =>
  new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ loaded: true, width: img.naturalWidth });
    img.onerror = () => resolve({ loaded: false });
    img.src = src;
  });

const policyViolation = () =>
  new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) => resolve({ directive: e.violatedDirective, policy: e.originalPolicy }), {
      once: true,
    });
    new Image().src = 'http://exemplo.invalid/x.png';
  });

// A frame of the page's own origin would see the bridge of its parent.
const frameViolation = () =>
  new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
    const frame = document.createElement('iframe');
    frame.src = '/__test/stage.html';
    document.body.append(frame);
  });

async function checkCommands(received, acks) {
  const run = async (check, command, args) => report(check, await attempt(command, args));
  await run('config_load:first', 'config_load');
  await run('config_save', 'config_save', { contents: '  {"a":1}' });
  await waitFor(() => received.some(([event]) => event === 'config:changed') && acks.has('config:changed'));
  report(
    'config:changed:main',
    received.filter(([event]) => event === 'config:changed').map(([, p]) => p),
  );
  await run('config_load:saved', 'config_load');
  await run('config_save:blank', 'config_save', { contents: ' \n\t ' });
  await run('config_reset', 'config_reset');
  await run('config_load:after-reset', 'config_load');
  await run('asset_store', 'asset_store', { name: '  foto.png  ', bytes: PNG_1X1 });
  await run('asset_remove:bad-extension', 'asset_remove', { name: 'x.exe' });
  await run('export_save', 'export_save', { name: 'registro-20250101-1200.txt', contents: 'linha 1\n' });
  await run('startup_request', 'startup_request');
  await run('unknown', 'nao_existe', {});
  await run('ill-typed', 'config_save', { contents: 5 });
  await run('missing', 'export_save', { name: 'a.txt' });
}

async function checkAssets(root) {
  const outside = await host.invoke('test_env', { name: 'VOXA_TEST_OUTSIDE' });
  report('image:inside', await loads(host.convertFileSrc(root + '/foto.png')));
  report('image:outside', await loads(host.convertFileSrc(outside)));
  report('image:symlink', await loads(host.convertFileSrc(root + '/escape.png')));
  report('image:traversal', await loads(host.convertFileSrc(root + '/../../outside.png')));
  report(
    'image:encoded-traversal',
    await loads('asset://localhost/' + root.split('/').map(encodeURIComponent).join('%2F') + '%2F%2E%2E%2F%2E%2E%2Foutside.png'),
  );
  const fetched = await fetch(host.convertFileSrc(root + '/foto.png')).then(
    async (r) => ({ ok: r.ok, bytes: (await r.arrayBuffer()).byteLength }),
    (e) => ({ ok: false, error: String(e) }),
  );
  report('fetch:asset', fetched);
  const self = await fetch('/__test/stage.html').then(
    () => ({ ok: true }),
    () => ({ ok: false }),
  );
  report('fetch:content', self);
  report('asset_remove', await attempt('asset_remove', { name: 'foto.png' }));
  report('image:removed', await loads(host.convertFileSrc(root + '/foto.png') + '?depois'));
}

async function checkEvents(received) {
  const once = [];
  const unlisten = await host.listen('test:once', (e) => once.push(e.payload));
  unlisten();
  await host.emit('test:once', 1);
  await host.emit('test:ping', { n: 1 });
  await waitFor(() => received.some(([event]) => event === 'test:ping'));
  report('emit:self', { ping: received.filter(([e]) => e === 'test:ping').map(([, p]) => p), once });

  const burst = [];
  await host.listen('test:burst', (e) => burst.push(e.payload));
  await host.invoke('test_emit_burst', { event: 'test:burst' });
  await waitFor(() => burst.length >= 200);
  report('burst', { count: burst.length, inOrder: burst.every((value, i) => value === i) });
}

async function main() {
  const scenario = (await host.invoke('test_env', { name: 'VOXA_TEST_SCENARIO' })) ?? 'full';
  const received = [];
  const acks = new Set();
  let panelReady = false;
  for (const event of ['config:changed', 'test:ping']) {
    await host.listen(event, (e) => received.push([event, e.payload]));
  }
  await host.listen('test:panel-ready', () => {
    panelReady = true;
  });
  await host.listen('test:panel-got', (e) => acks.add(e.payload));

  report('bridge', {
    members: Object.keys(host).sort(),
    version: host.version,
    frozen: Object.isFrozen(host),
    inlineRan: window.inlineRan === true,
    convert: host.convertFileSrc('/tmp/a b/ç.png'),
  });
  report('windows:start', await windowStates());
  report('startup', await attempt('startup_request'));

  if (scenario === 'full') {
    report('csp', await policyViolation());
    report('csp:frame', await frameViolation());
    await host.emit('test:main-ready', null);
    await waitFor(() => panelReady);
    await checkEvents(received);
    await checkCommands(received, acks);
    const root = await host.invoke('asset_root');
    report('asset_root', root);
    await checkAssets(root);
    report('panel_open', await attempt('panel_open'));
    report('panel_open:again', await attempt('panel_open'));
    report('windows:opened', await windowStates());
    await host.invoke('test_close_window', { label: 'panel' });
    report('panel_open:closed', await attempt('panel_open'));
    report('windows:closed', await windowStates());
  }
  if (scenario === 'launch') {
    report('content:missing', await loads('/__test/nada.png'));
    // The panel closes itself a moment after this window is gone.
    await host.emit('test:main-ready', null);
    await waitFor(() => panelReady);
    await host.emit('test:close-later', null);
  }
  report('done', true);
  if (scenario === 'full') await host.invoke('test_close_window', { label: 'panel' });
  if (scenario !== 'stay') await host.invoke('test_close_window', { label: 'main' });
}

main().catch((error) => report('error', String((error && error.stack) || error)));
