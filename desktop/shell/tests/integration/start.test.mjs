// Start-up on the real backend: a fatal start without a display, a start without a session bus,
// and Reopen (activation of the running instance over the bus, or a second start of the program).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';

import { LONG, alive, binaryPath, closeByKeys, launchApp, makeHome, waitFor } from './harness.mjs';

const options = { timeout: 180_000 };

test('without a display the start stops with the build error and status 101', options, async () => {
  const home = makeHome();
  try {
    const env = { PATH: process.env.PATH, LANG: 'C.UTF-8', NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent', ...home.env };
    const { code, stderr } = await new Promise((done, reject) => {
      const child = spawn(binaryPath(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let text = '';
      child.stderr.on('data', (c) => { text += c; });
      const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('did not stop')); }, LONG);
      child.on('exit', (c) => { clearTimeout(timer); done({ code: c, stderr: text }); });
    });
    assert.equal(code, 101);
    assert.match(stderr, /^error while building the Dovrane app: cannot open the display$/m);
  } finally {
    home.remove();
  }
});

describe('without a session bus', options, () => {
  let app;
  before(async () => { app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' } }); });
  after(async () => { await app?.stop(); });

  test('the application starts normally', async () => {
    assert.equal(await app.exec('main', 'return window.__DOVRANE_SHELL__.label'), 'main');
    assert.equal((await app.invoke('main', 'shell:listen', { event: 'x', target: null })).ok, true);
    assert.ok(alive(app.pid));
  });
});

describe('Reopen', options, () => {
  let app;
  before(async () => { app = await launchApp({ wm: true }); });
  after(async () => { await app?.stop(); });

  const visibility = () => app.exec('main', 'return document.visibilityState');
  const planner = async () => (await app.xdotool('search', '--onlyvisible', '--name', '^Dovrane$')).trim().split('\n')[0];
  const place = async (id) => {
    const [, x, y] = (await app.xdotool('getwindowgeometry', id)).match(/Position: (-?\d+),(-?\d+)/);
    return `${x},${y}`;
  };

  async function closePlanner(id) {
    await closeByKeys((...args) => app.xdotool(...args), id, async () => (await visibility()) === 'hidden', 'the planner hidden');
  }

  async function activate() {
    await new Promise((done, reject) => {
      execFile('gdbus', ['call', '--session', '--dest', 'com.talveno.dovrane.desktop', '--object-path',
        '/com/talveno/dovrane/desktop', '--method', 'org.freedesktop.Application.Activate', '{}'],
      { env: app.env, timeout: 20_000 }, (error) => (error ? reject(error) : done()));
    });
    await waitFor(async () => (await visibility()) === 'visible', { timeout: LONG, what: 'the planner shown again' });
  }

  test('activating the running application shows the hidden planner again', async () => {
    await waitFor(async () => (await visibility()) === 'visible', { what: 'the planner shown' });
    await closePlanner(await planner());
    await activate();
    assert.ok(alive(app.pid));
  });

  test('the planner reopens where it was moved to', async () => {
    await waitFor(async () => (await visibility()) === 'visible', { what: 'the planner shown' });
    const id = await planner();
    await app.xdotool('windowmove', '--sync', id, '420', '310');
    const before = await waitFor(async () => {
      const at = await place(id);
      return at !== '0,0' && at === (await place(id)) ? at : null;
    }, { what: 'the planner moved' });
    await closePlanner(id);
    await activate();
    const shown = await planner();
    let last = null;
    await waitFor(async () => (last = await place(shown)) === before, { timeout: LONG, what: `the planner back at ${before}` })
      .catch((error) => { throw new Error(`${error.message}; it is at ${last}`); });
  });

  test('starting the program again hands over to the running one, which shows its planner', async () => {
    await waitFor(async () => (await visibility()) === 'visible', { what: 'the planner shown' });
    await closePlanner(await planner());
    const second = spawn(binaryPath(), [], { env: app.env, stdio: 'ignore', timeout: LONG });
    const code = await new Promise((resolve) => second.on('exit', (status) => resolve(status)));
    assert.equal(code, 0);
    await waitFor(async () => (await visibility()) === 'visible', { timeout: LONG, what: 'the planner shown again' });
    assert.ok(alive(app.pid));
  });
});
