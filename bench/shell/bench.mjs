// Shell benchmarks, each a ratio against a baseline measured side by side in this run:
//   start to the planner page's first paint vs a bare WebKitGTK window loading an empty page,
//   a command round trip from the page vs a bare echo handler,
//   memory (PSS of the process and its web processes) with all three windows vs the bare window.
import { readFileSync } from 'node:fs';

import { childrenOf, launchApp, sleep, waitFor } from '../../desktop/shell/tests/integration/harness.mjs';

const bare = process.env.BARE_BINARY;
const rounds = 5;
const calls = 300;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function pss(pid) {
  let kb = 0;
  const visit = (p) => {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch { /* gone */ }
    for (const c of childrenOf(p)) visit(c);
  };
  visit(pid);
  return kb;
}

// Wall-clock time of the page's first contentful paint, from the page's own clock. A page whose
// first screen has nothing contentful (the planner's busy screen) counts from the end of its load.
const firstPaint = `const e = performance.getEntriesByName('first-contentful-paint')[0];
  if (e) return performance.timeOrigin + e.startTime;
  const n = performance.getEntriesByType('navigation')[0];
  return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : null`;

async function startup(binary, plain) {
  binary ??= undefined;
  const app = await launchApp(binary ? { binary, plain } : {});
  try {
    const paint = await waitFor(() => (plain ? app.run(firstPaint) : app.exec('main', firstPaint)), { what: 'the first paint' });
    return { app, ms: paint - app.launchedAt };
  } catch (error) {
    await app.stop();
    throw error;
  }
}

const roundTrips = (call) => `return (async () => {
  for (let i = 0; i < 20; i++) await ${call};
  const t = performance.now();
  for (let i = 0; i < ${calls}; i++) await ${call};
  return (performance.now() - t) / ${calls};
})()`;

const shellStarts = [], bareStarts = [], shellTrips = [], bareTrips = [];
for (let i = 0; i < rounds; i++) {
  const b = await startup(bare, true);
  bareStarts.push(b.ms);
  await sleep(200);
  bareTrips.push(await b.app.run(roundTrips(`window.webkit.messageHandlers.echo.postMessage('x')`)));
  if (i === rounds - 1) b.pss = pss(b.app.pid);
  const bareMemory = b.pss;
  await b.app.stop();

  const s = await startup(undefined, false);
  shellStarts.push(s.ms);
  await sleep(200);
  shellTrips.push(await s.app.exec('main', roundTrips(`window.__DOVRANE_SHELL__.invoke('shell:unlisten', { event: 'b', id: 1 })`)));
  if (i === rounds - 1) {
    await s.app.invoke('main', 'toggle_floating_timer', { visible: true });
    await s.app.window('timer');
    await s.app.invoke('main', 'set_capture_shortcut', { shortcut: 'Control+Alt+Super+KeyN' });
    await s.app.xdotool('key', 'ctrl+alt+super+n');
    await s.app.window('capture');
    await sleep(2000);
    const shellMemory = pss(s.app.pid);
    console.log(`memory, three windows: ${(shellMemory / 1024).toFixed(0)} MB PSS; bare window ${(bareMemory / 1024).toFixed(0)} MB; ratio ${(shellMemory / bareMemory).toFixed(2)}`);
  }
  await s.app.stop();
}

const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
console.log(`start to first paint: shell ${median(shellStarts).toFixed(0)} ms, bare ${median(bareStarts).toFixed(0)} ms; ratio ${ratio(shellStarts, bareStarts)} (target at most 1.2)`);
console.log(`command round trip: shell ${median(shellTrips).toFixed(3)} ms, bare echo ${median(bareTrips).toFixed(3)} ms; ratio ${ratio(shellTrips, bareTrips)} (target at most 1.3)`);
