// Drag regions of the stage window: a primary press on a region moves the window,
// clickable elements and "false" never do. Pointer driven with xdotool.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { launch, makeHome, sleep, testHost, until, x11Windows } from './launch.mjs';

let home;
let running;
let done = false;
let windowId;

before(async () => {
  home = makeHome();
  running = launch(testHost(), {
    home,
    env: { VOXA_TEST_MAIN_PAGE: '/__test/drag.html', VOXA_TEST_PANEL_PAGE: '/__test/panel.html', VOXA_TEST_SCENARIO: 'stay' },
    onLine: (line) => {
      if (line.includes('"check":"done"')) done = true;
    },
  });
  await until(() => done);
  windowId = (await until(() => x11Windows(running.child.pid)['Voxa Plena'])).id;
});

after(async () => {
  running.child.kill('SIGTERM');
  await running.ended;
  home.remove();
});

const xdotool = (...args) => execFileSync('xdotool', args.map(String));
const position = () => {
  const { x, y } = x11Windows(running.child.pid)['Voxa Plena'];
  return { x, y };
};

async function pressAndMove(x, y, button = 1) {
  const start = position();
  xdotool('mousemove', '--window', windowId, x, y);
  await sleep(150);
  xdotool('mousedown', button);
  await sleep(300);
  for (const step of [10, 20, 30]) {
    xdotool('mousemove', '--window', windowId, x + step, y + step);
    await sleep(80);
  }
  xdotool('mouseup', button);
  // A move can land late on a busy machine; a window that must stay is watched as long.
  const moved = () => {
    const end = position();
    return end.x !== start.x || end.y !== start.y;
  };
  try {
    return await until(moved, 1500);
  } catch {
    return false;
  }
}

const cases = [
  { where: 'on a plain region itself', x: 50, y: 50, moves: true },
  { where: 'on a child of a plain region', x: 250, y: 50, moves: false },
  { where: 'on a button inside a plain region', x: 370, y: 50, moves: false },
  { where: 'on a deep region itself', x: 300, y: 390, moves: true },
  { where: 'on a plain child of a deep region', x: 50, y: 150, moves: true },
  { where: 'on a button inside a deep region', x: 160, y: 150, moves: false },
  { where: 'on a link inside a deep region', x: 270, y: 150, moves: false },
  { where: 'on an element with a tab index inside a deep region', x: 380, y: 150, moves: false },
  { where: 'on a "false" element inside a deep region', x: 100, y: 260, moves: false },
  { where: 'on a button that carries the attribute itself', x: 320, y: 260, moves: true },
  { where: 'on an element with an interactive role', x: 100, y: 360, moves: false },
  { where: 'outside every region', x: 200, y: 600, moves: false },
  { where: 'with the secondary button on a region', x: 50, y: 50, button: 3, moves: false },
];

for (const { where, x, y, button, moves } of cases) {
  test(`a press ${where} ${moves ? 'moves' : 'does not move'} the window`, async () => {
    assert.equal(await pressAndMove(x, y, button), moves);
  });
}
