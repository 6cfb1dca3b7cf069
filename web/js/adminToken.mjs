// The operator's sign-in token: local storage first, a session copy only as a fallback to read.
export const ADMIN_TOKEN_KEY = 'voxa-admin-token';

function safely(action, fallback = null) {
  try {
    return action();
  } catch {
    return fallback;
  }
}

export function createAdminToken({ local = globalThis.localStorage, session = globalThis.sessionStorage } = {}) {
  return {
    read: () => safely(() => local?.getItem(ADMIN_TOKEN_KEY)) || safely(() => session?.getItem(ADMIN_TOKEN_KEY)) || '',
    write(token) {
      safely(() => local?.setItem(ADMIN_TOKEN_KEY, token));
      safely(() => session?.removeItem(ADMIN_TOKEN_KEY));
    },
    clear() {
      safely(() => local?.removeItem(ADMIN_TOKEN_KEY));
      safely(() => session?.removeItem(ADMIN_TOKEN_KEY));
    },
  };
}
