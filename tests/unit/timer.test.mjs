import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTimerSlot, runAfter, scheduleTimeout } from '../../web/js/timer.mjs';

test('scheduleTimeout and runAfter run once after the delay unless cancelled first', async (t) => {
  const cases = [
    ['scheduleTimeout', (ms, run) => scheduleTimeout(ms, run)],
    ['runAfter', (ms, run) => runAfter(run, ms)],
  ];
  for (const [name, start] of cases) {
    await t.test(name, (tt) => {
      tt.mock.timers.enable({ apis: ['setTimeout'] });
      const events = [];
      start(100, () => events.push('kept'));
      const cancel = start(100, () => events.push('cancelled'));
      tt.mock.timers.tick(99);
      assert.deepEqual(events, []);
      cancel();
      tt.mock.timers.tick(1);
      tt.mock.timers.tick(500);
      assert.deepEqual(events, ['kept']);
      // Cancelling after the run is harmless.
      cancel();
    });
  }
});

test('a timer slot keeps one pending run: arming again drops the earlier one', async (t) => {
  const cases = [
    [
      'one arm runs once',
      [
        ['arm', 100, 'a'],
        ['tick', 100],
      ],
      ['a'],
    ],
    [
      'a second arm replaces the first',
      [
        ['arm', 100, 'a'],
        ['tick', 50],
        ['arm', 100, 'b'],
        ['tick', 60],
        ['tick', 40],
      ],
      ['b'],
    ],
    ['cancel drops the pending run', [['arm', 100, 'a'], ['cancel'], ['tick', 500]], []],
    [
      'a run may arm the slot again',
      [
        ['arm', 100, 'again'],
        ['tick', 100],
        ['tick', 100],
      ],
      ['again', 'again'],
    ],
    ['cancel after the run keeps a later arm', [['arm', 10, 'a'], ['tick', 10], ['cancel'], ['arm', 10, 'b'], ['tick', 10]], ['a', 'b']],
  ];
  for (const [name, steps, expected] of cases) {
    await t.test(name, (tt) => {
      tt.mock.timers.enable({ apis: ['setTimeout'] });
      const slot = createTimerSlot();
      const events = [];
      let rearmed = 0;
      const runner = (label) => () => {
        events.push(label);
        if (label === 'again' && (rearmed += 1) < 2) slot.arm(100, runner(label));
      };
      for (const [kind, value, label] of steps) {
        if (kind === 'arm') slot.arm(value, runner(label));
        else if (kind === 'tick') tt.mock.timers.tick(value);
        else slot.cancel();
      }
      assert.deepEqual(events, expected);
    });
  }
});
