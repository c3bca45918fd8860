// The floating timer under a real window manager (openbox): where it opens, keep-above and all
// desktops, its remembered place across launches; its presses; and the once-a-second work tick.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { closeByKeys, launchApp, waitFor } from './harness.mjs';
import * as peers from './work-peers.mjs';

const title = 'Dovrane Timer';

// A configuration folder that outlives one launch (the harness gives each launch a new home).
function configHome() {
  return mkdtempSync(join(tmpdir(), 'dovrane-timer-config-'));
}

// The app's own folder (its identifier) inside XDG_CONFIG_HOME holds "timer-window.txt".
const identifier = JSON.parse(readFileSync(join(import.meta.dirname, '../../app.json'), 'utf8')).identifier;
const cornerFile = (config) => join(config, identifier, 'timer-window.txt');

function storedCorner(config) {
  return existsSync(cornerFile(config)) ? readFileSync(cornerFile(config), 'utf8') : null;
}

async function geometry(app, id) {
  const out = await peers.x({ env: app.env }, 'xdotool', 'getwindowgeometry', id);
  const [, x, y] = out.match(/Position: (-?\d+),(-?\d+)/);
  return { x: Number(x), y: Number(y) };
}

async function workArea(app) {
  const out = await peers.x({ env: app.env }, 'xprop', '-root', '_NET_WORKAREA');
  const [x, y, width, height] = out.split('=')[1].split(',').map((v) => Number(v.trim()));
  return { x, y, width, height };
}

async function showTimer(app) {
  assert.deepEqual(await app.invoke('main', 'toggle_floating_timer', { visible: true }), { ok: true, value: null });
  return waitFor(() => peers.windowNamed({ env: app.env }, title), { what: 'the floating timer' });
}

test('the timer opens at the top-right of the work area, above other windows and on every desktop', async (t) => {
  const config = configHome();
  const app = await launchApp({ wm: true, env: { XDG_CONFIG_HOME: config } });
  t.after(() => app.stop());
  await app.listen('main', 'timer-visible');
  const id = await showTimer(app);
  const area = await workArea(app);
  await waitFor(async () => {
    const at = await geometry(app, id);
    return at.x === area.x + area.width - 260 - 16 && at.y === area.y + 16;
  }, { what: 'the default place' });
  const state = await peers.x({ env: app.env }, 'xprop', '-id', id, '_NET_WM_STATE');
  assert.match(state, /_NET_WM_STATE_ABOVE/);
  // On every desktop: openbox says so with the desktop number 0xFFFFFFFF.
  await waitFor(async () => (await peers.x({ env: app.env }, 'xprop', '-id', id, '_NET_WM_DESKTOP')).endsWith('= 4294967295'),
    { what: 'all desktops' });
  assert.deepEqual(await app.received('main', 'timer-visible'), [true]);

  assert.deepEqual(await app.invoke('main', 'toggle_floating_timer', { visible: false }), { ok: true, value: null });
  await waitFor(async () => !(await peers.windowNamed({ env: app.env }, title)), { what: 'the timer to hide' });
  assert.deepEqual(await app.received('main', 'timer-visible'), [true, false]);
  assert.equal(storedCorner(config), null, 'showing alone keeps no place');
});

test('a moved timer is remembered and opens there at the next launch', async (t) => {
  const config = configHome();
  {
    const app = await launchApp({ wm: true, env: { XDG_CONFIG_HOME: config } });
    t.after(() => app.stop());
    const id = await showTimer(app);
    await peers.x({ env: app.env }, 'xdotool', 'windowmove', id, '300', '200');
    await waitFor(() => storedCorner(config) === '300 200', { what: 'the stored corner' });
    await app.stop();
  }
  const again = await launchApp({ wm: true, env: { XDG_CONFIG_HOME: config } });
  t.after(() => again.stop());
  const id = await showTimer(again);
  await waitFor(async () => {
    const at = await geometry(again, id);
    return at.x === 300 && at.y === 200;
  }, { what: 'the remembered place' });
});

test('a corrupt or off-screen corner gives the default place', async (t) => {
  for (const text of ['300', '300 abc', '5000 5000', '1 2 3']) {
    const config = configHome();
    mkdirSync(join(config, identifier), { recursive: true });
    writeFileSync(cornerFile(config), text);
    const app = await launchApp({ wm: true, env: { XDG_CONFIG_HOME: config } });
    t.after(() => app.stop());
    const id = await showTimer(app);
    const area = await workArea(app);
    await waitFor(async () => {
      const at = await geometry(app, id);
      return at.x === area.x + area.width - 276 && at.y === area.y + 16;
    }, { what: `the default place for ${JSON.stringify(text)}` });
    await app.stop();
  }
});

test('presses from the timer window reach the planner; others are refused', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  await app.listen('main', 'timer-action');
  await showTimer(app);
  const press = { action: 'pauseResume', taskID: 'A1B2', day: '2026-03-01' };
  assert.deepEqual(await app.invoke('timer', 'timer_action', { press }), { ok: true, value: null });
  const bad = await app.invoke('timer', 'timer_action', { press: { action: 'start', taskID: 'A\u0001', day: '2026-03-01' } });
  assert.deepEqual([bad.ok, bad.message], [false, 'not a timer press']);
  assert.equal((await app.invoke('main', 'timer_action', { press })).ok, false);
  await waitFor(async () => (await app.received('main', 'timer-action')).length === 1, { what: 'the press' });
  assert.deepEqual(await app.received('main', 'timer-action'), [press]);
});

test('the planner gets a work tick once a second, also while hidden', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  await app.exec('main', `window.__ticks = [];
    return window.__DOVRANE_SHELL__.listen('work-tick', null, (p) => window.__ticks.push([Date.now(), p]));`);
  // Close the planner: it only hides.
  const main = await waitFor(async () => {
    const ids = await peers.x({ env: app.env }, 'xdotool', 'search', '--onlyvisible', '--pid', String(app.pid)).catch(() => '');
    for (const id of ids.split('\n').filter(Boolean)) {
      const name = await peers.x({ env: app.env }, 'xdotool', 'getwindowname', id).catch(() => '');
      if (name !== title && name) return id;
    }
    return null;
  }, { what: 'the planner window' });
  await closeByKeys((...args) => peers.x({ env: app.env }, 'xdotool', ...args), main, async () => {
    const ids = await peers.x({ env: app.env }, 'xdotool', 'search', '--onlyvisible', '--pid', String(app.pid)).catch(() => '');
    return !ids.split('\n').includes(main);
  }, 'the planner to hide');
  assert.equal(await app.exec('main', 'return document.visibilityState'), 'hidden');

  const start = (await app.exec('main', 'return window.__ticks.length'));
  await new Promise((r) => setTimeout(r, 5_500));
  const ticks = (await app.exec('main', 'return window.__ticks')).slice(start);
  assert.ok(ticks.length >= 4 && ticks.length <= 7, `ticks: ${ticks.length}`);
  assert.ok(ticks.every(([, payload]) => payload === null));
  const gaps = ticks.slice(1).map(([at], i) => at - ticks[i][0]);
  const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
  assert.ok(mean > 800 && mean < 1200, `gaps: ${gaps.join(', ')}`);
});
