// The menu-bar item as a tray host sees it: a StatusNotifierItem on the session bus with its
// dbusmenu, clicked through the menu protocol.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { closeByKeys, launchApp, waitFor } from './harness.mjs';
import * as peers from './work-peers.mjs';

let bus;
let display;

before(async () => {
  bus = await peers.privateBus();
  display = await peers.privateDisplay({ bus });
});

after(() => {
  peers.stop(display?.wm);
  peers.stop(display?.child);
  peers.stop(bus?.child);
});

function start(extra = {}) {
  const { env } = peers.freshHome();
  return peers.spawnApp({ env: { ...display.env, ...env, ...extra } });
}

const defaultMenu = [
  { label: '계획 열기', type: 'standard', toggle: null, state: null },
  { label: '떠 있는 타이머 보이기', type: 'standard', toggle: 'checkmark', state: 0 },
  { label: '빠른 입력', type: 'standard', toggle: null, state: null },
  { label: '설정', type: 'standard', toggle: null, state: null },
  { label: null, type: 'separator', toggle: null, state: null },
  { label: 'Dovrane 끝내기', type: 'standard', toggle: null, state: null },
];

test('the item is on the bus with its icon, tooltip and menu', async (t) => {
  const app = start();
  t.after(app.stop);
  const item = await peers.trayItem(bus, app.pid);
  assert.equal(await item.property('Id'), 'dovrane');
  assert.equal(await item.property('Status'), 'Active');
  assert.equal(await item.property('Title'), 'Dovrane');
  assert.equal(await item.property('XAyatanaLabel'), '');

  // The icon is handed over as a 40 x 36 RGBA PNG.
  const icon = join(await item.property('IconThemePath'), `${await item.property('IconName')}.png`);
  const png = readFileSync(icon);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.equal(png.readUInt32BE(16), 40);
  assert.equal(png.readUInt32BE(20), 36);
  assert.equal(png[25], 6, 'colour type RGBA');

  // The planner relabels the menu once it starts, so only the shape is fixed here (the default
  // labels are checked in the unit tests).
  const menu = (await item.menu()).map(({ id, label, ...rest }) => ({ ...rest, label: typeof label }));
  assert.deepEqual(menu, defaultMenu.map(({ label, ...rest }) => ({ ...rest, label: typeof label })));
});

test('quit exits with status 0', async (t) => {
  const app = start();
  t.after(app.stop);
  const item = await peers.trayItem(bus, app.pid);
  await item.click(5);
  const { code } = await app.exited;
  assert.equal(code, 0);
});

test('the timer entry shows the floating timer and carries its check mark', async (t) => {
  const app = start();
  t.after(app.stop);
  const item = await peers.trayItem(bus, app.pid);
  await item.click(1);
  await peers.waitFor(() => peers.windowNamed(display, 'Dovrane Timer'), 'the floating timer to show');
  await peers.waitFor(async () => (await item.menu())[1].state === 1, 'the check mark');

  await item.click(1);
  await peers.waitFor(async () => !(await peers.windowNamed(display, 'Dovrane Timer')), 'the floating timer to hide');
  await peers.waitFor(async () => (await item.menu())[1].state === 0, 'the check mark to clear');

  // Closing the timer from its own window (the window manager's close) hides it and clears the mark.
  await item.click(1);
  const timer = await peers.waitFor(() => peers.windowNamed(display, 'Dovrane Timer'), 'the floating timer again');
  await peers.waitFor(async () => (await item.menu())[1].state === 1, 'the check mark again');
  await closeByKeys((...args) => peers.x(display, 'xdotool', ...args), timer, async () => !(await peers.windowNamed(display, 'Dovrane Timer')), 'the closed timer to hide');
  await peers.waitFor(async () => (await item.menu())[1].state === 0, 'the check mark to clear on close');
});

// ---- driven from the planner page ----

test('set_tray shows the clipped title; the trace line says what the bar shows', async (t) => {
  const app = await launchApp({ env: { DOVRANE_TRAY_LOG: '1' } });
  t.after(() => app.stop());
  const item = await peers.trayItem({ address: app.bus.address }, app.pid);

  assert.deepEqual(await app.invoke('main', 'set_tray', { title: '  Write   the\nreport  ', tooltip: '' }), { ok: true, value: null });
  assert.equal(await item.property('XAyatanaLabel'), 'Write the report');
  assert.equal(await item.property('Title'), 'Dovrane');
  await waitFor(() => app.log().includes('dovrane tray title: sent "Write the report", menu bar shows Some("Write the report")\n'),
    { what: 'the trace line' });

  const long = 'x'.repeat(61);
  assert.equal((await app.invoke('main', 'set_tray', { title: long, tooltip: `  ${'t'.repeat(70)} ` })).ok, true);
  assert.equal(await item.property('XAyatanaLabel'), `${'x'.repeat(59)}…`);
  assert.equal(await item.property('Title'), `${'t'.repeat(59)}…`);

  assert.equal((await app.invoke('main', 'set_tray', { title: '   ', tooltip: 'Focus' })).ok, true);
  assert.equal(await item.property('XAyatanaLabel'), '');
  assert.equal(await item.property('Title'), 'Focus');

  const bad = await app.invoke('main', 'set_tray', { title: 5, tooltip: '' });
  assert.equal(bad.ok, false);
  assert.match(bad.message, /`title`/);
});

test('set_tray_menu relabels the menu; other shapes change nothing', async (t) => {
  const app = await launchApp();
  t.after(() => app.stop());
  const item = await peers.trayItem({ address: app.bus.address }, app.pid);
  const labels = async () => (await item.menu()).map((e) => e.label);

  // The planner page labels the menu in its own language at start; wait for that before comparing.
  await waitFor(async () => (await labels())[0] === 'Open Planner', { what: "the planner's own labels" });
  const before = await labels();
  for (const wrong of [
    { open: 'O', timer: 'T', capture: 'C', settings: 'S', quit: 'Q', help: 'H' },
    { open: 'O', timer: 'T', capture: 'C', settings: 'S' },
    ['O', 'T', 'C', 'S'],
  ]) {
    const answer = await app.invoke('main', 'set_tray_menu', { labels: wrong });
    assert.equal(answer.ok, false, JSON.stringify(wrong));
    assert.match(answer.message, /`labels`/);
  }
  assert.deepEqual(await labels(), before);

  assert.deepEqual(await app.invoke('main', 'set_tray_menu', {
    labels: { open: 'Open planner', timer: 'Show floating timer', capture: 'Quick add', settings: 'Settings', quit: 'Quit Dovrane' },
  }), { ok: true, value: null });
  await waitFor(async () => (await labels())[0] === 'Open planner', { what: 'the new labels' });
  assert.deepEqual(await labels(), ['Open planner', 'Show floating timer', 'Quick add', 'Settings', null, 'Quit Dovrane']);

  assert.equal((await app.invoke('main', 'set_tray_menu', { labels: ['1', '2', '3', '4', '5'] })).ok, true);
  await waitFor(async () => (await labels())[5] === '5', { what: 'the array labels' });
});

test('menu choices act first, then reach the planner', async (t) => {
  const app = await launchApp();
  t.after(() => app.stop());
  const item = await peers.trayItem({ address: app.bus.address }, app.pid);
  await app.listen('main', 'tray-menu');
  await app.listen('main', 'timer-visible');

  await item.click(3);
  await waitFor(async () => (await app.received('main', 'tray-menu')).length === 1, { what: 'settings' });
  await item.click(1);
  await waitFor(async () => (await app.received('main', 'tray-menu')).length === 2, { what: 'timer' });
  assert.deepEqual(await app.received('main', 'timer-visible'), [true]);
  await item.click(0);
  await waitFor(async () => (await app.received('main', 'tray-menu')).length === 3, { what: 'open' });
  assert.deepEqual(await app.received('main', 'tray-menu'), ['settings', 'timer', 'open']);
  assert.equal((await item.menu())[1].state, 1);
});
