// Reports observations to the test driver through the test host's stdout.
const host = window.__VOXA_HOST__;

export const report = (check, value) => host.invoke('test_report', { text: JSON.stringify({ window: document.title, check, value }) });

// The answer or the refusal of a command, as one record.
export const attempt = (command, args) =>
  host.invoke(command, args).then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error }),
  );

export const waitFor = (predicate, ms = 10000) =>
  new Promise((resolve, reject) => {
    const started = Date.now();
    const tick = () => {
      if (predicate()) return resolve(true);
      if (Date.now() - started > ms) return reject(new Error('tempo esgotado'));
      setTimeout(tick, 20);
    };
    tick();
  });
