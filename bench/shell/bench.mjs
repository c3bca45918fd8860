// Shell benchmarks, each against a baseline measured side by side in this run:
//   start to the planner page's first paint vs a bare WebKitGTK window loading an empty page,
//   a command round trip from the page vs a bare echo handler (and its spread over the rounds),
//   both programs running side by side and measured in turns, so a change in the machine's
//   state between rounds falls on both,
//   memory (PSS of the process and its web processes) with all three windows vs the bare window,
//   the first quick capture of a fresh start: shortcut press to the field focused, and a burst of
//   keys typed 10 ms after the press arriving whole.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';

import { childrenOf, launchApp, sleep, waitFor } from '../../desktop/shell/tests/integration/harness.mjs';
import { figure } from '../figure.mjs';

const bare = process.env.BARE_BINARY;
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? 5));
// Round trips are cheap, and a turn of them is short enough for the VM's noise to move it: more turns.
const turns = Math.max(15, rounds);
const calls = 500;
const shortcut = 'Control+Alt+Super+KeyN';
const burst = 'Buy oat milk, call Mina at 3pm #home';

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

const xdotool = (app, ...args) => new Promise((done, fail) => {
  execFile('xdotool', args, { env: app.env, timeout: 30_000 }, (error) => (error ? fail(error) : done()));
});

const fieldFocusedAt = `const f = document.querySelector('.qc-field');
  return f !== null && document.activeElement === f ? performance.timeOrigin + performance.now() : null`;

// One fresh start: the shortcut, then the burst 10 ms after it in the same xdotool run.
async function firstCapture() {
  const app = await launchApp({ wm: true });
  try {
    const set = await app.invoke('main', 'set_capture_shortcut', { shortcut });
    if (!set.ok) throw new Error(`the shortcut was refused: ${set.message}`);
    await sleep(1000);
    const pressedAt = Date.now();
    const typing = xdotool(app, 'key', 'ctrl+alt+super+n', 'sleep', '0.01', 'type', '--delay', '10', burst);
    await app.window('capture', { timeout: 30_000 });
    const focused = await waitFor(() => app.exec('capture', fieldFocusedAt), { interval: 2, what: 'the field focused' });
    await typing;
    let text = '';
    try {
      await waitFor(async () => (text = await app.exec('capture', `return document.querySelector('.qc-field').value`)) === burst,
        { timeout: 5_000, what: 'the burst' });
    } catch { /* judged below */ }
    return { focusMs: focused - pressedAt, whole: text === burst ? 1 : 0 };
  } finally {
    await app.stop();
  }
}

const shellStarts = [], bareStarts = [], shellTrips = [], bareTrips = [], shellMemory = [], bareMemory = [];
const focus = [], whole = [];
for (let i = 0; i < rounds; i++) {
  const b = await startup(bare, true);
  bareStarts.push(b.ms);
  await sleep(1200);
  bareMemory.push(pss(b.app.pid));
  await b.app.stop();

  const s = await startup(undefined, false);
  shellStarts.push(s.ms);
  await s.app.invoke('main', 'toggle_floating_timer', { visible: true });
  await s.app.window('timer');
  await s.app.invoke('main', 'set_capture_shortcut', { shortcut });
  await s.app.xdotool('key', 'ctrl+alt+super+n');
  await s.app.window('capture');
  await sleep(2000);
  shellMemory.push(pss(s.app.pid));
  await s.app.stop();

  const c = await firstCapture();
  focus.push(c.focusMs);
  whole.push(c.whole);
}

const bareTrip = () => bareApp.run(roundTrips(`window.webkit.messageHandlers.echo.postMessage('x')`));
const shellTrip = () => shellApp.exec('main', roundTrips(`window.__DOVRANE_SHELL__.invoke('shell:unlisten', { event: 'b', id: 1 })`));
const bareApp = (await startup(bare, true)).app;
const shellApp = (await startup(undefined, false)).app;
try {
  await sleep(1000);
  for (let i = 0; i < turns; i++) {
    // Alternating which goes first cancels what the first of a pair pays for the other.
    if (i % 2 === 0) {
      bareTrips.push(await bareTrip());
      shellTrips.push(await shellTrip());
    } else {
      shellTrips.push(await shellTrip());
      bareTrips.push(await bareTrip());
    }
  }
} finally {
  await bareApp.stop();
  await shellApp.stop();
}

const spread = (xs) => (Math.max(...xs) - Math.min(...xs)) / Math.min(...xs);
let ok = true;
ok = figure({ name: 'start to first paint', values: shellStarts, unit: 'ms', baselineName: 'bare WebKitGTK window',
  baselines: bareStarts, target: 1.2 }) && ok;
ok = figure({ name: 'memory of three windows', values: shellMemory.map((k) => k / 1024), unit: 'MB',
  baselineName: 'one bare window', baselines: bareMemory.map((k) => k / 1024), target: 1.5, note: 'PSS of every process' }) && ok;
const tripRatios = shellTrips.map((t, k) => t / bareTrips[k]);
ok = figure({ name: 'command round trip', values: shellTrips, unit: 'ms', baselineName: 'bare echo', baselines: bareTrips,
  target: 1.3, note: `round ratios ${tripRatios.map((r) => r.toFixed(2)).join(' ')}, spread ${(spread(tripRatios) * 100).toFixed(0)}%` }) && ok;
ok = figure({ name: 'first quick capture, shortcut to field focused', values: focus, unit: 'ms', target: 100 }) && ok;
ok = figure({ name: 'first quick capture, burst 10 ms after the press arriving whole', values: whole.map((w) => 1 - w),
  unit: 'lost', target: 0, note: `${whole.filter(Boolean).length} of ${rounds} rounds whole` }) && ok;
process.exitCode = ok ? 0 : 1;
