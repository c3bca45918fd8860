// The shell core on the real GTK backend: the embedded page and its policy, the bridge, the
// permission table, events to one label, shared storage, closing, the hidden planner's timers and
// the single instance.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';

import { LONG, alive, childrenOf, closeByKeys, fakeBrowser, launchApp, sleep, waitFor } from './harness.mjs';

const options = { timeout: 180_000 };

describe('the planner page', options, () => {
  let app;
  before(async () => { app = await launchApp(); });
  after(async () => { await app?.stop(); });

  test('is the embedded front end, served from the custom scheme with the policy header', async () => {
    const page = await app.exec('main', `return {
      href: location.href, title: document.title, label: window.__DOVRANE_SHELL__.label,
      script: !!document.querySelector('script[type="module"][src^="/assets/"]'),
      style: !!document.querySelector('link[rel="stylesheet"][href^="/assets/"]'),
      keys: Object.keys(window.__DOVRANE_SHELL__).sort() }`);
    assert.equal(page.href, 'dovrane://localhost/index.html');
    assert.equal(page.title, 'Dovrane');
    assert.equal(page.label, 'main');
    assert.ok(page.script && page.style);
    assert.deepEqual(page.keys, ['emitTo', 'invoke', 'label', 'listen', 'unlisten']);

    const served = await app.exec('main', `return (async () => {
      const index = await fetch('/index.html');
      const missing = await fetch('/no-such-file.js');
      return { status: index.status, csp: index.headers.get('content-security-policy'),
               type: index.headers.get('content-type'), text: await index.text(), missing: missing.status };
    })()`);
    assert.equal(served.status, 200);
    assert.match(served.type, /^text\/html/);
    assert.match(served.text, /<div id="root"><\/div>/);
    assert.equal(served.missing, 404);
    const directives = served.csp.split('; ').map((d) => d.split(' ')[0]);
    assert.deepEqual(directives, ['default-src', 'base-uri', 'connect-src', 'font-src', 'form-action', 'frame-src',
      'img-src', 'object-src', 'script-src', 'style-src']);
    assert.match(served.csp, /script-src 'self' https:\/\/www\.google\.com\/recaptcha\/ https:\/\/www\.gstatic\.com\/recaptcha\/ 'sha256-[A-Za-z0-9+/]{43}='; /);
  });

  test('enforces the policy: no inline script, no eval, no unlisted origin; commands still work', async () => {
    let hits = 0;
    const server = createServer((req, res) => { hits += 1; res.writeHead(200, { 'access-control-allow-origin': '*' }); res.end('ok'); });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const url = `http://127.0.0.1:${server.address().port}/probe`;
    try {
      const result = await app.exec('main', `return (async () => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.head.appendChild(s);
        let evalBlocked = false;
        try { eval('1'); } catch (e) { evalBlocked = e instanceof EvalError; }
        let fetched = 'no';
        try { await fetch(arguments[0]); fetched = 'yes'; } catch (e) { fetched = 'refused'; }
        await new Promise((r) => setTimeout(r, 300));
        const listen = await window.__DOVRANE_SHELL__.invoke('shell:listen', { event: 'probe', target: null });
        return { inline: window.__inlineRan === true, evalBlocked, fetched, violations, listen };
      })()`, url);
      assert.equal(result.inline, false);
      assert.equal(result.evalBlocked, true);
      assert.equal(result.fetched, 'refused');
      assert.ok(result.violations.includes('connect-src'), JSON.stringify(result.violations));
      assert.ok(result.violations.includes('script-src') || result.violations.includes('script-src-elem'));
      assert.equal(typeof result.listen, 'number');
      assert.equal(hits, 0);
    } finally {
      server.close();
    }
  });

  test('answers results and error texts, and refuses commands the window is not granted', async () => {
    const listen = await app.invoke('main', 'shell:listen', { event: 'work-tick', target: 'main' });
    assert.equal(listen.ok, true);
    assert.equal(typeof listen.value, 'number');
    const formats = await app.invoke('main', 'system_formats', {});
    assert.equal(formats.ok, true);
    if (formats.value !== null) {
      assert.deepEqual(Object.keys(formats.value).sort(), ['firstWeekday', 'hour24']);
      assert.equal(typeof formats.value.hour24, 'boolean');
    }
    assert.deepEqual(await app.invoke('main', 'shell:set_theme', { label: 'main', theme: 'sepia' }), {
      ok: false, isError: true,
      message: 'invalid args `theme` for command `shell:set_theme`: unknown variant `sepia`, expected `light` or `dark`',
    });
    assert.equal((await app.invoke('main', 'shell:set_theme', { label: 'main', theme: 'dark' })).ok, true);
    assert.equal((await app.invoke('main', 'shell:set_theme', { label: 'main', theme: null })).ok, true);
    for (const cmd of ['show_planner', 'show_quick_capture', 'timer_action', 'capture_submit', 'shell:start_dragging',
      'no_such_command', 'Set_tray']) {
      const refused = await app.invoke('main', cmd, {});
      assert.deepEqual(refused, { ok: false, isError: true, message: `Command ${cmd} not allowed by ACL` }, cmd);
    }
  });

  test('bad input from the page gets the shell texts and changes nothing', async () => {
    const raw = await app.exec('main', `return (async () => {
      const answers = [];
      const onReply = (e) => {
        const t = e.detail, c = t.indexOf(':'), id = Number(t.slice(0, c));
        if (id >= 90000) answers.push({ id, ok: t[c + 1] === '1', text: t.slice(c + 3) });
      };
      window.addEventListener('dovrane:reply', onReply);
      const send = (text) => window.dispatchEvent(new CustomEvent('dovrane:call', { detail: text }));
      send('90001:{"cmd":"shell:listen","args":{"event":"a","event":"b","target":null}}');
      send('90002:{"cmd":"shell:listen","args":[1,2]}');
      send('90003:{}');
      send('90004:{"cmd":"shell:emit_to","args":{"label":"main","event":"a","payload":{"x":1,"x":2}}}');
      send('90005:{"cmd":"shell:listen","args":{"event":"a","target":null}} trailing');
      send('not a call at all');
      send('x90006:{"cmd":"shell:listen","args":{"event":"a","target":null}}');
      await new Promise((r) => setTimeout(r, 1500));
      window.removeEventListener('dovrane:reply', onReply);
      return answers.sort((a, b) => a.id - b.id);
    })()`);
    assert.deepEqual(raw.map((r) => [r.id, r.ok]), [[90001, false], [90002, false], [90003, false], [90004, false], [90005, false]]);
    assert.equal(raw[0].text, 'invalid command message: repeated key `event`');
    assert.equal(raw[1].text, 'invalid command message: arguments of shell:listen are not an object');
    assert.equal(raw[2].text, 'invalid command message: no command name');
    assert.equal(raw[3].text, 'invalid command message: repeated key `x`');
    assert.match(raw[4].text, /^invalid command message: /);
    // Text without a call number never reaches the native side, so nothing answers it.

    const big = await app.exec('main', `return window.__DOVRANE_SHELL__.invoke('shell:listen',
      { event: 'a', target: 'x'.repeat(9 * 1024 * 1024) }).then(() => 'resolved', (e) => e.message)`);
    assert.equal(big, 'invalid command message: larger than 8388608 bytes');
    const local = await app.exec('main', `return window.__DOVRANE_SHELL__.invoke('shell:listen', { event: 'a', target: 1n })
      .then(() => 'resolved', (e) => e instanceof Error && e.message.startsWith('the arguments of shell:listen are not JSON'))`);
    assert.equal(local, true);
    const missing = await app.invoke('main', 'shell:emit_to', { event: 'x' });
    assert.equal(missing.message, 'invalid args `label` for command `shell:emit_to`: missing required key label');
    assert.equal((await app.invoke('main', 'shell:listen', { event: 'still-works', target: null })).ok, true);
  });

  test('a cross-origin frame cannot reach the native side', async () => {
    await app.exec('main', `const f = document.createElement('iframe');
      f.id = 'foreign'; f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = '<p>frame</p>';
      document.body.appendChild(f);
      return new Promise((r) => f.addEventListener('load', () => r(true), { once: true }))`);
    const seen = await app.execInFrame('main', '#foreign', `return (async () => {
      let parentReach = 'none';
      try { window.top.dispatchEvent(new CustomEvent('dovrane:call', { detail: '1:{"cmd":"shell:listen","args":{}}' })); parentReach = 'dispatched'; }
      catch (e) { parentReach = e.name; }
      let replies = 0;
      window.addEventListener('dovrane:reply', () => { replies += 1; });
      window.dispatchEvent(new CustomEvent('dovrane:call', { detail: '2:{"cmd":"shell:listen","args":{"event":"x","target":null}}' }));
      await new Promise((r) => setTimeout(r, 1000));
      return { shell: typeof window.__DOVRANE_SHELL__, handlers: typeof (window.webkit && window.webkit.messageHandlers
        && window.webkit.messageHandlers.dovrane), origin: String(window.origin), parentReach, replies };
    })()`);
    assert.equal(seen.shell, 'undefined');
    assert.equal(seen.handlers, 'undefined');
    assert.equal(seen.origin, 'null');
    assert.equal(seen.parentReach, 'SecurityError');
    assert.equal(seen.replies, 0);
  });
});

describe('the planner and the floating timer', options, () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.listen('main', 'timer-visible');
    const shown = await app.invoke('main', 'toggle_floating_timer', { visible: true });
    assert.equal(shown.ok, true, JSON.stringify(shown));
    await app.window('timer');
    await waitFor(() => app.exec('timer', 'return document.readyState === "complete"'), { what: 'the timer page' });
  });
  after(async () => { await app?.stop(); });

  test('the timer window is the same front end with its own label', async () => {
    const page = await app.exec('timer', 'return [location.href, window.__DOVRANE_SHELL__.label]');
    assert.deepEqual(page, ['dovrane://localhost/index.html?window=timer', 'timer']);
    assert.deepEqual(await app.received('main', 'timer-visible'), [true]);
  });

  test('the timer page runs in the web process of the planner, with its own globals', async () => {
    const webProcesses = childrenOf(app.pid).filter((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces');
    assert.equal(webProcesses.length, 1, `web processes: ${webProcesses.join(' ')}`);
    await app.exec('main', 'window.__onlyInMain = 1; return true');
    assert.equal(await app.exec('timer', 'return typeof window.__onlyInMain'), 'undefined');
  });

  test('events reach only their label', async () => {
    await app.listen('timer', 'timer-state');
    await app.listen('timer', 'timer-state-main-only', 'main');
    await app.listen('main', 'timer-state');
    const sent = await app.exec('main', `return window.__DOVRANE_SHELL__.emitTo('timer', 'timer-state', { kind: 'idle', n: 1 })
      .then(() => 'sent')`);
    assert.equal(sent, 'sent');
    const toMainOnly = await app.exec('main', `return window.__DOVRANE_SHELL__.emitTo('timer', 'timer-state-main-only', 5)
      .then(() => 'sent')`);
    assert.equal(toMainOnly, 'sent');
    await waitFor(async () => (await app.received('timer', 'timer-state')).length === 1, { what: 'timer-state in the timer' });
    await sleep(500);
    assert.deepEqual(await app.received('timer', 'timer-state'), [{ kind: 'idle', n: 1 }]);
    assert.deepEqual(await app.received('timer', 'timer-state-main-only'), []);
    assert.deepEqual(await app.received('main', 'timer-state'), []);
    assert.deepEqual(await app.received('timer', 'timer-visible'), []);
  });

  test('the timer may not send events or call the planner commands', async () => {
    for (const [cmd, args] of [['shell:emit_to', { label: 'main', event: 'x', payload: 1 }], ['set_tray', { title: 't', tooltip: 't' }],
      ['capture_result', { id: 'a', ok: true, reason: null }], ['shell:set_theme', { label: 'main', theme: 'dark' }]]) {
      assert.equal((await app.invoke('timer', cmd, args)).message, `Command ${cmd} not allowed by ACL`);
    }
    const unlisten = await app.exec('timer', `return window.__DOVRANE_SHELL__.listen('a', null, () => {})
      .then((id) => window.__DOVRANE_SHELL__.unlisten('a', id)).then(() => 'done')`);
    assert.equal(unlisten, 'done');
  });

  test('local storage is shared between the planner and the timer', async () => {
    await app.exec('main', 'localStorage.setItem("dovrane:test:shared", "from main"); return true');
    // Each page keeps a copy that the storage process updates shortly after another page writes.
    await waitFor(async () => (await app.exec('timer', 'return localStorage.getItem("dovrane:test:shared")')) === 'from main',
      { what: 'the value in the timer' });
    await app.exec('main', `window.__storage = []; window.addEventListener('storage', (e) => window.__storage.push([e.key, e.newValue])); return true`);
    await app.exec('timer', 'localStorage.setItem("dovrane:test:shared", "from timer"); return true');
    await waitFor(async () => (await app.exec('main', 'return window.__storage')).length > 0, { what: 'the storage event' });
    assert.deepEqual(await app.exec('main', 'return window.__storage'), [['dovrane:test:shared', 'from timer']]);
  });
});

describe('window life and the single instance', options, () => {
  let app;
  before(async () => { app = await launchApp({ wm: true }); });
  after(async () => { await app?.stop(); });

  const visibility = () => app.exec('main', 'return document.visibilityState');

  test('the planner opens at 1200 x 800 and cannot be made smaller than 720 x 520', async () => {
    const size = () => app.exec('main', 'return [window.innerWidth, window.innerHeight]');
    await waitFor(async () => (await size())[0] === 1200, { what: 'the first layout' });
    assert.deepEqual(await size(), [1200, 800]);
    const [id] = (await app.xdotool('search', '--onlyvisible', '--name', '^Dovrane$')).trim().split('\n');
    await app.xdotool('windowsize', '--sync', id, '400', '300');
    await waitFor(async () => { const [w] = await size(); return w < 1200; }, { what: 'the resize' });
    const [w, h] = await size();
    assert.ok(w >= 720 && h >= 520, `shrunk to ${w} x ${h}`);
    await app.xdotool('windowsize', '--sync', id, '1200', '800');
  });

  test('closing the planner hides it, its timers stay on time, and a second launch brings it back', async () => {
    await waitFor(async () => (await visibility()) === 'visible', { what: 'the planner shown' });
    const ids = (await app.xdotool('search', '--onlyvisible', '--name', '^Dovrane$')).trim().split('\n').filter(Boolean);
    assert.equal(ids.length, 1, `windows: ${ids}`);
    await closeByKeys((...args) => app.xdotool(...args), ids[0], async () => (await visibility()) === 'hidden', 'the planner hidden');
    assert.ok(alive(app.pid), 'the process keeps running');
    assert.equal((await app.invoke('main', 'shell:listen', { event: 'still-here', target: null })).ok, true);

    // Hidden, with throttling off for "main": a 100 ms interval keeps its rate (throttled it would be ~1 Hz).
    const ticks = await app.exec('main', `return new Promise((resolve) => {
      let n = 0; const start = performance.now();
      const id = setInterval(() => { n += 1; }, 100);
      setTimeout(() => { clearInterval(id); resolve({ n, ms: performance.now() - start, state: document.visibilityState }); }, 3000);
    })`);
    assert.equal(ticks.state, 'hidden');
    assert.ok(ticks.n >= 20, `only ${ticks.n} ticks in ${ticks.ms} ms`);

    const code = await app.secondLaunch(['--from-second-launch']);
    assert.equal(code, 0);
    await waitFor(async () => (await visibility()) === 'visible', { timeout: LONG, what: 'the planner shown again' });
    assert.ok(alive(app.pid));
    const windows = (await app.xdotool('search', '--onlyvisible', '--name', '^Dovrane$')).trim().split('\n').filter(Boolean);
    assert.equal(windows.length, 1);
  });
});

describe('a page of another origin in a shell window', options, () => {
  let app;
  let server;
  let browser;
  before(async () => {
    server = createServer((req, res) => { res.writeHead(200, { 'content-type': 'text/html' }); res.end('<title>elsewhere</title><p>elsewhere</p>'); });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    browser = fakeBrowser();
    app = await launchApp({ env: browser.env });
  });
  after(async () => { await app?.stop(); server?.close(); browser?.remove(); });

  test('is never shown: the link goes to the browser and the window keeps its page and bridge', async () => {
    const url = `http://127.0.0.1:${server.address().port}/`;
    await app.exec('main', 'window.__marker = "kept"; location.href = arguments[0]; return true', url);
    await waitFor(() => existsSync(browser.record), { what: 'the browser to start' });
    assert.equal(readFileSync(browser.record, 'utf8'), `1\n${url}\n`);
    // Long enough for a load that was let through to have committed.
    await sleep(1500);
    const seen = await app.exec('main', 'return { marker: window.__marker, title: document.title, href: location.href }');
    assert.equal(seen.marker, 'kept');
    assert.notEqual(seen.title, 'elsewhere');
    assert.match(seen.href, /^dovrane:\/\/localhost\//);
    const listen = await app.invoke('main', 'shell:listen', { event: 'x', target: null });
    assert.equal(listen.ok, true, listen.message);
  });
});
