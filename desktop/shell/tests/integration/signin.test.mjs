// The browser sign-in hand-off in the real application: the planner's bridge begins a sign-in,
// a real HTTP form POST reaches the loopback listener, the planner hears "sign-in-ready" and takes
// the token once; cancel, a newer sign-in and the time limit end a listener.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { connect } from 'node:net';

import { launchApp, waitFor, sleep, fakeBrowser } from './harness.mjs';

const STATE = /^[0-9a-f]{64}$/;

function callback(port, fields) {
  return fetch(`http://127.0.0.1:${port}/callback`, {
    method: 'POST',
    body: new URLSearchParams(fields),
    signal: AbortSignal.timeout(20_000),
  });
}

// Whether something accepts connections on the port; hangs up at once so a listener never gets a
// request from the probe.
function accepting(port) {
  return new Promise((done) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); done(true); });
    socket.once('error', () => done(false));
  });
}

// The error text of a refused command (the harness answers it as `message`).
async function failure(app, cmd, args) {
  const answer = await app.invoke('main', cmd, args);
  assert.equal(answer.ok, false, `${cmd} should fail`);
  return answer.message ?? answer.error;
}

async function begin(app) {
  const answer = await app.invoke('main', 'begin_sign_in');
  assert.equal(answer.ok, true, answer.message ?? answer.error);
  assert.deepEqual(Object.keys(answer.value), ['port', 'state']);
  assert.match(answer.value.state, STATE);
  assert.ok(answer.value.port >= 1024 && answer.value.port <= 65535);
  return answer.value;
}

async function listenBoth(app) {
  await app.listen('main', 'sign-in-ready', 'main');
  await app.listen('main', 'sign-in-expired', 'main');
}

test('a browser callback hands the token to the planner once', { timeout: 180_000 }, async (t) => {
  const browser = fakeBrowser();
  t.after(browser.remove);
  const app = await launchApp({ env: browser.env });
  t.after(() => app.stop());
  await listenBoth(app);

  const { port, state } = await begin(app);
  const link = `https://dovrane.app/desktop-sign-in?port=${port}&state=${state}&provider=google`;
  assert.deepEqual(await app.invoke('main', 'open_sign_in_page', { url: link }), { ok: true, value: null });
  await waitFor(() => existsSync(browser.record), { what: 'the browser to start' });
  assert.equal(readFileSync(browser.record, 'utf8'), `1\n${link}\n`);

  assert.equal(await failure(app, 'open_sign_in_page', { url: `http://dovrane.app/desktop-sign-in?port=${port}` }),
    'only the Dovrane web app may be opened');

  const wrong = await callback(port, { state: state.slice(0, 63) + (state.endsWith('0') ? '1' : '0'), token: 'nope' });
  assert.equal(wrong.status, 400);
  assert.equal(await wrong.text(), '400 Bad Request');
  assert.equal(await failure(app, 'take_sign_in_token', { state }), 'no token for this sign-in');

  const good = await callback(port, { state, token: 'eyJhbGci.Oi-J_0', lang: 'ja' });
  assert.equal(good.status, 200);
  assert.equal(good.headers.get('content-type'), 'text/html; charset=utf-8');
  assert.equal(good.headers.get('cache-control'), 'no-store');
  assert.equal(good.headers.get('referrer-policy'), 'no-referrer');
  const page = await good.text();
  assert.match(page, /^<!DOCTYPE html><html lang="ja">/);
  assert.match(page, /Dovraneに戻ってください。このタブは閉じてもかまいません。/);

  const ready = await waitFor(async () => {
    const events = await app.received('main', 'sign-in-ready');
    return events.length > 0 && events;
  }, { what: 'sign-in-ready' });
  assert.deepEqual(ready, [{ state }]);

  assert.equal(await failure(app, 'take_sign_in_token', { state: state.slice(0, 63) }), 'no token for this sign-in');
  assert.deepEqual(await app.invoke('main', 'take_sign_in_token', { state }), { ok: true, value: 'eyJhbGci.Oi-J_0' });
  assert.equal(await failure(app, 'take_sign_in_token', { state }), 'no token for this sign-in');
  await waitFor(async () => !(await accepting(port)), { what: 'the listener to close' });
  assert.deepEqual(await app.received('main', 'sign-in-expired'), []);
});

test('a newer sign-in ends the first, and cancel closes the port without an event', { timeout: 180_000 }, async (t) => {
  const app = await launchApp();
  t.after(() => app.stop());
  await listenBoth(app);

  const first = await begin(app);
  const second = await begin(app);
  assert.notEqual(first.state, second.state);
  assert.notEqual(first.port, second.port);
  await waitFor(async () => !(await accepting(first.port)), { what: 'the first listener to close' });
  assert.equal(await accepting(second.port), true);

  assert.deepEqual(await app.invoke('main', 'cancel_sign_in'), { ok: true, value: null });
  await waitFor(async () => !(await accepting(second.port)), { what: 'the cancelled listener to close' });
  await sleep(300);
  assert.deepEqual(await app.received('main', 'sign-in-ready'), []);
  assert.deepEqual(await app.received('main', 'sign-in-expired'), []);
  assert.equal(await failure(app, 'take_sign_in_token', { state: second.state }), 'no token for this sign-in');
});

test('a sign-in that gets no callback expires with its state', { timeout: 180_000 }, async (t) => {
  const app = await launchApp({ env: { DOVRANE_SIGN_IN_WAIT_MS: '1500' } });
  t.after(() => app.stop());
  await listenBoth(app);

  const { port, state } = await begin(app);
  const expired = await waitFor(async () => {
    const events = await app.received('main', 'sign-in-expired');
    return events.length > 0 && events;
  }, { what: 'sign-in-expired' });
  assert.deepEqual(expired, [{ state }]);
  assert.equal(await accepting(port), false);
  assert.deepEqual(await app.received('main', 'sign-in-ready'), []);
});
