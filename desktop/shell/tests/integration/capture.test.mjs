// Quick capture under a real window manager (openbox): the shortcut opens "capture" focused over
// another application's window; a successful capture hides it and gives the focus back to that
// window before "capture-result" reaches the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launchApp, waitFor } from './harness.mjs';
import { activePeerWindow, activeWindow, captureWindow, x } from './capture-peers.mjs';

const shortcut = 'Control+Alt+Super+KeyN';

async function openCapture(app) {
  await x(app, 'xdotool', 'key', 'ctrl+alt+super+n');
  const id = await waitFor(() => captureWindow(app), { what: 'the capture window' });
  await waitFor(async () => (await activeWindow(app)) === id, { what: 'the capture window to be active' });
  return id;
}

async function capturePage(app) {
  await app.window('capture');
  await app.exec('capture', `window.__seen = [];
    return window.__DOVRANE_SHELL__.listen('capture-result', 'capture',
      (p) => window.__seen.push(p));`);
}

test('a captured line goes to the planner and the focus goes back to the previous window', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  assert.deepEqual(await app.invoke('main', 'set_capture_shortcut', { shortcut }), { ok: true, value: null });
  const peer = await activePeerWindow(app, 'Peer Editor');
  t.after(() => peer.stop());

  await openCapture(app);
  await capturePage(app);
  await app.listen('main', 'capture-text');

  assert.deepEqual(await app.invoke('capture', 'capture_submit', { id: 'cap-1', text: '  buy milk  ' }),
    { ok: true, value: null });
  await waitFor(async () => (await app.received('main', 'capture-text')).length === 1, { what: 'capture-text' });
  assert.deepEqual(await app.received('main', 'capture-text'), [{ id: 'cap-1', text: '  buy milk  ' }]);

  assert.deepEqual(await app.invoke('main', 'capture_result', { id: 'cap-1', ok: true, reason: 'noList' }),
    { ok: true, value: null });
  await waitFor(async () => (await activeWindow(app)) === peer.id, { what: 'the peer window to be active again' });
  assert.equal(await captureWindow(app), null);
  // The planner page itself answers too: signed out, its inbox says "unavailable". Only the answer
  // this test gave as the planner hides the window.
  const seen = await app.exec('capture', 'return window.__seen');
  assert.deepEqual(seen.filter((r) => r.reason !== 'unavailable'), [{ id: 'cap-1', ok: true, reason: null }]);
  await waitFor(() => app.exec('capture', 'return document.visibilityState === "hidden"'), { what: 'a hidden page' });
});

test('a second press while capture shows keeps the first window; Esc gives the focus back', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  assert.deepEqual(await app.invoke('main', 'set_capture_shortcut', { shortcut }), { ok: true, value: null });
  const peer = await activePeerWindow(app, 'Peer Mail');
  t.after(() => peer.stop());
  const id = await openCapture(app);
  // Pressed again over the capture window itself: the peer stays remembered.
  await x(app, 'xdotool', 'key', 'ctrl+alt+super+n');
  await waitFor(async () => (await activeWindow(app)) === id, { what: 'the capture window to stay active' });
  assert.deepEqual(await app.invoke('capture', 'hide_quick_capture', { giveBack: true }), { ok: true, value: null });
  await waitFor(async () => (await activeWindow(app)) === peer.id, { what: 'the peer window to be active again' });
  assert.equal(await captureWindow(app), null);
});

test('a failed capture keeps the window open; refusals come back as texts', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  assert.deepEqual(await app.invoke('main', 'set_capture_shortcut', { shortcut }), { ok: true, value: null });
  const peer = await activePeerWindow(app, 'Peer Notes');
  t.after(() => peer.stop());
  const id = await openCapture(app);
  await capturePage(app);

  for (const [args, message] of [
    [{ id: 'cap-2', text: ' \t\n ' }, 'empty'],
    [{ id: 'cap.2', text: 'milk' }, 'empty'],
    [{ id: 'x'.repeat(65), text: 'milk' }, 'empty'],
  ]) {
    assert.deepEqual(await app.invoke('capture', 'capture_submit', args), { ok: false, message, isError: true });
  }
  assert.deepEqual(await app.invoke('main', 'capture_result', { id: 'bad id', ok: true, reason: null }),
    { ok: false, message: 'bad id', isError: true });
  assert.deepEqual(await app.invoke('main', 'hide_quick_capture', { giveBack: true }).then((r) => r.ok), false);

  await app.listen('main', 'capture-text');
  const long = 'é'.repeat(1499) + '😀';
  assert.deepEqual(await app.invoke('capture', 'capture_submit', { id: 'cap-3', text: long }), { ok: true, value: null });
  await waitFor(async () => (await app.received('main', 'capture-text')).length === 1, { what: 'capture-text' });
  assert.deepEqual(await app.received('main', 'capture-text'), [{ id: 'cap-3', text: 'é'.repeat(1000) }]);

  assert.deepEqual(await app.invoke('main', 'capture_result', { id: 'cap-3', ok: false, reason: 'NoList' }),
    { ok: true, value: null });
  // The planner page's own inbox may answer "unavailable" too; every answer reads the same.
  await waitFor(async () => (await app.exec('capture', 'return window.__seen')).length >= 1, { what: 'the reply' });
  for (const reply of await app.exec('capture', 'return window.__seen')) {
    assert.deepEqual(reply, { id: 'cap-3', ok: false, reason: 'unavailable' });
  }
  assert.equal(await captureWindow(app), id);
  assert.equal(await activeWindow(app), id);
});

test('the previous window closed meanwhile: nothing is activated and the capture still succeeds', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  assert.deepEqual(await app.invoke('main', 'set_capture_shortcut', { shortcut }), { ok: true, value: null });
  const peer = await activePeerWindow(app, 'Peer Gone');
  await openCapture(app);
  await capturePage(app);
  await peer.stop();
  assert.deepEqual(await app.invoke('main', 'capture_result', { id: 'cap-4', ok: true, reason: null }),
    { ok: true, value: null });
  await waitFor(async () => (await app.exec('capture', 'return window.__seen')).length === 1, { what: 'the reply' });
  assert.equal(await captureWindow(app), null);
  assert.deepEqual(await app.invoke('main', 'system_formats').then((r) => r.ok), true);
});

test('the first capture of a fresh start keeps a burst typed right after the shortcut', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  assert.deepEqual(await app.invoke('main', 'set_capture_shortcut', { shortcut }), { ok: true, value: null });
  const peer = await activePeerWindow(app, 'Peer Burst');
  t.after(() => peer.stop());
  await app.listen('main', 'capture-text');

  // Typed the moment the new window has the keyboard, while its page is still loading.
  const burst = 'Call Mina: the 3pm review, room #4!';
  await x(app, 'xdotool', 'key', 'ctrl+alt+super+n');
  await waitFor(async () => {
    const id = await captureWindow(app);
    return id !== null && (await activeWindow(app)) === id;
  }, { interval: 5, what: 'the capture window to be active' });
  await x(app, 'xdotool', 'type', '--delay', '10', burst);
  await x(app, 'xdotool', 'key', 'Return');

  await waitFor(async () => (await app.received('main', 'capture-text')).length >= 1, { what: 'capture-text' });
  const [sent] = await app.received('main', 'capture-text');
  assert.equal(sent.text, burst);
});
