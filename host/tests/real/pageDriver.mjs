// Runs script in the real pages of a running test host through its "EVAL" input lines.
import { launch, sleep } from './launch.mjs';

export function createPageDriver({ answerTimeoutMs = 30000 } = {}) {
  let child = null;
  let serial = 0;
  const waiting = new Map();
  const loaded = new Set();

  // Give this to launch() as its onLine.
  function onLine(line, running) {
    child ??= running;
    if (line.startsWith('LOADED ')) loaded.add(line.slice('LOADED '.length));
    if (!line.startsWith('RESULT ')) return;
    const rest = line.slice('RESULT '.length);
    const space = rest.indexOf(' ');
    const pending = waiting.get(rest.slice(0, space));
    if (!pending) return;
    waiting.delete(rest.slice(0, space));
    const reply = JSON.parse(rest.slice(space + 1));
    if (reply.ok) pending.resolve(reply.value);
    else pending.reject(new Error(`${pending.label}: ${reply.error}`));
  }

  // The value the async function body returns in the window's page.
  function evaluate(label, body) {
    if (!child) throw new Error('page driver not attached to a running host');
    serial += 1;
    const id = String(serial);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting.delete(id);
        reject(new Error(`${label}: no answer within ${answerTimeoutMs} ms to ${body}`));
      }, answerTimeoutMs);
      waiting.set(id, {
        label,
        resolve: (value) => {
          clearTimeout(timer);
          resolve(value);
        },
        reject: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      });
      child.stdin.write(`EVAL ${id} ${label} ${JSON.stringify(body)}\n`);
    });
  }

  // Polls until the body answers a truthy value, and answers it; `what` names it in the failure.
  async function until(label, body, what, { timeoutMs = 60000, everyMs = 250 } = {}) {
    const started = Date.now();
    let last;
    for (;;) {
      last = await evaluate(label, body);
      if (last) return last;
      if (Date.now() - started > timeoutMs) {
        throw new Error(`timed out waiting for ${what}; last answer ${JSON.stringify(last)}`);
      }
      await sleep(everyMs);
    }
  }

  // Resolves once every named window finished its first page load (script sent earlier may meet a blank page).
  async function whenLoaded(labels, timeoutMs = 60000) {
    const started = Date.now();
    while (!labels.every((label) => loaded.has(label))) {
      if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for the pages of ${labels.join(', ')}`);
      await sleep(100);
    }
  }

  return {
    onLine,
    whenLoaded,
    attach: (running) => {
      child = running;
    },
    evaluate,
    until,
  };
}

// The test host launched on `home` with its input open for a page driver, and the driver attached.
export function launchDriven(binary, { home, env = {}, timeoutMs = 190000 } = {}) {
  const driver = createPageDriver();
  const running = launch(binary, { home, env, stdin: 'pipe', timeoutMs, onLine: driver.onLine });
  driver.attach(running.child);
  return { driver, running };
}
