#!/usr/bin/env node
// Stand-in live agent for the relay benchmark. On {"type":"burst","step","rate","count"}
// it writes `count` lines at `rate` lines per second, each stamped with the moment it
// was written: {"type":"bench","step","seq","t"} (t in milliseconds since 1970).
import { createInterface } from 'node:readline';

// How far the high-resolution clock runs ahead of the system clock, read at the moments
// Date.now() turns over; the page measures its own the same way, so the two agree.
function clockSkew() {
  let best = Infinity;
  for (let edges = 0; edges < 5; edges += 1) {
    const before = Date.now();
    let wall;
    while ((wall = Date.now()) === before);
    best = Math.min(best, performance.timeOrigin + performance.now() - wall);
  }
  return best;
}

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
