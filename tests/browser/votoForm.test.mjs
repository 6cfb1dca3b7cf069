// The vote form on its own page and in the stage's dialog, in real Chromium. A responder in this
// file stands in for the vote server's public requests (round, checkout, payment status, events).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync, crc32 } from 'node:zlib';
import { openBrowser } from '../helpers/browser.mjs';

const VIEWPORTS = [
  ['desktop', { width: 1280, height: 800 }],
  ['phone', { width: 390, height: 844 }],
];
const SCREENSHOT = process.env.VOXA_SCREENSHOTS ? `${process.env.VOXA_SCREENSHOTS}/voto-phone-pix.png` : null;

let browser;
before(async () => {
  browser = await openBrowser();
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
});
after(async () => {
  await browser?.close();
});

// A small QR-like PNG (finder squares and scattered modules), so the page shows a real picture.
function qrPng(size = 29, scale = 4) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'ascii'), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const finder = (x, y) =>
    [
      [0, 0],
      [size - 7, 0],
      [0, size - 7],
    ].some(([fx, fy]) => {
      const dx = x - fx;
      const dy = y - fy;
      if (dx < 0 || dy < 0 || dx > 6 || dy > 6) return null;
      return dx === 0 || dy === 0 || dx === 6 || dy === 6 || (dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4);
    });
  const inFinderZone = (x, y) =>
    [
      [0, 0],
      [size - 8, 0],
      [0, size - 8],
    ].some(([fx, fy]) => x >= fx && x < fx + 8 && y >= fy && y < fy + 8);
  const dark = (x, y) => (inFinderZone(x, y) ? finder(x, y) : (x * 7 + y * 13 + x * y) % 5 < 2);
  const px = size * scale;
  const rows = [];
  for (let y = 0; y < px; y += 1) {
    const row = Buffer.alloc(px + 1);
    for (let x = 0; x < px; x += 1) row[x + 1] = dark(Math.floor(x / scale), Math.floor(y / scale)) ? 0 : 255;
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(px, 0);
  header.writeUInt32BE(px, 4);
  header[8] = 8;
  header[9] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]).toString('base64');
}

const QR = qrPng();
const PAYLOAD =
  '00020126580014br.gov.bcb.pix0136a1b2c3d4-e5f6-4789-9abc-def012345678520400005303986540510.005802BR5911VOXA PLENA6009SAO PAULO62070503***6304ABCD';
const OPEN_ROUND = {
  round: { id: 'r1', startedAt: Date.now(), durationMs: 420000, leftLabel: '22', rightLabel: '13' },
  remainingMs: 400000,
  score: { left: 12, right: 7, nulo: 3 },
};

/**
 * The vote server's public requests on one page. `round` answers GET /api/round; `checkout`
 * answers POST /api/votes; `statuses` are the successive answers of the payment status; events
 * pushed with `push` reach the page's event stream on its next reconnection.
 */
async function respond(page, { round = OPEN_ROUND, checkout, statuses = ['pending'] } = {}) {
  const seen = { votes: [], polls: 0, events: [] };
  const json = (route, status, body) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
  // A service worker's own fetches would pass this responder by, so these pages run as in a
  // browser without service workers; the shell has its own test.
  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'serviceWorker', { get: () => undefined }));
  await page.route('**/api/**', async (route) => {
    const request = route.request();
    const path = new URL(request.url()).pathname;
    if (path === '/api/round') {
      if (typeof round === 'function') return round(route);
      return json(route, 200, round);
    }
    if (path === '/api/votes' && request.method() === 'POST') {
      seen.votes.push(request.postDataJSON());
      const answer = checkout ?? {
        status: 201,
        body: { id: 'pay_1', votes: seen.votes.at(-1).reais, voxa: seen.votes.at(-1).voxa, pix: { image: QR, payload: PAYLOAD } },
      };
      if (answer.raw) return route.fulfill({ status: answer.status, contentType: 'text/plain', body: answer.raw });
      return json(route, answer.status, answer.body);
    }
    if (path.startsWith('/api/votes/')) {
      seen.lastPoll = decodeURIComponent(path.slice('/api/votes/'.length));
      const status = statuses[Math.min(seen.polls, statuses.length - 1)];
      seen.polls += 1;
      return json(route, 200, { id: seen.lastPoll, status });
    }
    if (path === '/api/events') {
      const body = ['retry: 100', '', ...seen.events.splice(0).flatMap((event) => [`data: ${JSON.stringify(event)}`, ''])].join('\n');
      return route.fulfill({
        status: 200,
        headers: { 'content-type': 'text/event-stream', 'cache-control': 'no-store' },
        body: `${body}\n`,
      });
    }
    return json(route, 404, { error: 'não encontrado' });
  });
  return { seen, push: (event) => seen.events.push(event) };
}

async function openVoto(viewport, options) {
  const page = await browser.newPage(null, { viewport });
  const server = await respond(page, options);
  await page.goto(`${browser.baseUrl}/voto.html`);
  return { page, server };
}

const text = (page, selector) => page.locator(selector).textContent();

async function fillVoter(page, { cpf = '12345678909', name = 'Fulano de Tal' } = {}) {
  await page.locator('#voter-name').fill(name);
  await page.locator('#voter-cpf').pressSequentially(cpf);
}

for (const [name, viewport] of VIEWPORTS) {
  test(`${name}: a viewer picks a side and an amount, pays the Pix and sees the callout`, async (t) => {
    const { page, server } = await openVoto(viewport, { statuses: ['pending', 'pending', 'confirmed'] });
    await page.locator('#vote-form').waitFor();

    await t.test('the open round shows its scores', async () => {
      assert.equal(await text(page, '#round-status'), 'Rodada no ar · 22 × 13');
      assert.deepEqual(await page.locator('.side-score').allTextContents(), ['12 votos', '7 votos', '3 votos']);
    });

    await t.test('a chip sets the amount and is the only one pressed', async () => {
      await page.getByRole('button', { name: 'R$ 50' }).click();
      assert.equal(await page.locator('#reais').inputValue(), '50');
      assert.deepEqual(await page.locator('#chips button').evaluateAll((chips) => chips.map((c) => c.getAttribute('aria-pressed'))), [
        'false',
        'false',
        'false',
        'true',
        'false',
      ]);
      assert.equal(await text(page, '#votes-hint'), 'R$ 50 = 50 votos');
    });

    await t.test('the amount snaps to 5 when committed below it; a fraction is named in the hint', async () => {
      await page.locator('#reais').fill('12.5');
      assert.equal(await text(page, '#votes-hint'), 'Só real inteiro conta voto');
      await page.locator('#reais').fill('3');
      assert.equal(await text(page, '#votes-hint'), 'Mínimo R$ 5');
      await page.locator('#reais').press('Tab');
      assert.equal(await page.locator('#reais').inputValue(), '5');
      assert.equal(await text(page, '#votes-hint'), 'R$ 5 = 5 votos');
      await page.getByRole('button', { name: 'R$ 10', exact: true }).click();
    });

    await t.test('the CPF is masked as it is typed', async () => {
      await page.locator('label.side-card.left').click();
      await fillVoter(page);
      assert.equal(await page.locator('#voter-cpf').inputValue(), '123.456.789-09');
    });

    await t.test('CONFIRMA sends the vote and shows the QR code and the copy-and-paste code', async () => {
      await page.locator('#submit').click();
      await page.locator('#pix').waitFor();
      assert.deepEqual(server.seen.votes, [{ voxa: 'left', reais: 10, voterName: 'Fulano de Tal', voterCpf: '12345678909' }]);
      assert.equal(await page.locator('#vote-form').isHidden(), true);
      assert.equal(await text(page, '#pix-title'), '10 votos na voxa 22');
      assert.equal(await page.locator('#pix-payload').inputValue(), PAYLOAD);
      const qr = await page
        .locator('#pix-qr')
        .evaluate((img) => img.decode().then(() => ({ src: img.src.slice(0, 22), width: img.naturalWidth })));
      assert.deepEqual(qr, { src: 'data:image/png;base64,', width: 116 });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.equal(overflow, 0, 'nothing sticks out sideways');
      if (name === 'phone' && SCREENSHOT) await page.screenshot({ path: SCREENSHOT, fullPage: true });
    });

    await t.test('the copy button puts the code on the clipboard', async () => {
      await page.locator('#copy-pix').click();
      await page.waitForFunction(() => document.getElementById('copy-pix').textContent === 'Copiado');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), PAYLOAD);
    });

    await t.test('the confirmed payment shows the censored callout on the page', async () => {
      await page.waitForFunction(() => document.getElementById('pix-status').textContent !== 'Aguardando pagamento…');
      assert.equal(await text(page, '#pix-status'), 'ful** votou no 22');
      assert.equal(server.seen.lastPoll, 'pay_1');
      assert.equal(server.seen.polls, 3);
      assert.equal(await page.locator('#pix').isVisible(), true);
    });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('an invalid CPF is refused in the form and nothing is sent', async (t) => {
  const cases = [
    ['wrong check digit', '12345678900', '123.456.789-00'],
    ['one repeated digit', '11111111111', '111.111.111-11'],
  ];
  const { page, server } = await openVoto(VIEWPORTS[1][1]);
  await page.locator('#vote-form').waitFor();
  await page.locator('label.side-card.nulo').click();
  for (const [label, typed, shown] of cases) {
    await t.test(label, async () => {
      await page.locator('#voter-cpf').fill('');
      await fillVoter(page, { cpf: typed });
      assert.equal(await page.locator('#voter-cpf').inputValue(), shown);
      await page.locator('#submit').click();
      await page.locator('#form-error').waitFor();
      assert.equal(await text(page, '#form-error'), 'CPF inválido. Use 000.000.000-00');
      assert.equal(await page.locator('#submit').isEnabled(), true);
    });
  }
  await t.test('pasting letters and extra digits keeps the first eleven digits', async () => {
    await page.locator('#voter-cpf').fill('');
    await page.locator('#voter-cpf').evaluate((input) => {
      input.value = 'cpf 529.982.247-25 99';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.equal(await page.locator('#voter-cpf').inputValue(), '529.982.247-25');
  });
  assert.deepEqual(server.seen.votes, []);
  await page.close();
});

test("a refused vote shows the server's error and lets the viewer try again", async (t) => {
  const cases = [
    ['error text', { status: 409, body: { error: 'Nenhuma rodada aberta.' } }, 'Nenhuma rodada aberta.'],
    ['no error text', { status: 502, raw: 'Bad Gateway' }, 'HTTP 502'],
    ['an accepted vote without the charge', { status: 201, body: null }, 'O servidor não devolveu o Pix. Tente de novo.'],
  ];
  for (const [label, checkout, shown] of cases) {
    await t.test(label, async () => {
      const { page, server } = await openVoto(VIEWPORTS[0][1], { checkout });
      await page.locator('#vote-form').waitFor();
      await page.locator('label.side-card.right').click();
      await fillVoter(page);
      await page.locator('#submit').click();
      await page.locator('#form-error').waitFor();
      assert.equal(await text(page, '#form-error'), shown);
      assert.deepEqual([await page.locator('#submit').isEnabled(), await page.locator('#pix').isHidden()], [true, true]);
      assert.equal(server.seen.votes.length, 1);
      await page.close();
    });
  }
});

test('without an open round or a readable round the form stays hidden', async (t) => {
  const cases = [
    ['no round', { round: { round: null, score: { left: 0, right: 0, nulo: 0 } } }, 'Nenhuma rodada aberta. Volte daqui a pouco.'],
    [
      'unreadable answer',
      { round: (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'falhou' }) },
      /^Não deu para ler a rodada: .+/,
    ],
    ['network failure', { round: (route) => route.abort('connectionrefused') }, 'Não deu para ler a rodada: Failed to fetch'],
  ];
  for (const [label, options, expected] of cases) {
    await t.test(label, async () => {
      const { page } = await openVoto(VIEWPORTS[1][1], options);
      await page.waitForFunction(() => document.getElementById('round-status').textContent !== 'Carregando a rodada…');
      const status = await text(page, '#round-status');
      if (expected instanceof RegExp) assert.match(status, expected);
      else assert.equal(status, expected);
      assert.equal(await page.locator('#vote-form').isHidden(), true);
      await page.close();
    });
  }
});

// The stage's dialog, wired the way the paid stage wires it, with the real event stream.
async function setUpDialog() {
  const { wireVoteModal } = await import('/js/voteModal.mjs');
  const { mountVotoForm, isOwnConfirmedPix, applyPixConfirmed } = await import('/js/votoForm.mjs');
  const { paintVoteCallout } = await import('/js/voteCallout.mjs');
  const dialog = document.getElementById('vote-modal');
  wireVoteModal({ dialog, openButton: document.getElementById('vote-now'), closeButton: document.getElementById('close-vote') });
  mountVotoForm(dialog);
  document.getElementById('vote-now').hidden = false;
  const stream = new EventSource('/api/events');
  stream.onmessage = (message) => {
    const event = JSON.parse(message.data);
    paintVoteCallout(document.getElementById('vote-callout'), event);
    if (isOwnConfirmedPix(event, dialog.dataset.pendingPix)) applyPixConfirmed(dialog, event);
  };
}

test("on the stage the dialog closes by itself when its payment's vote arrives, fields kept", async (t) => {
  const page = await browser.newPage(null, { viewport: VIEWPORTS[1][1] });
  const server = await respond(page, { statuses: ['pending'] });
  await page.route('**/js/pixApp.mjs', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.goto(`${browser.baseUrl}/index.html`);
  await page.evaluate(setUpDialog);
  const dialog = page.locator('#vote-modal');

  await t.test('the vote button opens the dialog with its title focused; the backdrop closes it', async () => {
    await page.locator('#vote-now').click();
    assert.equal(await dialog.evaluate((d) => d.open), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'vote-modal-title');
    await page.mouse.click(5, 5);
    assert.equal(await dialog.evaluate((d) => d.open), false);
  });

  await t.test('a vote in the dialog waits for its payment', async () => {
    await page.locator('#vote-now').click();
    await page.locator('#vote-modal #vote-form').waitFor();
    await page.locator('#vote-modal label.side-card.left').click();
    await page.locator('#vote-modal [data-reais="20"]').click();
    await fillVoter(page, { name: 'Ana Souza' });
    await page.locator('#vote-modal #submit').click();
    await page.locator('#vote-modal #pix').waitFor();
    assert.equal(await text(page, '#pix-title'), '20 votos na voxa 22');
    assert.equal(await dialog.evaluate((d) => d.dataset.pendingPix), 'pay_1');
    const qrWidth = await page.locator('#pix-qr').evaluate((img) => img.getBoundingClientRect().width);
    assert.ok(qrWidth <= 220, `QR ${qrWidth}px fits the dialog`);
  });

  await t.test("another payment's vote only paints the callout", async () => {
    server.push({ type: 'vote', paymentId: 'pay_other', voxa: 'nulo', votes: 5, viewer: 'Bia' });
    await page.waitForFunction(() => document.getElementById('vote-callout').textContent === 'bia** votou nulo');
    assert.equal(await dialog.evaluate((d) => d.open), true);
  });

  await t.test('its own vote closes the dialog and resets the sheet with the fields kept', async () => {
    server.push({ type: 'vote', paymentId: 'pay_1', voxa: 'left', votes: 20, viewer: 'Ana Souza' });
    await page.waitForFunction(() => !document.getElementById('vote-modal').open);
    const sheet = await page.evaluate(() => ({
      callout: document.getElementById('vote-callout').textContent,
      calloutClass: document.getElementById('vote-callout').className,
      pending: document.getElementById('vote-modal').dataset.pendingPix ?? null,
      formShown: !document.getElementById('vote-form').hidden,
      pixHidden: document.getElementById('pix').hidden,
      confirma: !document.getElementById('submit').disabled,
      status: document.getElementById('pix-status').textContent,
      fields: ['reais', 'voter-name', 'voter-cpf'].map((id) => document.getElementById(id).value),
      side: document.querySelector('#vote-modal input[name="voxa"]:checked').value,
    }));
    assert.deepEqual(sheet, {
      callout: 'ana** votou no 22',
      calloutClass: 'vote-callout left',
      pending: null,
      formShown: true,
      pixHidden: true,
      confirma: true,
      status: 'Aguardando pagamento…',
      fields: ['20', 'Ana Souza', '123.456.789-09'],
      side: 'left',
    });
  });

  await t.test('the payment poll stops once the stream confirmed', async () => {
    const polls = server.seen.polls;
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          setTimeout(resolve, 1200);
        }),
    );
    assert.ok(server.seen.polls <= polls + 1, `${server.seen.polls - polls} more polls`);
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});
