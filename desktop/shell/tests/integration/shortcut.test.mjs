// The global shortcut on a real X server: a grab on the root window fires on xdotool key presses,
// whatever the lock keys; keys another client holds answer "taken" and the old shortcut stays.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launchApp, waitFor } from './harness.mjs';
import { captureWindow, startPeer, x } from './capture-peers.mjs';

const set = (app, shortcut) => app.invoke('main', 'set_capture_shortcut', { shortcut });
const ok = { ok: true, value: null };

async function pressOpens(app, keys) {
  assert.equal(await captureWindow(app), null, 'capture starts hidden');
  await x(app, 'xdotool', 'key', keys);
  // A loaded machine can drop a synthetic press; a second press of the same keys must open it then.
  try {
    await waitFor(() => captureWindow(app), { timeout: 10_000, interval: 50, what: `quick capture to open on ${keys}` });
  } catch {
    await x(app, 'xdotool', 'key', keys);
    await waitFor(() => captureWindow(app), { interval: 50, what: `quick capture to open on ${keys}` });
  }
  assert.deepEqual(await app.invoke('capture', 'hide_quick_capture', { giveBack: false }), ok);
  await waitFor(async () => (await captureWindow(app)) === null, { what: 'quick capture to hide' });
}

test('the registered shortcut opens quick capture, with or without the lock keys', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  // No shortcut until the planner sets one.
  await x(app, 'xdotool', 'key', 'ctrl+alt+super+n');
  assert.deepEqual(await set(app, 'Control+Alt+Super+KeyN'), ok);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await captureWindow(app), null, 'the press before registration did nothing');

  const locks = async () => (await startPeer(app, 'locks')).line;
  assert.equal(await locks(), '');
  await pressOpens(app, 'ctrl+alt+super+n');
  await x(app, 'xdotool', 'key', 'Caps_Lock');
  assert.equal(await locks(), 'caps');
  await pressOpens(app, 'ctrl+alt+super+n');
  await x(app, 'xdotool', 'key', 'Num_Lock');
  assert.equal(await locks(), 'caps num');
  await pressOpens(app, 'ctrl+alt+super+n');
  await x(app, 'xdotool', 'key', 'Caps_Lock');
  assert.equal(await locks(), 'num');
  await pressOpens(app, 'ctrl+alt+super+n');
  await x(app, 'xdotool', 'key', 'Num_Lock');
  // Other modifiers on the same key are not the shortcut.
  await x(app, 'xdotool', 'key', 'ctrl+alt+n');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await captureWindow(app), null);

  // The same keys again change nothing; new keys replace the old ones.
  assert.deepEqual(await set(app, 'Control+Alt+Super+KeyN'), ok);
  await pressOpens(app, 'ctrl+alt+super+n');
  assert.deepEqual(await set(app, 'Shift+Super+F5'), ok);
  await pressOpens(app, 'shift+super+F5');
  await x(app, 'xdotool', 'key', 'ctrl+alt+super+n');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await captureWindow(app), null, 'the old shortcut was released');

  for (const text of ['', 'Control+', 'KeyN', 'Control+Numpad1', 'Hyper+KeyN']) {
    assert.deepEqual(await set(app, text), { ok: false, message: 'invalid', isError: true }, text);
  }
  await pressOpens(app, 'shift+super+F5');
});

test('keys another client holds answer "taken" and the previous shortcut keeps working', async (t) => {
  const app = await launchApp({ wm: true });
  t.after(() => app.stop());
  const holder = await startPeer(app, 'grab', 'ca', 'j');
  t.after(() => holder.stop());
  assert.equal(holder.line, 'grabbed');

  assert.deepEqual(await set(app, 'Control+Alt+KeyJ'), { ok: false, message: 'taken', isError: true });
  assert.deepEqual(await set(app, 'Control+Alt+Super+KeyN'), ok);
  assert.deepEqual(await set(app, 'Control+Alt+KeyJ'), { ok: false, message: 'taken', isError: true });
  await pressOpens(app, 'ctrl+alt+super+n');

  // Once the other client lets go, the keys can be had.
  await holder.stop();
  assert.deepEqual(await set(app, 'Control+Alt+KeyJ'), ok);
  await pressOpens(app, 'ctrl+alt+j');

  // And now we hold them: another client is refused.
  const late = await startPeer(app, 'grab', 'ca', 'j');
  t.after(() => late.stop());
  assert.equal(late.line, 'refused');
});
