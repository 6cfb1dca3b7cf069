import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN_TOKEN_KEY, createAdminToken } from '../../web/js/adminToken.mjs';

function area(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
  };
}

test('the token is read from local storage first, then from session storage', async (t) => {
  const cases = [
    ['both', { [ADMIN_TOKEN_KEY]: 'local' }, { [ADMIN_TOKEN_KEY]: 'session' }, 'local'],
    ['session only', {}, { [ADMIN_TOKEN_KEY]: 'session' }, 'session'],
    ['none', {}, {}, ''],
  ];
  for (const [name, local, session, expected] of cases) {
    await t.test(name, () => assert.equal(createAdminToken({ local: area(local), session: area(session) }).read(), expected));
  }
});

test('writing keeps one copy in local storage and clearing removes every copy', () => {
  const local = area();
  const session = area({ [ADMIN_TOKEN_KEY]: 'antigo' });
  const token = createAdminToken({ local, session });
  token.write('novo');
  assert.deepEqual([[...local.items], [...session.items]], [[[ADMIN_TOKEN_KEY, 'novo']], []]);
  session.setItem(ADMIN_TOKEN_KEY, 'outro');
  token.clear();
  assert.deepEqual([[...local.items], [...session.items], token.read()], [[], [], '']);
});

test('a storage that refuses access reads as no token', () => {
  const refusing = {
    getItem() {
      throw new Error('SecurityError');
    },
    setItem() {
      throw new Error('SecurityError');
    },
    removeItem() {},
  };
  const token = createAdminToken({ local: refusing, session: refusing });
  token.write('x');
  assert.equal(token.read(), '');
});
