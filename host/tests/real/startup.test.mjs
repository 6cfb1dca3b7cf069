// The shipped binary and the launch handle, observed from the X server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { launch, makeHome, shippedHost, testHost, until, x11Windows } from './launch.mjs';

const STAGE_TITLE = 'Voxa Plena';
const PANEL_TITLE = 'Voxa Plena — Painel';

async function withShipped(args, check) {
  const home = makeHome();
  const running = launch(shippedHost(), { args, home });
  try {
    const windows = await until(() => {
      const found = x11Windows(running.child.pid);
      return found[STAGE_TITLE]?.viewable ? found : null;
    });
    await check(windows, running);
  } finally {
    running.child.kill('SIGTERM');
    const ended = await running.ended;
    home.remove();
    assert.deepEqual({ code: ended.code, signal: ended.signal }, { code: 0, signal: null }, ended.stderr);
  }
}

test('the shipped stage window is a shown 430 by 764 window without decorations', () =>
  withShipped([], (windows) => {
    const stage = windows[STAGE_TITLE];
    assert.deepEqual({ width: stage.width, height: stage.height, viewable: stage.viewable }, { width: 430, height: 764, viewable: true });
    const hints = execFileSync('xprop', ['-id', stage.id, '_MOTIF_WM_HINTS'], { encoding: 'utf8' });
    // flags, functions, decorations, ...: decorations 0 means no frame.
    assert.match(hints, /= 0x[0-9a-f]+, 0x[0-9a-f]+, 0x0,/);
    assert.equal(windows[PANEL_TITLE]?.viewable ?? false, false, 'panel stays hidden without a handle');
  }));

test('a launch with a valid handle shows the panel at once; termination ends the process cleanly', () =>
  withShipped(['--account', '  @ana.b  '], async (_, running) => {
    const panel = await until(() => x11Windows(running.child.pid)[PANEL_TITLE]?.viewable && x11Windows(running.child.pid)[PANEL_TITLE]);
    assert.deepEqual({ width: panel.width, height: panel.height }, { width: 1040, height: 780 });
  }));

const launchCases = [
  { args: ['--account=@@Conta_1'], account: 'Conta_1', panelShown: true },
  { args: ['--account=conta-x'], account: null, panelShown: false },
];

for (const { args, account, panelShown } of launchCases) {
  test(`launched with ${args.join(' ')} startup_request answers ${account} and the panel is ${panelShown ? 'shown and focused' : 'hidden'}`, async () => {
    const home = makeHome();
    const { reports, code, signal, lines, stderr } = await launch(testHost(), {
      args,
      home,
      env: { VOXA_TEST_MAIN_PAGE: '/__test/stage.html', VOXA_TEST_PANEL_PAGE: '/__test/panel.html', VOXA_TEST_SCENARIO: 'launch' },
    }).ended;
    home.remove();
    assert.deepEqual(reports['teste do palco|startup'], { ok: true, value: account });
    const { panel } = reports['teste do palco|windows:start'];
    assert.deepEqual({ visible: panel.visible, active: panel.active }, { visible: panelShown, active: panelShown });
    assert.deepEqual(reports['teste do palco|content:missing'], { loaded: false });
    // The stage closed first; the process lived on until the panel closed too.
    assert.deepEqual(
      reports['teste do painel|after-main-closed'],
      { main: false, panel: true },
      [`code ${code} signal ${signal}`, ...lines, stderr].join('\n'),
    );
    assert.equal(code, 0);
  });
}

test('without any screen the host stops at once with the Portuguese failure text', async () => {
  const home = makeHome();
  const { code, stderr } = await launch(shippedHost(), { home, env: { DISPLAY: '', WAYLAND_DISPLAY: '' } }).ended;
  home.remove();
  assert.equal(code, 1);
  assert.match(stderr, /^Falha ao abrir a Voxa Plena: não foi possível abrir a tela/m);
});
