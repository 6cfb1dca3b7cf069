// A stand-in for the connector's TikTokLiveConnection with the same members and events,
// driven by a script, plus a virtual clock so retries and waits run without waiting.
import { EventEmitter } from 'node:events';

export class FakeConnection extends EventEmitter {
  // script: live (answers or errors of fetchIsLive, in order), join (null, an error, or a
  // function run while joining, for each connect), roomId, gifts (the room gift list).
  constructor(uniqueId, script) {
    super();
    this.uniqueId = uniqueId;
    this.script = script;
    this.roomId = '';
    this.isConnected = false;
    this.calls = [];
  }

  get state() {
    return { isConnected: this.isConnected, isConnecting: false, roomId: this.roomId, roomInfo: null, availableGifts: null };
  }

  async fetchIsLive() {
    this.calls.push('fetchIsLive');
    const answer = this.script.live.length > 0 ? this.script.live.shift() : true;
    if (answer instanceof Error) throw answer;
    return answer;
  }

  async fetchRoomId() {
    this.calls.push('fetchRoomId');
    this.roomId = this.script.roomId;
    return this.roomId;
  }

  async connect() {
    this.calls.push('connect');
    const step = this.script.join?.length > 0 ? this.script.join.shift() : null;
    if (step instanceof Error) throw step;
    this.roomId = this.script.roomId;
    if (typeof step === 'function') await step(this);
    this.isConnected = true;
    this.emit('connected', this.state);
    return this.state;
  }

  async disconnect() {
    this.calls.push('disconnect');
    if (!this.isConnected) return;
    this.isConnected = false;
    this.emit('disconnected', { code: 1000, reason: '' });
  }

  async fetchAvailableGifts() {
    this.calls.push('fetchAvailableGifts');
    if (this.script.gifts instanceof Error) throw this.script.gifts;
    return this.script.gifts;
  }

  // The socket closing under us, as the connector reports it.
  drop(code = 1006) {
    this.isConnected = false;
    this.emit('disconnected', { code, reason: 'connection lost' });
  }

  endStream() {
    this.emit('streamEnd', { action: 3 });
    this.drop(1000);
  }
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

export function virtualTime(start = 1718000000000) {
  let now = start;
  let timers = [];
  return {
    clock: () => now,
    schedule(ms, callback) {
      const timer = { at: now + ms, callback };
      timers.push(timer);
      return () => { timers = timers.filter((each) => each !== timer); };
    },
    pending: () => timers.map((timer) => timer.at - now),
    async settle() {
      for (let i = 0; i < 5; i += 1) await settle();
    },
    // Runs every timer due within ms, in order, letting promises settle after each.
    async advance(ms) {
      const end = now + ms;
      await this.settle();
      for (;;) {
        const due = timers.filter((timer) => timer.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        timers = timers.filter((timer) => timer !== due);
        now = due.at;
        due.callback();
        await this.settle();
      }
      now = end;
    },
  };
}
