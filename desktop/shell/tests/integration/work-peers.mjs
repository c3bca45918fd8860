// Real desktop peers for the work-mode tests: a session bus and an X display of their own (with
// openbox), a notification server (dunst), and the StatusNotifierItem read over the bus.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync, chmodSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Starts `command` and resolves with the child and the first line it prints on `fd` (1 or 3).
function startPrinting(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`${command} printed nothing: ${err}`)), 30000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n');
      if (line.length > 1) {
        clearTimeout(timer);
        resolve({ child, line: line[0].trim() });
      }
    });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${command} ended (${code}): ${err}`)); });
  });
}

export function stop(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// A session bus of its own, without service activation (so no notification server starts by itself).
export async function privateBus() {
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-bus-'));
  const config = join(dir, 'bus.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const { child, line } = await startPrinting('dbus-daemon', [`--config-file=${config}`, '--print-address=1', '--nofork']);
  return { address: line, child, dir };
}

// An X display of its own with openbox as its window manager.
export async function privateDisplay({ width = 1280, height = 1024, bus } = {}) {
  const { child, line } = await startPrinting('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp']);
  const display = `:${line}`;
  const env = { ...process.env, DISPLAY: display, ...(bus ? { DBUS_SESSION_BUS_ADDRESS: bus.address } : {}) };
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  await waitFor(async () => {
    const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env }).catch(() => ({ stdout: '' }));
    return /window id/.test(stdout);
  }, 'openbox to manage the display');
  return { display, child, wm, env };
}

export async function waitFor(check, what, limit = 30000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export function gdbus(bus, args) {
  return run('gdbus', [args[0], '--session', ...args.slice(1)], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
  }).then((r) => r.stdout.trim());
}

// The bus name of the process `pid` once it exports the menu-bar item.
export async function nameOfPid(bus, pid) {
  const names = await gdbus(bus, ['call', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames']);
  for (const name of names.match(/:\d+\.\d+/g) ?? []) {
    const owner = await gdbus(bus, ['call', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name]).catch(() => '');
    if (owner.match(/\d+/g)?.at(-1) === String(pid)) {
      const item = await gdbus(bus, ['introspect', '--dest', name, '--object-path', '/org/ayatana/NotificationItem/dovrane']).catch(() => '');
      if (item.includes('org.kde.StatusNotifierItem')) return name;
    }
  }
  return null;
}

// A notification server: dunst with a context-menu program that picks the answer named in a file.
export async function notificationServer(bus, display) {
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-dunst-'));
  const pick = join(dir, 'pick');
  const offered = join(dir, 'offered');
  const menu = join(dir, 'menu.sh');
  // dunst hands its context menu to this program, one "#title (summary) [id,action]" line each.
  writeFileSync(menu, `#!/bin/sh\ncat > '${offered}'\nwant=$(cat '${pick}')\ngrep -m1 ",$want\\]" '${offered}'\n`);
  chmodSync(menu, 0o755);
  const config = join(dir, 'dunstrc');
  writeFileSync(config, `[global]\n    dmenu = ${menu}\n    notification_limit = 0\n    sticky_history = yes\n` +
    '[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n[urgency_critical]\n    timeout = 0\n');
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, DISPLAY: display.display, XDG_CONFIG_HOME: dir };
  const child = spawn('dunst', ['-config', config], { env, stdio: 'ignore' });
  // Asked without activation, so the bus never starts another server in its place.
  await waitFor(async () => (await gdbus(bus, ['call', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.Notifications']).catch(() => '')).includes('true'),
  'the notification server');
  const ctl = (...args) => run('dunstctl', args, { env }).then((r) => r.stdout.trim());
  return {
    child,
    // Answers with the action `id` through the context menu; resolves to the menu's lines.
    async answer(id) {
      writeFileSync(pick, id);
      writeFileSync(offered, '');
      await ctl('context');
      const lines = await waitFor(() => readFileSync(offered, 'utf8'), 'the context menu');
      return lines.split('\n').filter(Boolean);
    },
    // Clicks the newest notification (its default action).
    async click() { await ctl('action', '0'); },
    async closeAll() { await ctl('close-all'); },
    async count(which) { return Number(await ctl('count', which)); },
    async history() { return JSON.parse(await ctl('history')).data[0].map((n) => n.summary.data); },
    stop: () => stop(child),
  };
}

// ---- the application itself ----

export const buildDir = process.env.DOVRANE_BUILD_DIR ?? join(import.meta.dirname, '../../../../build');
export const binary = () => join(buildDir, 'dovrane');

// Own HOME and XDG folders, so no other instance or earlier run is met.
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'dovrane-home-'));
  return {
    home,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_RUNTIME_DIR: home,
      NO_AT_BRIDGE: '1',
      LANG: 'en_US.UTF-8',
      TZ: 'UTC',
    },
  };
}

// Starts the executable directly; `exited` resolves with its status.
export function spawnApp({ env, args = [] }) {
  const child = spawn(binary(), args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (c) => { output += c; });
  child.stderr.on('data', (c) => { output += c; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // Stops it and waits, so a later start on the same bus is not a second instance.
  const halt = async () => {
    stop(child);
    await exited;
  };
  return { child, pid: child.pid, output: () => output, exited, stop: halt };
}

// ---- the menu-bar item over the bus ----

const itemPath = '/org/ayatana/NotificationItem/dovrane';
const menuPath = `${itemPath}/Menu`;

export async function trayItem(bus, pid) {
  const name = await waitFor(() => nameOfPid(bus, pid), 'the menu-bar item on the bus');
  const call = (path, method, ...args) => gdbus(bus, ['call', '--dest', name, '--object-path', path, '--method', method, ...args]);
  return {
    name,
    async property(key) {
      const text = await call(itemPath, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', key);
      const m = text.match(/^\(<(?:objectpath |uint32 )?'?(.*?)'?>,\)$/s);
      return m ? m[1] : text;
    },
    // The menu as [{id, label, type, toggle, state}] in order (it is exported shortly after the item).
    async menu() {
      const text = await waitFor(() => call(menuPath, 'com.canonical.dbusmenu.GetLayout', '0', '--', '-1', '@as []')
        .then((out) => (out.includes("'label'") ? out : null), () => null), 'the menu on the bus');
      const entries = [];
      for (const m of text.matchAll(/<\((\d+), \{(.*?)\}, @av \[\]\)>/g)) {
        const props = m[2];
        entries.push({
          id: Number(m[1]),
          label: props.match(/'label': <'(.*?)'>/)?.[1] ?? null,
          type: props.match(/'type': <'(.*?)'>/)?.[1] ?? 'standard',
          toggle: props.match(/'toggle-type': <'(.*?)'>/)?.[1] ?? null,
          state: props.match(/'toggle-state': <(-?\d+)>/) ? Number(props.match(/'toggle-state': <(-?\d+)>/)[1]) : null,
        });
      }
      return entries;
    },
    // Clicks the entry at `index` of the menu (separator included), as a tray host does.
    async click(index) {
      const entries = await this.menu();
      await call(menuPath, 'com.canonical.dbusmenu.Event', String(entries[index].id), 'clicked', '<0>', '0');
    },
  };
}

// ---- X windows under the window manager ----

export async function x(display, ...args) {
  const [command, ...rest] = args;
  const { stdout } = await run(command, rest, { env: display.env });
  return stdout.trim();
}

// The visible top-level window with exactly this title, or null.
export async function windowNamed(display, title) {
  const ids = await x(display, 'xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).catch(() => '');
  return ids.split('\n').filter(Boolean)[0] ?? null;
}
