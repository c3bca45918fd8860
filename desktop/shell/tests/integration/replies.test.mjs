// Large command replies on the real bridge: a page that reloads a busy calendar in a loop keeps its
// shell alive and gets every answer whole, and a command name with a NUL inside is named whole in
// its rejection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { alive, launchApp } from './harness.mjs';
import { seedLongEvents } from './long-events.mjs';

test('400 calendar replies of 6 KB in a page loop all arrive whole and the shell lives on', { timeout: 300_000 }, async (t) => {
  const tree = seedLongEvents(16, 300);
  let app;
  // The shell writes into the tree's folders until it stops: stop it first.
  t.after(async () => { await app?.stop(); tree.remove(); });
  app = await launchApp({ env: tree.env });

  assert.ok(JSON.stringify(tree.meetings).length > 6_000);
  const result = await app.exec('main', `const [startMs, endMs, meetings] = arguments;
    const flat = ${tree.flat};
    const expected = flat(meetings);
    return (async () => {
      const wrong = [];
      let answered = 0;
      for (let i = 0; i < 400; i += 1) {
        try {
          const value = await window.__DOVRANE_SHELL__.invoke('events_between', { startMs, endMs, calendarIds: null });
          if (flat(value) !== expected) wrong.push(i);
        } catch (e) {
          wrong.push(i + ': ' + e.message);
        }
        answered += 1;
      }
      return { answered, wrong };
    })()`, ...tree.span, tree.meetings);
  assert.deepEqual(result, { answered: 400, wrong: [] });
  assert.ok(alive(app.pid), 'the shell is still running');
  // The shell still answers after the loop.
  const last = await app.invoke('main', 'events_between', { startMs: tree.span[0], endMs: tree.span[0] + 1, calendarIds: null });
  assert.deepEqual(last.value.map((m) => m.id), [tree.meetings[0].id]);
});

test('a command name with a NUL inside is named whole in its rejection', async (t) => {
  const app = await launchApp();
  t.after(() => app.stop());
  const cases = [
    ['show_planner\u0000x', 'Command show_planner\\u0000x not allowed by ACL'],
    ['a\u0000', 'Command a\\u0000 not allowed by ACL'],
    ['tab\there\u001f\\', 'Command tab\\u0009here\\u001f\\\\ not allowed by ACL'],
    ['달력\u0000', 'Command 달력\\u0000 not allowed by ACL'],
  ];
  for (const [cmd, message] of cases) {
    assert.deepEqual(await app.invoke('main', cmd, {}), { ok: false, isError: true, message }, JSON.stringify(cmd));
  }
});

// WebKit replaces the JS context it reads reply values in once it has been idle for 10 s: a reply
// given after such a pause, from a runtime thread, must still arrive whole.
test('a 1 MB reply given from another thread after a long quiet pause arrives whole', { timeout: 120_000 }, async (t) => {
  const app = await launchApp();
  t.after(() => app.stop());
  const result = await app.exec('main', `return (async () => {
    const value = { s: '회의|'.repeat(256 * 1024), n: 1 };
    const out = [];
    for (const delayMs of [0, 12000, 0]) {
      const got = await window.__DOVRANE_SHELL__.invoke('shell:test_echo', { value, later: true, delayMs });
      out.push(got.n === 1 && got.s === value.s);
    }
    const inside = await window.__DOVRANE_SHELL__.invoke('shell:test_echo', { value, later: false, delayMs: 0 });
    out.push(inside.s === value.s);
    return out;
  })()`);
  assert.deepEqual(result, [true, true, true, true]);
  assert.ok(alive(app.pid), 'the shell is still running');
});
