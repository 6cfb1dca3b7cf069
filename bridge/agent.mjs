#!/usr/bin/env node
// The live agent program: reads command lines on standard input and writes protocol lines
// on standard output, nothing else. Whatever the connector or the runtime prints, and any
// failure nobody caught, is turned into a log or error event on the way out.
//
// Environment: SIGN_API_KEY, the signing service key handed to the connector (never
// written anywhere); VOXA_AGENT_SOURCE, "replay:<file>" or "storm:<gifts per second>" for
// a simulated live without network.
import { createInterface } from 'node:readline';
import { createLiveAgent } from './liveAgent.mjs';
import { SourceError } from './connectorErrors.mjs';
import { ReplayConnection, StormConnection, parseSourceSetting } from './simulatedSource.mjs';

const writeLine = (
  (write) => (line) =>
    write(`${line}\n`)
)(process.stdout.write.bind(process.stdout));

// Every later write to either stream, the console's included, becomes a log event.
function captureStray(stream, toLog) {
  stream.write = (chunk, encoding, callback) => {
    const text = Buffer.isBuffer(chunk) ? chunk.toString('utf8') : String(chunk);
    if (text.trim() !== '') toLog(text);
    const done = typeof encoding === 'function' ? encoding : callback;
    if (typeof done === 'function') queueMicrotask(done);
    return true;
  };
}

function connectionFactory(setting, signApiKey, log) {
  if (setting.kind === 'invalid') {
    return () => {
      throw new SourceError(setting.message);
    };
  }
  if (setting.kind === 'replay') return (account) => new ReplayConnection(account, { file: setting.file, onSkip: log });
  if (setting.kind === 'storm') return (account) => new StormConnection(account, { rate: setting.rate });
  // Loaded only here, so the simulated sources run without the connector installed.
  /** @type {typeof import('tiktok-live-connector') | null} */
  let connector = null;
  return async (account) => {
    connector ??= await import('tiktok-live-connector');
    return new connector.TikTokLiveConnection(account, { signApiKey: signApiKey || undefined, processInitialData: true });
  };
}

function main() {
  const signApiKey = process.env.SIGN_API_KEY ?? '';
  /** @type {ReturnType<typeof createLiveAgent> | null} */
  let agent = null;
  const log = (message) => agent?.log(message);
  const live = createLiveAgent({
    write: writeLine,
    createConnection: connectionFactory(parseSourceSetting(process.env.VOXA_AGENT_SOURCE), signApiKey, log),
    secrets: [signApiKey],
    signKeyMissing: signApiKey === '',
  });
  agent = live;

  captureStray(process.stdout, log);
  captureStray(process.stderr, log);
  process.on('uncaughtException', (error) => live.internalFailure(error));
  process.on('unhandledRejection', (reason) =>
    live.log(`falha não tratada no agente: ${reason instanceof Error ? reason.message : String(reason)}`),
  );
  // The host closed our output: nobody is listening any more.
  process.stdout.on('error', () => process.exit(0));

  const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
  input.on('line', (line) => live.handleLine(line));
  // End of input: the host stopped us; close the live cleanly and leave.
  input.on('close', () => {
    live.shutdown();
    setTimeout(() => process.exit(0), 200).unref();
  });
}

main();
