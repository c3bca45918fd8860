// Notifications through a real notification server (dunst) on the app's session bus: buttons of
// the overwork question, answers and taps back to the planner, and the clean-up to nine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { launchApp, waitFor } from './harness.mjs';
import * as peers from './work-peers.mjs';

let bus;
let app;
let server;

before(async () => {
  // A bus without service activation, so only our server can answer.
  bus = await peers.privateBus();
  app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  server = await peers.notificationServer(bus, { display: app.screen.display });
  await app.listen('main', 'notification-action');
});

after(async () => {
  server?.stop();
  await app?.stop();
  peers.stop(bus?.child);
});

const show = (id, title, answers) =>
  app.invoke('main', 'show_notification', { id, title, body: `${title} body`, answers });

async function actions() {
  return app.received('main', 'notification-action');
}

async function clean() {
  await server.closeAll();
  await waitFor(async () => (await server.count('displayed')) + (await server.count('waiting')) === 0, { what: 'no notification' });
}

test('the overwork question carries the three answers and brings the chosen one back', async () => {
  await clean();
  const before = (await actions()).length;
  assert.deepEqual(await show(7, 'Overwork', true), { ok: true, value: null });
  await waitFor(async () => (await server.count('displayed')) === 1, { what: 'the notification' });
  const offered = await server.answer('pause');
  // Titles are the Korean defaults until the planner sends its own (checked below and in the unit tests).
  for (const id of ['continue', 'done', 'pause'])
    assert.ok(offered.some((l) => /^#\S.* \(Overwork\) \[\d+,/.test(l) && l.endsWith(`,${id}]`)), offered.join('\n'));
  await waitFor(async () => (await actions()).length === before + 1, { what: 'the answer' });
  assert.deepEqual((await actions()).at(-1), { id: 7, action: 'pause' });
});

test('a click on a notification is a tap with its id', async () => {
  await clean();
  const before = (await actions()).length;
  assert.equal((await show(-12, 'Task ends', false)).ok, true);
  await waitFor(async () => (await server.count('displayed')) === 1, { what: 'the notification' });
  await server.click();
  await waitFor(async () => (await actions()).length === before + 1, { what: 'the tap' });
  assert.deepEqual((await actions()).at(-1), { id: -12, action: 'tap' });
});

test('without answers there are no buttons, and new answer titles replace the old', async () => {
  await clean();
  assert.equal((await show(8, 'Plain', false)).ok, true);
  await waitFor(async () => (await server.count('displayed')) === 1, { what: 'the notification' });
  const plain = await server.answer('none');
  assert.ok(!plain.some((l) => /,(continue|done|pause)\]$/.test(l)), plain.join('\n'));

  const bad = await app.invoke('main', 'set_notification_answers', { labels: { continue: 'A', done: 'B', pause: 'C', stop: 'D' } });
  assert.equal(bad.ok, false);
  assert.deepEqual(await app.invoke('main', 'set_notification_answers', { labels: { continue: 'Go on', done: 'Finished', pause: 'Hold' } }),
    { ok: true, value: null });
  await clean();
  assert.equal((await show(9, 'Overwork again', true)).ok, true);
  await waitFor(async () => (await server.count('displayed')) === 1, { what: 'the notification' });
  const offered = await server.answer('done');
  assert.ok(offered.some((l) => l.includes('Hold') && l.endsWith(',pause]')), offered.join('\n'));
  assert.ok(!offered.some((l) => l.includes('잠시 멈춤')), offered.join('\n'));
  await waitFor(async () => (await actions()).at(-1)?.id === 9, { what: 'the answer' });
  assert.deepEqual((await actions()).at(-1), { id: 9, action: 'done' });
});

test('each new notification leaves at most nine older ones: the oldest are closed first', async () => {
  await clean();
  for (let i = 1; i <= 10; i += 1) assert.equal((await show(100 + i, `alert ${i}`, false)).ok, true);
  await waitFor(async () => (await server.count('displayed')) === 10, { what: 'ten notifications' });
  for (let i = 11; i <= 13; i += 1) assert.equal((await show(100 + i, `alert ${i}`, false)).ok, true);
  await waitFor(async () => (await server.history()).filter((title) => /^alert \d+$/.test(title)).length === 3,
    { what: 'three closed' });
  assert.equal(await server.count('displayed'), 10);
  const closed = (await server.history()).filter((title) => /^alert \d+$/.test(title));
  assert.deepEqual(closed.sort(), ['alert 1', 'alert 2', 'alert 3']);
});

test('ids outside 32 bits are refused before anything is shown', async () => {
  await clean();
  for (const id of [2147483648, -2147483649, 1.5]) {
    const answer = await show(id, 'Out of range', false);
    assert.equal(answer.ok, false);
    assert.match(answer.message, /`id`/);
  }
  assert.equal(await server.count('displayed'), 0);
});

test('without a notification server the error text comes back and the shell keeps running', async (t) => {
  const bus = await peers.privateBus();
  const lonely = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  t.after(async () => {
    await lonely.stop();
    peers.stop(bus.child);
  });
  const answer = await lonely.invoke('main', 'show_notification', { id: 1, title: 't', body: 'b', answers: true });
  assert.equal(answer.ok, false);
  assert.match(answer.message, /ServiceUnknown/);
  assert.equal((await lonely.invoke('main', 'system_formats', {})).ok, true);
});
