// Drives the real application through W3C WebDriver (WebKitWebDriver). Each launched app gets its
// own X display (Xvfb), its own session bus, its own HOME and XDG folders and its own driver on a
// free port, so tests never meet another running instance. Everything is killed by process id.
//
//   const app = await launchApp();
//   await app.invoke('main', 'shell:listen', { event: 'x', target: null }); // {ok, value} or {ok:false, message}
//   await app.exec('main', 'return document.title');
//   await app.stop();
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync, chmodSync, existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';

export const LONG = 60_000;

const live = new Set();
process.on('exit', () => {
  for (const pid of live) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
});

/**
 * A stand-in for xdg-open (the build's browser opener) on PATH that writes down its argument
 * vector; pass `env` to launchApp.
 */
export function fakeBrowser() {
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-browser-'));
  const record = join(dir, 'argv');
  const script = join(dir, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > '${record}.part'\nmv '${record}.part' '${record}'\n`);
  chmodSync(script, 0o755);
  return { dir, record, env: { PATH: `${dir}:${process.env.PATH}` }, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** The `dovrane` executable of the build directory under test. */
export function binaryPath() {
  const dir = process.env.DOVRANE_BUILD_DIR ?? process.env.BUILD_DIR;
  if (!dir) throw new Error('DOVRANE_BUILD_DIR must name the build directory that holds dovrane');
  const bin = resolve(dir, 'dovrane');
  if (!existsSync(bin)) throw new Error(`no executable at ${bin}`);
  return bin;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Clean-up for a test that builds its world step by step: the steps run last first (node runs its
 * own `after` hooks first first, which would remove a folder while the shell still writes to it,
 * or free the default ports before the emulators on them stop). Every step runs; the first
 * failure is thrown at the end.
 */
export function cleanUp(t) {
  const steps = [];
  t.after(async () => {
    let failure = null;
    for (const step of steps.reverse()) {
      try {
        await step();
      } catch (error) {
        failure ??= error;
      }
    }
    if (failure !== null) throw failure;
  });
  return (step) => { steps.push(step); };
}

/** Polls `check` until it returns a truthy value (which is returned) or the time runs out. */
export async function waitFor(check, { timeout = 30_000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function track(child) {
  live.add(child.pid);
  child.on('exit', () => live.delete(child.pid));
  return child;
}

function kill(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => {
      try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ }
    }, 5_000);
    child.once('exit', () => { clearTimeout(timer); done(); });
    try { process.kill(child.pid, signal); } catch { clearTimeout(timer); done(); }
  });
}

/** Reads the first line a child writes to stdout. */
function firstLine(child, what) {
  return new Promise((resolveLine, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), 30_000);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const nl = text.indexOf('\n');
      if (nl >= 0) { clearTimeout(timer); resolveLine(text.slice(0, nl).trim()); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${what} ended with ${code}`)); });
  });
}

/** A private X display; with `wm` also openbox, for tests that need a window manager. */
export async function startDisplay({ wm = false } = {}) {
  const xvfb = track(spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'pipe', 'ignore'] }));
  const display = `:${await firstLine(xvfb, 'Xvfb')}`;
  let openbox = null;
  if (wm) {
    const env = { ...process.env, DISPLAY: display };
    openbox = track(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
    // The window manager is ready once it has published its desktops.
    await waitFor(() => new Promise((done) => {
      execFile('xdotool', ['get_num_desktops'], { env, timeout: 5_000 }, (error, stdout) => done(!error && Number(stdout) > 0));
    }), { timeout: 30_000, what: 'openbox' });
  }
  return { display, stop: async () => { await kill(openbox); await kill(xvfb); } };
}

/** A private session bus. */
export async function startBus(env) {
  const bus = track(spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
    { env, stdio: ['ignore', 'pipe', 'ignore'] }));
  const address = await firstLine(bus, 'dbus-daemon');
  return { address, stop: () => kill(bus) };
}

/** A home of its own: HOME and the XDG folders under one temporary folder. */
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'dovrane-it-'));
  const dirs = {
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'run'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  // The web processes can still be writing the data folder for a moment after the shell is killed.
  return { root, env: dirs, remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }) };
}

async function request(base, method, path, body, timeout = LONG) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const json = await response.json();
  if (!response.ok || (json.value && json.value.error)) {
    const v = json.value ?? {};
    const error = new Error(`${method} ${path}: ${v.error ?? response.status} ${v.message ?? ''}`);
    error.webdriver = v.error;
    throw error;
  }
  return json.value;
}

/**
 * Closes a window by the window manager's keys until `closed()` holds: under load a synthetic press
 * can be lost or reach the window before it has the focus. `x` runs one xdotool command.
 */
export async function closeByKeys(x, id, closed, what) {
  await waitFor(async () => {
    if (await closed()) return true;
    await x('windowactivate', '--sync', id);
    await x('key', '--clearmodifiers', 'alt+F4');
    return waitFor(closed, { timeout: 5_000, what });
  }, { timeout: LONG, interval: 0, what });
}

export function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) out.push(Number(entry));
    } catch { /* gone */ }
  }
  return out;
}

/** The process and everything it started, deepest first. */
function treeOf(pid) {
  return [...childrenOf(pid).flatMap(treeOf), pid];
}

/** Kills the shell with its web processes and waits until none is left writing to the test's folders. */
async function killTree(pid) {
  const tree = treeOf(pid);
  for (const p of tree) {
    try { process.kill(p, 'SIGKILL'); } catch { /* gone */ }
  }
  try { await waitFor(() => tree.every((p) => !alive(p)), { timeout: 20_000, what: 'the shell and its web processes gone' }); } catch { /* left to the folder removal's retries */ }
}

export function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

/** Processes whose program is exactly `path`. */
export function runningFrom(path) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try { if (readlinkSync(`/proc/${entry}/exe`) === path && alive(Number(entry))) out.push(Number(entry)); } catch { /* not ours */ }
  }
  return out;
}

/**
 * Starts the application under WebKitWebDriver; resolves when the planner window answers. With
 * `binary` another program is driven (the benchmarks' bare window); `plain` then skips the wait for
 * the shell's planner page.
 */
export async function launchApp({ args = [], env = {}, wm = false, binary = binaryPath(), plain = false } = {}) {
  const home = makeHome();
  const screen = await startDisplay({ wm });
  const baseEnv = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    TZ: 'UTC',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    DISPLAY: screen.display,
    ...home.env,
  };
  const bus = await startBus(baseEnv);
  const appEnv = { ...baseEnv, DBUS_SESSION_BUS_ADDRESS: bus.address, ...env };
  const port = await freePort();
  let log = '';
  const driver = track(spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: appEnv, stdio: ['ignore', 'pipe', 'pipe'],
  }));
  driver.stdout.on('data', (c) => { log += c; });
  driver.stderr.on('data', (c) => { log += c; });
  const base = `http://127.0.0.1:${port}`;
  const app = new App({ base, driver, bus, screen, home, env: appEnv, log: () => log });
  try {
    await waitFor(async () => (await fetch(`${base}/status`, { signal: AbortSignal.timeout(2_000) })).ok,
      { timeout: 30_000, what: 'WebKitWebDriver' });
    app.launchedAt = Date.now();  // the driver starts the program on this request
    const session = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
    }, LONG);
    app.session = session.sessionId;
    const name = binary.split('/').pop().slice(0, 15);
    // A script runs under its interpreter's name, with its own path among the arguments.
    app.pid = await waitFor(() => childrenOf(driver.pid).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === name || readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(binary);
      } catch { return false; }
    }), { timeout: 20_000, what: `the ${name} process` });
    live.add(app.pid);
    if (plain) return app;
    await waitFor(() => app.exec('main', 'return document.readyState === "complete"'), { what: 'the planner page' });
  } catch (error) {
    error.message += `\n--- driver log ---\n${log}`;
    await app.stop();
    throw error;
  }
  return app;
}

class App {
  constructor({ base, driver, bus, screen, home, env, log }) {
    Object.assign(this, { base, driver, bus, screen, home, env, log });
    this.session = null;
    this.pid = null;
    this.handles = new Map();  // label -> window handle
    this.current = null;
  }

  path(p) { return `/session/${this.session}${p}`; }

  /** Switches to the window with `label`, waiting for it to exist. */
  async window(label, { timeout = 30_000 } = {}) {
    const known = this.handles.get(label);
    if (known) {
      if (this.current !== known) {
        await request(this.base, 'POST', this.path('/window'), { handle: known });
        this.current = known;
      }
      return known;
    }
    return waitFor(async () => {
      const handles = await request(this.base, 'GET', this.path('/window/handles'));
      for (const handle of handles) {
        if ([...this.handles.values()].includes(handle)) continue;
        await request(this.base, 'POST', this.path('/window'), { handle });
        this.current = handle;
        const found = await request(this.base, 'POST', this.path('/execute/sync'), {
          script: 'return window.__DOVRANE_SHELL__ ? window.__DOVRANE_SHELL__.label : null', args: [],
        });
        if (found) this.handles.set(found, handle);
        if (found === label) return handle;
      }
      return null;
    }, { timeout, what: `the window "${label}"` });
  }

  /** Runs `script` in the window the session is on, without looking for a label. */
  run(script, ...args) {
    return request(this.base, 'POST', this.path('/execute/sync'), { script, args });
  }

  /** Runs `script` (a function body; `arguments` holds args) in the page of `label`. */
  async exec(label, script, ...args) {
    await this.window(label);
    return request(this.base, 'POST', this.path('/execute/sync'), { script, args });
  }

  /** Runs `script` inside the frame the CSS `selector` finds in the page of `label`. */
  async execInFrame(label, selector, script, ...args) {
    await this.window(label);
    const element = await request(this.base, 'POST', this.path('/element'), { using: 'css selector', value: selector });
    await request(this.base, 'POST', this.path('/frame'), { id: element });
    try {
      return await request(this.base, 'POST', this.path('/execute/sync'), { script, args });
    } finally {
      await request(this.base, 'POST', this.path('/frame/parent'), {});
    }
  }

  /**
   * Calls a command through the page's bridge: {ok: true, value} or {ok: false, message, isError}.
   * (A result object with an `error` member would read as a WebDriver failure, hence `message`.)
   */
  invoke(label, cmd, args = {}) {
    return this.exec(label, `return window.__DOVRANE_SHELL__.invoke(arguments[0], arguments[1]).then(
      (value) => ({ ok: true, value }),
      (e) => ({ ok: false, message: e instanceof Error ? e.message : String(e), isError: e instanceof Error }))`,
    cmd, args);
  }

  /** Subscribes the page of `label` to `event`; payloads collect in window.__received[event]. */
  listen(label, event, target = null) {
    return this.exec(label, `const [event, target] = arguments;
      window.__received = window.__received || {};
      window.__received[event] = window.__received[event] || [];
      return window.__DOVRANE_SHELL__.listen(event, target, (p) => window.__received[event].push(p));`, event, target);
  }

  received(label, event) {
    return this.exec(label, 'return (window.__received && window.__received[arguments[0]]) || []', event);
  }

  /** Writes a PNG of the window of `label`, as the driver draws it. */
  async screenshot(label, file) {
    await this.window(label);
    writeFileSync(file, Buffer.from(await request(this.base, 'GET', this.path('/screenshot')), 'base64'));
  }

  /** Runs xdotool on the app's display. */
  xdotool(...args) {
    return new Promise((done, reject) => {
      execFile('xdotool', args, { env: this.env, timeout: 20_000 }, (error, stdout) => (error ? reject(error) : done(stdout)));
    });
  }

  /** Starts another launch of the executable with the same environment; resolves to its exit code. */
  secondLaunch(args = [], timeout = LONG) {
    return new Promise((done, reject) => {
      const child = track(spawn(binaryPath(), args, { env: this.env, stdio: 'ignore' }));
      const timer = setTimeout(() => { kill(child, 'SIGKILL'); reject(new Error('the second launch did not end')); }, timeout);
      child.on('exit', (code, signal) => { clearTimeout(timer); done(code ?? signal); });
    });
  }

  async stop() {
    if (this.session) {
      try { await request(this.base, 'DELETE', this.path(''), undefined, 20_000); } catch { /* driver gone */ }
      this.session = null;
    }
    if (this.pid) await killTree(this.pid);
    await kill(this.driver);
    await this.bus?.stop();
    await this.screen?.stop();
    this.home?.remove();
  }
}

let axeSource = null;

/**
 * The WCAG 2.1 A/AA findings of axe-core on the page of `label` in `theme`, once its animations
 * have settled. The driver evaluates the script, so the page's script policy does not stop it.
 */
export async function axeFindings(app, label, theme) {
  if (axeSource === null) {
    const appRequire = createRequire(new URL('../../../app/package.json', import.meta.url));
    axeSource = readFileSync(appRequire.resolve('axe-core/axe.min.js'), 'utf8');
  }
  if (!(await app.exec(label, 'return typeof window.axe === "object"'))) await app.exec(label, `${axeSource}\n;window.axe = axe; return true;`);
  await app.exec(label, 'document.documentElement.setAttribute("data-theme", arguments[0]); return true;', theme);
  await waitFor(async () => (await app.exec(label, 'return document.getAnimations().every((a) => a.playState !== "running")')) === true, { what: 'the page to settle' });
  return app.exec(label, `return window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'],
    }).then((r) => r.violations.map((v) => ({ id: v.id, targets: v.nodes.map((n) => n.target.join(' ')) })));`);
}

const cloudRequire = createRequire(new URL('../../../cloud/package.json', import.meta.url));

/** A custom token for `uid`, minted by firebase-admin on the local auth emulator at `authHost`. */
export async function customToken(projectId, uid, authHost) {
  process.env.FIREBASE_AUTH_EMULATOR_HOST = authHost;
  const { initializeApp, deleteApp } = cloudRequire('firebase-admin/app');
  const { getAuth } = cloudRequire('firebase-admin/auth');
  const admin = initializeApp({ projectId }, `test-token-${Date.now()}`);
  try {
    return await getAuth(admin).createCustomToken(uid);
  } finally {
    await deleteApp(admin);
  }
}

/**
 * Signs the planner in through the browser hand-off, as a user does: its Google button opens the
 * browser (`browser`, a fakeBrowser passed to launchApp) on the sign-in page, and the loopback
 * callback gets a custom token for `uid`. Resolves with the sign-in link.
 */
export async function signInThroughBrowser(app, browser, { projectId, authHost, uid, lang = 'en' }) {
  const screen = () => app.exec('main', 'return document.querySelector("#root > main")?.getAttribute("data-screen") ?? null');
  await waitFor(async () => (await screen()) === 'signIn', { timeout: LONG, what: 'the sign-in screen' });
  await app.exec('main', 'document.querySelector(\'[data-provider="google"]\').click(); return true');
  await waitFor(() => existsSync(browser.record), { timeout: 30_000, what: 'the browser to open the sign-in page' });
  // The record is the argument count, then the arguments.
  const link = new URL(readFileSync(browser.record, 'utf8').split('\n')[1]);
  const token = await customToken(projectId, uid, authHost);
  const answer = await fetch(`http://127.0.0.1:${link.searchParams.get('port')}/callback`, {
    method: 'POST',
    body: new URLSearchParams({ state: link.searchParams.get('state') ?? '', token, lang }),
    signal: AbortSignal.timeout(20_000),
  });
  if (answer.status !== 200) throw new Error(`the sign-in callback answered ${answer.status}`);
  return link;
}
