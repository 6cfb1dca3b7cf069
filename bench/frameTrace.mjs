// Frame and task thread times of a page, read from a Chromium trace (shared by the stage benchmarks).

// Thread (CPU) time of the page's animation frames and tasks, from a Chromium trace: on a busy
// shared machine wall time also counts the moments the renderer was not running at all.
export async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['devtools.timeline', 'toplevel'] },
    transferMode: 'ReturnAsStream',
  });
  return async function stopTrace() {
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    const { stream } = await complete;
    let text = '';
    for (;;) {
      const chunk = await cdp.send('IO.read', { handle: stream, size: 1 << 20 });
      text += chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString() : chunk.data;
      if (chunk.eof) break;
    }
    await cdp.send('IO.close', { handle: stream });
    const parsed = JSON.parse(text);
    return Array.isArray(parsed) ? parsed : parsed.traceEvents;
  };
}

function rendererMainThread(events) {
  const named = events.find(
    (e) =>
      e.name === 'thread_name' &&
      e.args?.name === 'CrRendererMain' &&
      events.some((f) => f.pid === e.pid && f.name === 'FireAnimationFrame'),
  );
  return named ? { pid: named.pid, tid: named.tid } : null;
}

export function threadTimes(events) {
  const main = rendererMainThread(events);
  const onMain = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X');
  const ms = (e) => (e.tdur ?? e.dur ?? 0) / 1000;
  return {
    frames: onMain.filter((e) => e.name === 'FireAnimationFrame').map(ms),
    tasks: onMain.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask').map(ms),
  };
}

export function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

export const TARGET_P99_MS = 4;
export const LONG_TASK_MS = 50;
const FRAME_BUDGET_MS = 1000 / 60;

export const frameFigures = (sorted) =>
  `p50 ${percentile(sorted, 50).toFixed(3)} ms, p99 ${percentile(sorted, 99).toFixed(3)} ms, max ${sorted.at(-1).toFixed(3)} ms`;

// Prints the frame target, the long tasks and the verdict; sets the exit code from them.
export function reportFrameTargets({ frameCpu, cpuTasks, wallLongTasks, errors }) {
  const p99 = percentile(frameCpu, 99);
  const longCpuTasks = cpuTasks.filter((t) => t > LONG_TASK_MS);
  console.log(
    `p99 thread time against the ${TARGET_P99_MS} ms target: ${(p99 / TARGET_P99_MS).toFixed(2)}; against a 60 Hz frame: ${(p99 / FRAME_BUDGET_MS).toFixed(3)}`,
  );
  console.log(
    `tasks over ${LONG_TASK_MS} ms of thread time: ${longCpuTasks.length} (longest ${Math.max(0, ...cpuTasks).toFixed(1)} ms); over ${LONG_TASK_MS} ms of wall time: ${wallLongTasks.length} (longest ${Math.max(0, ...wallLongTasks).toFixed(0)} ms)`,
  );
  const ok = frameCpu.length > 0 && p99 <= TARGET_P99_MS && longCpuTasks.length === 0 && errors.length === 0;
  if (errors.length) console.log(`page errors: ${errors.join(' | ')}`);
  console.log(ok ? 'within target' : 'OUTSIDE TARGET');
  process.exitCode = ok ? 0 : 1;
}
