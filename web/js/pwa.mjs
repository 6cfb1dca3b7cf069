// The web edition installs as a web app; inside the desktop host it already is a native app.

export function shouldRegisterPwa(serviceWorker, insideHost) {
  return Boolean(serviceWorker) && insideHost === false;
}

export function registerPwa(env = globalThis) {
  const container = env?.navigator?.serviceWorker;
  const insideHost = env?.__VOXA_HOST__ !== undefined && env?.__VOXA_HOST__ !== null;
  if (!shouldRegisterPwa(container, insideHost)) return false;
  // Not awaited: a page works the same whether or not the worker installs.
  try {
    Promise.resolve(container.register('/sw.js')).catch(() => {});
  } catch {
    /* a refusal only means no install */
  }
  return true;
}
