// The bridge under load: all three windows at once make 10,000 calls whose answers run from a few
// bytes to 1 MB (calendar reads and the test build's echo, answered inside the message signal or
// later from a runtime thread), mixed with rejections and with large events to every window. Every
// call is answered exactly once with its own value, the shell lives on, and its resident memory
// after the last thousand calls stays within 10 % of what it was after the first thousand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { alive, launchApp, sleep, waitFor } from './harness.mjs';
import { x } from './capture-peers.mjs';
import { seedLongEvents } from './long-events.mjs';

const calls = { main: 4000, capture: 3000, timer: 3000 };
const rss = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

// The page side: `total` calls, four in flight, each checked against the value it must bring back.
// Runs in the background; window.__soak.state() reports progress.
const loop = (flat) => `const [label, total, meetings, hourMs] = arguments;
  const flat = ${flat};
  const shell = window.__DOVRANE_SHELL__;
  const labels = ['main', 'capture', 'timer'];
  // A small deterministic generator, so every window makes its own but repeatable mix.
  let seed = label.length * 7919 + 17;
  const rand = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const size = () => {
    const r = rand();
    if (r < 0.01) return 1024 * 1024;
    if (r < 0.05) return Math.floor(rand() * 256 * 1024);
    if (r < 0.4) return Math.floor(rand() * 16 * 1024);
    return Math.floor(rand() * 64);
  };
  const body = (n, length) => {
    const unit = n.toString(36) + '회|';
    return unit.repeat(Math.ceil(length / unit.length) + 1).slice(0, length);
  };
  const s = { label, done: 0, wrong: [], replies: new Map(), events: new Map(), badEvents: [], emitted: [] };
  window.__soak = s;
  s.state = () => ({ done: s.done, wrong: s.wrong.slice(0, 5), wrongCount: s.wrong.length,
    twice: [...s.replies.values()].filter((c) => c !== 1).length, replies: s.replies.size,
    events: [...s.events.entries()], badEvents: s.badEvents.slice(0, 5), emitted: s.emitted });
  // Every answer the relay hands to the page passes here once: a second one for an id is a fault.
  window.addEventListener('dovrane:reply', (e) => {
    const id = e.detail.slice(0, e.detail.indexOf(':'));
    s.replies.set(id, (s.replies.get(id) || 0) + 1);
  });
  const one = async (n) => {
    const r = rand();
    const length = size();
    const late = rand() < 0.5;
    let expect, call;
    if (label === 'main' && r < 0.3) {
      const a = Math.floor(rand() * meetings.length);
      const b = a + Math.floor(rand() * (meetings.length - a + 1));
      const start = meetings[0].start;
      expect = { ok: true, json: flat(meetings.slice(a, b)), flat: true };
      call = () => shell.invoke('events_between', { startMs: start + a * hourMs, endMs: start + b * hourMs, calendarIds: null });
    } else if (label === 'main' && r < 0.36) {
      const to = labels[n % 3];
      const payload = { from: label, n, s: body(n, Math.min(length, 256 * 1024)) };
      s.emitted.push(to + ':' + n);
      expect = { ok: true, json: 'null' };
      call = () => shell.emitTo(to, 'soak', payload).then(() => null);
    } else if (r < 0.43) {
      const name = 'x_' + body(n, Math.min(length, 64 * 1024));
      expect = { ok: false, message: 'Command ' + name + ' not allowed by ACL' };
      call = () => shell.invoke(name, {});
    } else if (r < 0.5) {
      expect = { ok: false, prefix: 'invalid args \`later\` for command \`shell:test_echo\`: ' };
      call = () => shell.invoke('shell:test_echo', { value: n, later: 'soon', delayMs: 0 });
    } else {
      const value = { n, s: body(n, length) };
      expect = { ok: true, json: JSON.stringify(value) };
      call = () => shell.invoke('shell:test_echo', { value, later: late, delayMs: late && rand() < 0.1 ? 5 : 0 });
    }
    try {
      const value = await call();
      if (!expect.ok || (expect.flat ? flat(value) : JSON.stringify(value)) !== expect.json) s.wrong.push(n + ' resolved');
    } catch (e) {
      const m = e && e.message;
      if (expect.ok || (expect.message !== undefined ? m !== expect.message : !String(m).startsWith(expect.prefix)))
        s.wrong.push(n + ' rejected: ' + String(m).slice(0, 200));
    }
    s.done += 1;
  };
  return shell.listen('soak', label, (p) => {
    const ok = p && typeof p.n === 'number' && typeof p.s === 'string' && p.s === body(p.n, p.s.length);
    if (!ok) s.badEvents.push(String(p && p.n));
    else s.events.set(p.n, (s.events.get(p.n) || 0) + 1);
  }).then(() => {
    // The first tenth of the calls, then a halt until the test has measured the quiet shell.
    const first = Math.round(total / 10);
    let release;
    const gate = new Promise((r) => { release = r; });
    s.release = () => release();
    let next = 0;
    const worker = async () => {
      while (next < total) {
        if (next === first) await gate;
        await one(next++);
      }
    };
    Promise.all([worker(), worker(), worker(), worker()]).then(() => { s.finished = true; });
    return true;
  });`;

test('10,000 calls from three windows: every answer right and once, no crash, no leak', { timeout: 900_000 }, async (t) => {
  const tree = seedLongEvents(200, 400);
  let app;
  // The shell writes into the tree's folders until it stops: stop it first.
  t.after(async () => { await app?.stop(); tree.remove(); });
  app = await launchApp({ env: tree.env });

  assert.deepEqual(await app.invoke('main', 'toggle_floating_timer', { visible: true }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('main', 'set_capture_shortcut', { shortcut: 'Control+Alt+Super+KeyN' }),
    { ok: true, value: null });
  await x(app, 'xdotool', 'key', 'ctrl+alt+super+n');
  for (const label of Object.keys(calls)) {
    await app.window(label);
    await waitFor(() => app.exec(label, 'return document.readyState === "complete"'), { what: `the ${label} page` });
  }

  for (const [label, total] of Object.entries(calls))
    assert.equal(await app.exec(label, loop(tree.flat), label, total, tree.meetings, 3_600_000), true);

  const all = Object.values(calls).reduce((a, b) => a + b, 0);
  const progress = async () => {
    let done = 0;
    for (const label of Object.keys(calls)) done += (await app.exec(label, 'return window.__soak.done'));
    return done;
  };
  const until = async (count, what) => {
    let done = 0;
    while (done < count) {
      assert.ok(alive(app.pid), `the shell ended after ${done} calls`);
      done = await progress();
      if (done < count) await sleep(200);
    }
    assert.equal(done, count, what);
    // Quiet now; let the last answers' buffers go before measuring.
    await sleep(2_000);
    return rss(app.pid);
  };
  const early = await until(all / 10, 'the first thousand calls');
  for (const label of Object.keys(calls)) await app.exec(label, 'window.__soak.release(); return true');
  const late = await until(all, 'all calls');
  assert.ok(alive(app.pid), 'the shell is still running');

  const states = {};
  for (const label of Object.keys(calls)) states[label] = await app.exec(label, 'return window.__soak.state()');
  for (const [label, total] of Object.entries(calls)) {
    const s = states[label];
    assert.equal(s.done, total, label);
    assert.deepEqual({ wrong: s.wrong, wrongCount: s.wrongCount, twice: s.twice, badEvents: s.badEvents },
      { wrong: [], wrongCount: 0, twice: 0, badEvents: [] }, label);
    // The listen call and every loop call got a reply; the page's own calls (the planner's, on a
    // clock tick or an event) add theirs, and `twice` above shows no id was answered twice.
    assert.ok(s.replies >= total + 1, `${label}: ${s.replies} replies`);
  }
  // Every event the planner sent reached its window once.
  for (const label of Object.keys(calls)) {
    const sent = states.main.emitted.filter((e) => e.startsWith(`${label}:`)).map((e) => Number(e.split(':')[1]));
    const got = new Map(states[label].events);
    assert.ok(sent.length > 0, `events to ${label}`);
    assert.deepEqual(sent.filter((n) => got.get(n) !== 1), [], `events to ${label}`);
    assert.equal(got.size, sent.length, `events to ${label}`);
  }
  t.diagnostic(`resident memory after 1,000 calls ${early} bytes, after ${all} calls ${late} bytes`);
  assert.ok(Math.abs(late - early) <= early * 0.1, `resident memory went from ${early} to ${late} bytes`);
});
