// Injected at document start into every page of the host's windows. Defines the
// frozen global __VOXA_HOST__ the pages use to reach the host.
(() => {
  'use strict';
  if (window.__VOXA_HOST__ || !window.webkit || !window.webkit.messageHandlers.voxa) return;
  const channel = window.webkit.messageHandlers.voxa;

  // Every message answers a JSON text: {ok: true, value, id} or {ok: false, error, id}, the id
  // being the message's own.
  let lastId = 0;
  const send = (message) => {
    lastId += 1;
    const id = lastId;
    return channel.postMessage(JSON.stringify({ id, ...message })).then((text) => {
      const reply = JSON.parse(text);
      if (reply.id !== id) throw `resposta do host para a mensagem ${reply.id}; esperada a ${id}`;
      if (reply.ok) return reply.value === undefined ? null : reply.value;
      throw reply.error;
    });
  };

  const listeners = new Map();

  const dispatchOne = (event, payload) => {
    const entries = listeners.get(event);
    if (!entries || entries.size === 0) return;
    for (const entry of [...entries]) {
      try {
        entry.callback({ event, payload });
      } catch (error) {
        // One failing listener must not starve the others; the page still sees the error.
        setTimeout(() => {
          throw error;
        });
      }
    }
  };

  // The host sends every event queued since its last delivery as one JSON list of [name, payload].
  const dispatch = (batchText) => {
    for (const [event, payload] of JSON.parse(batchText)) dispatchOne(event, payload);
  };

  const invoke = (command, args) => send({ kind: 'invoke', command, args: args === undefined ? {} : args });

  const listen = (event, callback) => {
    if (typeof callback !== 'function') return Promise.reject('listen exige uma função de retorno');
    const entry = { callback };
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    const unlisten = () => {
      listeners.get(event)?.delete(entry);
    };
    return Promise.resolve(unlisten);
  };

  const emit = (event, payload) => send({ kind: 'emit', event, payload: payload === undefined ? null : payload }).then(() => undefined);

  const convertFileSrc = (path) => 'asset://localhost/' + encodeURIComponent(String(path));

  // Drag regions: a primary press on an element carrying data-host-drag-region moves the
  // window ("" or "true": the element itself; "deep": anywhere inside; "false": never).
  const CLICKABLE = [
    'a[href]',
    'button',
    'input',
    'select',
    'textarea',
    'label',
    'summary',
    'option',
    '[tabindex]',
    '[contenteditable]:not([contenteditable="false"])',
    '[role="button"]',
    '[role="link"]',
    '[role="checkbox"]',
    '[role="radio"]',
    '[role="switch"]',
    '[role="tab"]',
    '[role="menuitem"]',
    '[role="option"]',
    '[role="slider"]',
    '[role="textbox"]',
    '[role="combobox"]',
    '[role="spinbutton"]',
  ].join(',');

  const startsMove = (target) => {
    const region = target.closest('[data-host-drag-region]');
    if (!region) return false;
    const mode = region.getAttribute('data-host-drag-region');
    if (mode === 'false') return false;
    if (mode !== 'deep') return target === region;
    for (let el = target; el && el !== region; el = el.parentElement) {
      if (el.matches(CLICKABLE)) return false;
    }
    return true;
  };

  document.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element) || !startsMove(e.target)) return;
      e.preventDefault();
      send({ kind: e.detail === 2 ? 'toggle-maximize' : 'drag' }).catch(() => {});
    },
    true,
  );

  Object.defineProperty(window, '__voxaHostDispatch', { value: dispatch });
  Object.defineProperty(window, '__VOXA_HOST__', {
    value: Object.freeze({ invoke, listen, emit, convertFileSrc, version: '@VOXA_VERSION@' }),
    enumerable: true,
  });
  send({ kind: 'ready' }).catch(() => {});
})();
