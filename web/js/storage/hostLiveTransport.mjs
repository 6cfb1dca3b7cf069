// The live agent as the host offers it: three commands, one event carrying each agent line and
// one telling that the agent process ended by itself.

export const LIVE_EVENT = 'live:event';
export const AGENT_EXIT_EVENT = 'agent:exited';

function describeAdapter(ipc) {
  if (ipc === undefined || ipc === null) return String(ipc);
  return `objeto com chaves [${Object.keys(ipc).join(', ')}]`;
}

export function createHostLiveTransport(ipc) {
  if (typeof ipc?.invoke !== 'function' || typeof ipc?.listen !== 'function') {
    throw new Error(`ipc esperado com invoke() e listen(); recebido ${describeAdapter(ipc)}`);
  }
  return {
    start: () => ipc.invoke('live_agent_start'),
    send: (line) => ipc.invoke('live_agent_send', { command: line }),
    stop: () => ipc.invoke('live_agent_stop'),
    onEvent: (callback) => ipc.listen(LIVE_EVENT, (event) => callback(event?.payload ?? '')),
    onExit: (callback) => ipc.listen(AGENT_EXIT_EVENT, (event) => callback(event?.payload ?? {})),
  };
}
