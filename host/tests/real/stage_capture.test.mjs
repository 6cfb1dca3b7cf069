// The stage window follows "tamanho do palco" saved in the real panel, and the panel's round buttons
// reach the real stage through the host's events.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { makeHome, needsTools, stopCleanly, testHost, until, x11Windows } from './launch.mjs';
import { launchDriven } from './pageDriver.mjs';

const STAGE_TITLE = 'Voxa Plena';
const tools = needsTools(['xdotool', 'xwininfo']);

const chooseScale = (value) => `const select = document.getElementById('stage-scale');
  select.value = '${value}';
  select.dispatchEvent(new Event('change'));`;
const click = (id) => `document.getElementById('${id}').click();`;
const STAGE_ROUND = `return {
    veil: !document.getElementById('winner-veil').classList.contains('hidden'),
    clock: document.getElementById('clock').textContent,
    total: document.getElementById('total-points').textContent,
    scale: Number(getComputedStyle(document.documentElement).getPropertyValue('--stage-scale')),
  };`;

test(
  'the stage window takes the size chosen in the panel, and the panel ends and starts rounds on the stage',
  { skip: tools.skip, timeout: 200000 },
  async () => {
    assert.equal(tools.missing, null);
    const home = makeHome();
    const { driver, running } = launchDriven(testHost(), { home });
    const stageSize = (width, height) =>
      until(
        () => {
          const stage = x11Windows(running.child.pid)[STAGE_TITLE];
          return stage?.width === width && stage?.height === height && stage;
        },
        60000,
        { what: `the stage window at ${width} × ${height}` },
      );
    try {
      await driver.whenLoaded(['main', 'panel']);
      await driver.until('main', `return document.getElementById('clock').textContent !== '07:00'`, 'the boot test round');
      await stageSize(430, 764);

      await driver.evaluate('panel', chooseScale('2.5'));
      await stageSize(1075, 1910);
      await driver.until('main', `${STAGE_ROUND.replace('return {', 'const s = {')} return s.scale === 2.5;`, 'the canvas at 2.5');
      await driver.evaluate('panel', chooseScale('1.5'));
      await stageSize(645, 1146);

      // A test round carries no live score, so the panel sends both commands without asking.
      await driver.until(
        'panel',
        `return document.getElementById('round-status').textContent === 'Rodada de teste em andamento'`,
        'the mirrored test round',
      );
      await driver.evaluate('panel', click('round-end'));
      await driver.until(
        'main',
        `${STAGE_ROUND.replace('return {', 'const s = {')} return s.veil && s.clock === '00:00';`,
        'the winner veil',
      );
      await driver.until(
        'panel',
        `return document.getElementById('round-status').textContent === 'Rodada de teste encerrada'`,
        'the mirrored end',
      );
      await driver.evaluate('panel', click('round-new'));
      const fresh = await driver.until(
        'main',
        `${STAGE_ROUND.replace('return {', 'const s = {')} return !s.veil && s;`,
        'a new round on the stage',
      );
      assert.deepEqual({ veil: fresh.veil, total: fresh.total }, { veil: false, total: '0' });
      await stopCleanly(running);
    } finally {
      running.child.kill('SIGKILL');
      home.remove();
    }
  },
);
