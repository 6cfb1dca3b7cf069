import { report } from './report.mjs';

const host = window.__VOXA_HOST__;

for (const event of ['config:changed', 'test:ping']) {
  await host.listen(event, (e) => {
    report('received', { event: e.event, payload: e.payload });
    host.emit('test:panel-got', event);
  });
}
await host.listen('test:close-later', () => {
  setTimeout(async () => {
    const states = {
      main: await host.invoke('test_window_state', { label: 'main' }),
      panel: await host.invoke('test_window_state', { label: 'panel' }),
    };
    await report('after-main-closed', { main: states.main.exists, panel: states.panel.exists });
    await host.invoke('test_close_window', { label: 'panel' });
  }, 1000);
});
// Ready only once every listener is in place: events sent before a listener exists are not replayed.
await host.listen('test:main-ready', () => host.emit('test:panel-ready', null));
await host.emit('test:panel-ready', null);
