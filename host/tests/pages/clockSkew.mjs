// How far the high-resolution clock runs ahead of the system clock, read at the moments
// Date.now() turns over. The relay page and its stand-in agent both measure with this,
// so their stamps agree across the two processes.
export function clockSkew() {
  let best = Infinity;
  for (let edges = 0; edges < 5; edges += 1) {
    const before = Date.now();
    let wall;
    while ((wall = Date.now()) === before);
    best = Math.min(best, performance.timeOrigin + performance.now() - wall);
  }
  return best;
}
