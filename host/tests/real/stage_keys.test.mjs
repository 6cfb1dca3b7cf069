// Keys typed into the real stage window (xdotool on the virtual screen) score test votes, system
// shortcuts send nothing and R restarts the round. The boards are read back from the page itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { makeHome, needsTools, stopCleanly, testHost, until, x11Windows } from './launch.mjs';
import { launchDriven } from './pageDriver.mjs';

const REPORTS = fileURLToPath(new URL('../../../build/reports/', import.meta.url));
const SCREENSHOT = join(REPORTS, 'stage-host-mid-round.png');
const STAGE_TITLE = 'Voxa Plena';
const tools = needsTools(['xdotool', 'xwininfo', 'import']);

const STAGE_STATE = `const points = (side) => Number(document.querySelector('#board-' + side + ' .pts')?.textContent);
  const phase = (side) => document.getElementById('voxa-' + side).dataset.phase ?? 'idle';
  return {
    left: points('left'),
    right: points('right'),
    total: Number(document.getElementById('total-points').textContent),
    still: phase('left') === 'idle' && phase('right') === 'idle',
    typing: phase('left'),
  };`;

const xdo = (...args) => execFileSync('xdotool', args);

test(
  'keys typed into the real stage window score test votes, ignore system shortcuts and restart with R',
  { skip: tools.skip, timeout: 200000 },
  async () => {
    assert.equal(tools.missing, null);
    const home = makeHome();
    const { driver, running } = launchDriven(testHost(), { home });
    // Polls the stage until `accept` takes its state; `what` names the wait in a failure.
    const stageWhen = (accept, what) =>
      driver.until(
        'main',
        `${STAGE_STATE.replace('return {', 'const s = {')}
    return (${accept})(s) && s;`,
        what,
      );
    try {
      await driver.whenLoaded(['main']);
      await driver.until(
        'main',
        `return document.getElementById('clock').textContent !== '07:00'
      && document.getElementById('mode-pill').textContent === 'Modo teste'`,
        'the boot test round',
      );
      const stage = await until(
        () => x11Windows(running.child.pid)[STAGE_TITLE]?.viewable && x11Windows(running.child.pid)[STAGE_TITLE],
        60000,
        { what: 'the stage window' },
      );
      assert.deepEqual({ width: stage.width, height: stage.height }, { width: 430, height: 764 });
      xdo('windowfocus', '--sync', stage.id);

      // A 3-unit rose is one vote of 3 on the right machine.
      xdo('key', '3');
      assert.deepEqual(await stageWhen('(s) => s.right === 3 && s.still', 'key 3 to score'), {
        left: 0,
        right: 3,
        total: 3,
        still: true,
        typing: 'idle',
      });

      // A white rose is typed on the left machine, photographed while the hand is at work.
      xdo('key', '1');
      await stageWhen("(s) => s.typing === 'digit' || s.typing === 'confirma'", 'the left machine to type');
      mkdirSync(REPORTS, { recursive: true });
      execFileSync('import', ['-window', stage.id, SCREENSHOT]);
      await stageWhen('(s) => s.left === 1 && s.still', 'key 1 to score');

      // Keys are handled in order: once the white rose typed after the shortcuts is in, they had their turn.
      for (const chord of ['ctrl+2', 'alt+2']) xdo('key', chord);
      xdo('key', '1');
      const afterChords = await stageWhen('(s) => s.left === 2 && s.still', 'the white rose after the shortcuts');
      assert.deepEqual(afterChords, { left: 2, right: 3, total: 5, still: true, typing: 'idle' }, 'shortcuts send no gift');

      xdo('key', 'r');
      await stageWhen('(s) => s.left === 0 && s.right === 0 && s.total === 0', 'the new round to show both boards at zero');

      await stopCleanly(running);
    } finally {
      running.child.kill('SIGKILL');
      home.remove();
    }
  },
);
