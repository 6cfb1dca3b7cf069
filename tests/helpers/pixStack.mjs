// The web edition's pages in Chromium against the real vote server and gateway simulator.
import { VOTER, call, eventually, sim } from '../../server/tests/integration/harness.mjs';

export const DESKTOP = { width: 1280, height: 800 };
export const PHONE = { width: 390, height: 844 };

export async function waitForText(page, selector, expected, timeout = 15000) {
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, expected], { timeout });
}

export const textOf = (page, selector) => page.locator(selector).first().textContent();

export async function boardPoints(page, side) {
  return Number(await textOf(page, `#board-${side} .pts`));
}

// A Pix charge made the way the form makes it; answers the server's checkout.
export async function checkout(stack, voxa, reais, voter = VOTER) {
  const answer = await call(stack.base, 'POST', '/api/votes', { body: { voxa, reais, ...voter } });
  if (answer.status !== 201) throw new Error(`checkout: ${answer.status} ${answer.text}`);
  return answer.json;
}

// Waits until the simulator has delivered `count` webhooks of a charge, each answered by the server.
export async function webhooksDelivered(stack, chargeId, count) {
  await eventually(
    async () => (await sim.call(stack, 'GET', '/_sim/webhooks')).json.data.filter((d) => d.paymentId === chargeId),
    (deliveries) => deliveries.length >= count && deliveries.every((d) => d.status === 200),
  );
}

// The phases both machines go through over the next `frames` animation frames.
export function phasesOverFrames(page, frames = 60) {
  return page.evaluate(
    (count) =>
      new Promise((done) => {
        const seen = new Set();
        const step = (left) => {
          for (const voxa of document.querySelectorAll('.voxa[data-phase]')) seen.add(voxa.dataset.phase);
          if (document.querySelector('.arm.pressing')) seen.add('pressing');
          if (left === 0) done([...seen].sort());
          else requestAnimationFrame(() => step(left - 1));
        };
        step(count);
      }),
    frames,
  );
}

// The server's own count for the open round.
export async function serverScore(stack) {
  return (await call(stack.base, 'GET', '/api/round')).json.score;
}

// Holds the page's animation frames from the first frame where `selector` reads `text`, so a
// screenshot catches that moment; answers a function that hands the held frames back.
export async function holdFramesAtText(page, selector, text) {
  await page.waitForFunction(
    ([sel, want]) => {
      if (document.querySelector(sel)?.textContent !== want) return false;
      const native = window.requestAnimationFrame.bind(window);
      const held = [];
      window.requestAnimationFrame = (callback) => held.push(callback);
      window.releaseFrames = () => {
        window.requestAnimationFrame = native;
        for (const callback of held) native(callback);
      };
      return true;
    },
    [selector, text],
  );
  return () => page.evaluate(() => window.releaseFrames());
}

// Before the page loads: every message its event streams receive ({ id, type }) and how many times
// they opened, readable as window.streamSeen. Both listeners run in the same dispatch as the page's.
export function watchStream(page) {
  return page.addInitScript(() => {
    const Native = window.EventSource;
    const seen = { opened: 0, messages: [] };
    window.streamSeen = seen;
    window.EventSource = class extends Native {
      constructor(url, init) {
        super(url, init);
        this.addEventListener('open', () => {
          seen.opened += 1;
        });
        this.addEventListener('message', (message) => {
          seen.messages.push({ id: message.lastEventId, type: JSON.parse(message.data).type });
        });
      }
    };
  });
}
