// The menu-bar item as a tray host sees it: a StatusNotifierItem on the session bus with its
// dbusmenu, clicked through the menu protocol.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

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

  const menu = (await item.menu()).map(({ id, ...rest }) => rest);
  assert.deepEqual(menu, defaultMenu);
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
});
