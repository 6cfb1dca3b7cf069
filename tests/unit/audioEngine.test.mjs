import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAudioEngine } from '../../web/js/audioEngine.mjs';
import { playDigit, playConfirma, DIGIT_TONE, CONFIRMA_TONES } from '../../web/js/voxaSound.mjs';

// A stand-in for the audio API that writes down every node call as text.
function fakeAudio({ currentTime = 10, state = 'suspended', decode = async (bytes) => ({ duration: 1.25, bytes }) } = {}) {
  const log = [];
  const param = (name) => ({
    set value(v) {
      log.push(`${name}.value=${v}`);
    },
    setValueAtTime: (v, t) => log.push(`${name}.set(${v}@${t})`),
    exponentialRampToValueAtTime: (v, t) => log.push(`${name}.ramp(${v}@${t})`),
  });
  class FakeContext {
    constructor() {
      this.currentTime = currentTime;
      this.state = state;
      this.destination = 'out';
      log.push('context');
    }
    async resume() {
      this.state = 'running';
      log.push('resume');
    }
    createOscillator() {
      return {
        set type(t) {
          log.push(`osc.type=${t}`);
        },
        frequency: param('freq'),
        connect: (to) => log.push(`osc->${to.name}`),
        start: (t) => log.push(`osc.start@${t}`),
        stop: (t) => log.push(`osc.stop@${t}`),
      };
    }
    createGain() {
      return { name: 'gain', gain: param('gain'), connect: (to) => log.push(`gain->${to}`) };
    }
    createBufferSource() {
      return {
        set buffer(b) {
          log.push(`source.buffer=${b.bytes}`);
        },
        connect: (to) => log.push(`source->${to.name}`),
        start: () => log.push('source.start'),
      };
    }
    decodeAudioData(bytes) {
      return decode(bytes);
    }
  }
  const waits = [];
  const schedule = (ms, callback) => {
    waits.push(ms);
    callback();
    return () => {};
  };
  const fetches = [];
  const fetchImpl = async (url) => {
    fetches.push(url);
    return { ok: true, status: 200, arrayBuffer: async () => `bytes of ${url}` };
  };
  return { FakeContext, log, waits, schedule, fetches, fetchImpl };
}

test('a tone is an oscillator through a gain that fades out exponentially, awaited for its length', async () => {
  const audio = fakeAudio();
  const engine = createAudioEngine({ AudioContextClass: audio.FakeContext, schedule: audio.schedule });
  await engine.tone({ frequency: 1318, duration: 0.07, volume: 0.07, delay: 0.08 });
  assert.deepEqual(audio.log, [
    'context',
    'osc.type=square',
    'freq.set(1318@10.08)',
    'gain.set(0.07@10.08)',
    'gain.ramp(0.0001@10.15)',
    'osc->gain',
    'gain->out',
    'osc.start@10.08',
    'osc.stop@10.15',
  ]);
  assert.deepEqual(audio.waits, [150]);
});

test('a tone without settings beeps at 880 Hz for 50 ms as a square wave', async () => {
  const audio = fakeAudio({ currentTime: 0 });
  const engine = createAudioEngine({ AudioContextClass: audio.FakeContext, schedule: audio.schedule });
  await engine.tone();
  assert.deepEqual(audio.log.slice(1, 5), ['osc.type=square', 'freq.set(880@0)', 'gain.set(0.05@0)', 'gain.ramp(0.0001@0.05)']);
  assert.deepEqual(audio.waits, [50]);
});

test("the digit tone and the rising confirm chime play the machines' notes", async () => {
  const tones = [];
  const engine = { tone: async (tone) => tones.push(tone) };
  await playDigit(engine);
  await playConfirma(engine);
  assert.deepEqual(tones, [DIGIT_TONE, ...CONFIRMA_TONES]);
  assert.deepEqual(
    tones.map(({ frequency, duration, volume, delay, type }) => [frequency, duration, volume, delay, type]),
    [
      [880, 0.05, 0.04, 0, 'square'],
      [1046, 0.07, 0.07, 0, 'square'],
      [1318, 0.07, 0.07, 0.08, 'square'],
      [1568, 0.18, 0.09, 0.16, 'square'],
    ],
  );
});

test('a file is fetched and decoded once per address until the cache is forgotten', async () => {
  const audio = fakeAudio();
  const engine = createAudioEngine({ AudioContextClass: audio.FakeContext, fetchImpl: audio.fetchImpl, schedule: audio.schedule });
  const [a, b] = await Promise.all([engine.load('asset://a.mp3'), engine.load('asset://a.mp3')]);
  await engine.load('asset://b.mp3');
  assert.equal(a, b);
  assert.deepEqual(audio.fetches, ['asset://a.mp3', 'asset://b.mp3']);
  engine.forget();
  await engine.load('asset://a.mp3');
  assert.deepEqual(audio.fetches, ['asset://a.mp3', 'asset://b.mp3', 'asset://a.mp3']);
});

test('a file plays at once at its volume clamped to 0..1 and is awaited for its duration', async (t) => {
  const cases = [
    [0.4, 0.4],
    [3, 1],
    [-2, 0],
    [undefined, 1],
  ];
  for (const [volume, gain] of cases) {
    await t.test(`volume ${volume} plays at gain ${gain}`, async () => {
      const audio = fakeAudio();
      const engine = createAudioEngine({ AudioContextClass: audio.FakeContext, fetchImpl: audio.fetchImpl, schedule: audio.schedule });
      await engine.playBuffer({ url: 'asset://a.mp3', volume });
      assert.deepEqual(audio.log.slice(1), [
        'source.buffer=bytes of asset://a.mp3',
        `gain.value=${gain}`,
        'source->gain',
        'gain->out',
        'source.start',
      ]);
      assert.deepEqual(audio.waits, [1250]);
    });
  }
});

test('loading fails with a coded Portuguese error when the file cannot be had', async (t) => {
  const base = fakeAudio();
  const cases = [
    {
      name: 'no fetcher',
      options: { fetchImpl: null },
      error: { message: 'carregar som exige fetch disponível', code: 'audio-indisponivel' },
    },
    {
      name: 'a response that reports failure',
      options: { fetchImpl: async () => ({ ok: false, status: 404 }) },
      error: { message: 'falha ao baixar o som asset://x.mp3: resposta 404', code: 'audio-invalido' },
    },
    {
      name: 'no response at all',
      options: { fetchImpl: async () => undefined },
      error: { message: 'falha ao baixar o som asset://x.mp3: resposta ausente', code: 'audio-invalido' },
    },
  ];
  for (const { name, options, error } of cases) {
    await t.test(name, async () => {
      const engine = createAudioEngine({ AudioContextClass: base.FakeContext, schedule: base.schedule, ...options });
      await assert.rejects(engine.load('asset://x.mp3'), error);
    });
  }
});

test('a decoding failure is passed on unchanged and the address is tried again next time', async () => {
  let attempts = 0;
  const audio = fakeAudio({
    decode: async () => {
      attempts += 1;
      if (attempts === 1) throw new Error('Unable to decode audio data');
      return { duration: 0.5, bytes: 'ok' };
    },
  });
  const engine = createAudioEngine({ AudioContextClass: audio.FakeContext, fetchImpl: audio.fetchImpl, schedule: audio.schedule });
  await assert.rejects(engine.load('asset://x.mp3'), { message: 'Unable to decode audio data' });
  assert.deepEqual(await engine.load('asset://x.mp3'), { duration: 0.5, bytes: 'ok' });
});

test('without an audio context class every sound fails as unavailable and the state says so', async (t) => {
  const cases = [
    [undefined, 'undefined'],
    [null, 'object'],
    ['AudioContext', 'string'],
    [() => ({}), 'function'],
  ];
  for (const [AudioContextClass, type] of cases) {
    await t.test(`a class given as ${type}`, async () => {
      const engine = createAudioEngine({ AudioContextClass, fetchImpl: async () => ({ ok: true }) });
      const error = { code: 'audio-indisponivel', message: `áudio indisponível: esperado AudioContext; recebido ${type}` };
      assert.equal(engine.state(), 'unavailable');
      await assert.rejects(engine.resume(), error, 'resume');
      await assert.rejects(engine.tone({}), error, 'tone');
      await assert.rejects(engine.load('a.mp3'), error, 'load');
      await assert.rejects(engine.playBuffer({ url: 'a.mp3' }), error, 'playBuffer');
    });
  }
});

test('resuming wakes a suspended context once and reports its state', async () => {
  const audio = fakeAudio({ state: 'suspended' });
  const engine = createAudioEngine({ AudioContextClass: audio.FakeContext });
  assert.equal(engine.state(), 'suspended');
  assert.equal(await engine.resume(), 'running');
  assert.equal(await engine.resume(), 'running');
  assert.deepEqual(audio.log, ['context', 'resume']);
});

test('a context that reports no state counts as running', () => {
  const audio = fakeAudio({ state: null });
  assert.equal(createAudioEngine({ AudioContextClass: audio.FakeContext }).state(), 'running');
});
