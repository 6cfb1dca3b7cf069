// Driving the real host's panel from the benchmarks that run it under Xvfb.

/**
 * Opens the panel and waits until its page is shown: a hidden page gets no animation frames.
 * @param {{ evaluate: Function, until: Function }} driver
 */
export async function showPanel(driver) {
  await driver.evaluate('main', "await window.__VOXA_HOST__.invoke('panel_open'); return true;");
  await driver.until('panel', "return document.visibilityState === 'visible';", 'the panel shown');
}

/**
 * Presses "Conectar" for `account` until the panel reports the live connected: a press while the
 * tab still boots is lost.
 * @param {{ evaluate: Function, until: Function }} driver
 * @param {string} account
 */
export async function connect(driver, account) {
  await driver.evaluate('panel', `document.querySelector('[data-tab="conexao"]').click();`);
  await driver.until(
    'panel',
    `const status = document.getElementById('live-status');
    if (status.classList.contains('ok')) return true;
    document.getElementById('live-account').value = ${JSON.stringify(account)};
    document.getElementById('live-connect').click();
    return false;`,
    'the live connected',
    { everyMs: 3000 },
  );
}
