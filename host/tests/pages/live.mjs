// Drives the live agent through the bridge and reports every live:event it receives.
//   stop: the development agent on the replay source; connect, collect the states and
//         gifts, then stop it.
//   quit: the stand-in agent beside the executable; one echoed line, then the windows
//         close with the agent still running.
// The driver answers the "agent-running" report by writing sinal.txt into the asset folder.
import { attempt, report, waitFor } from './report.mjs';

const host = window.__VOXA_HOST__;
const GIFTS = 6;

const lines = [];
await host.listen('live:event', (e) => lines.push(e.payload));

const typeOf = (line) => {
  try {
    return JSON.parse(line).type;
  } catch {
    return null;
  }
};

async function signalled(root) {
  const response = await fetch(host.convertFileSrc(root + '/sinal.txt')).catch(() => null);
  return response !== null && response.ok;
}

async function waitForSignal(root) {
  while (!(await signalled(root))) await new Promise((resolve) => setTimeout(resolve, 50));
}

async function replayRoad() {
  report('connect', await attempt('live_agent_send', { command: '  {"type":"connect","account":"conta.teste"}\n' }));
  await waitFor(() => lines.filter((line) => typeOf(line) === 'gift').length >= GIFTS, 30000);
}

async function echoRoad() {
  report('send', await attempt('live_agent_send', { command: 'olá' }));
  await waitFor(() => lines.includes('got [olá]'));
}

async function main() {
  const scenario = await host.invoke('test_env', { name: 'VOXA_TEST_SCENARIO' });
  const root = await host.invoke('asset_root');
  report('start', await attempt('live_agent_start'));
  report('start:again', await attempt('live_agent_start'));
  await (scenario === 'stop' ? replayRoad() : echoRoad());
  report('lines', lines.slice());
  report('agent-running', true);
  await waitForSignal(root);
  if (scenario === 'stop') {
    report('stop', await attempt('live_agent_stop'));
    report('stop:again', await attempt('live_agent_stop'));
    report('send:after-stop', await attempt('live_agent_send', { command: '{"type":"ping"}' }));
  }
  report('done', true);
  await host.invoke('test_close_window', { label: 'panel' });
  await host.invoke('test_close_window', { label: 'main' });
}

main().catch((error) => report('error', String((error && error.stack) || error)));
