import { test } from 'node:test';
import assert from 'node:assert/strict';
import { registerPwa, shouldRegisterPwa } from '../../web/js/pwa.mjs';

function fakeEnv({ withWorker = true, host } = {}) {
  const registered = [];
  const env = { navigator: {} };
  if (withWorker)
    env.navigator.serviceWorker = {
      register: async (url) => {
        registered.push(url);
      },
    };
  if (host !== undefined) env.__VOXA_HOST__ = host;
  return { env, registered };
}

test('the service worker is registered only in a browser that has one, outside the desktop host', async (t) => {
  const cases = [
    ['browser with service workers', {}, true, ['/sw.js']],
    ['browser without service workers', { withWorker: false }, false, []],
    ['desktop host', { host: Object.freeze({ invoke() {} }) }, false, []],
  ];
  for (const [name, setup, expected, urls] of cases) {
    await t.test(name, () => {
      const { env, registered } = fakeEnv(setup);
      assert.equal(registerPwa(env), expected);
      assert.deepEqual(registered, urls);
    });
  }
  await t.test('a refused registration does not reach the page', async () => {
    const env = { navigator: { serviceWorker: { register: () => Promise.reject(new Error('negado')) } } };
    assert.equal(registerPwa(env), true);
    await new Promise((resolve) => setImmediate(resolve));
  });
});

test('shouldRegisterPwa needs a container and a page outside the host', async (t) => {
  const container = {};
  const cases = [
    [container, false, true],
    [container, true, false],
    [undefined, false, false],
    [null, false, false],
  ];
  for (const [worker, inside, expected] of cases) {
    await t.test(`${worker ? 'container' : worker}, inside ${inside}`, () => assert.equal(shouldRegisterPwa(worker, inside), expected));
  }
});
