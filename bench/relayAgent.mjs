#!/usr/bin/env node
// Stand-in live agent for the relay benchmark. On {"type":"burst","step","rate","count"}
// it writes `count` lines at `rate` lines per second, each stamped with the moment it
// was written: {"type":"bench","step","seq","t"} (t in milliseconds since 1970).
import { createInterface } from 'node:readline';
import { clockSkew } from '../host/tests/pages/clockSkew.mjs';

let skew = clockSkew();
const now = () => performance.timeOrigin + performance.now() - skew;

function burst({ step, rate, count }) {
  skew = clockSkew();
  const started = now();
  let seq = 0;
  const tick = () => {
    const due = Math.min(count, Math.floor(((now() - started) * rate) / 1000) + 1);
    while (seq < due) {
      // Written synchronously to the pipe, so the stamp is the moment of writing.
      process.stdout.write(`${JSON.stringify({ type: 'bench', step, seq, t: now() })}\n`);
      seq += 1;
    }
    if (seq < count) setTimeout(tick, Math.max(0, started + (seq * 1000) / rate - now()));
  };
  tick();
}

createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.type === 'burst') burst(command);
});
