// X peers for the quick-capture and shortcut tests: another client's window or key grab (the
// dovrane_capture_peer tool of the build directory), and what the window manager reports.
import { spawn, execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

import { waitFor } from './harness.mjs';

const live = new Set();
process.on('exit', () => {
  for (const pid of live) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
});

function peerPath() {
  const dir = process.env.DOVRANE_BUILD_DIR ?? process.env.BUILD_DIR;
  const bin = resolve(dir ?? '.', 'dovrane_capture_peer');
  if (!existsSync(bin)) throw new Error(`no peer tool at ${bin}`);
  return bin;
}

/** Starts the peer tool on the app's display; resolves with its first line and a stop function. */
export function startPeer(app, ...args) {
  return new Promise((done, reject) => {
    const child = spawn(peerPath(), args, { env: app.env, stdio: ['ignore', 'pipe', 'pipe'] });
    live.add(child.pid);
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`the peer printed nothing: ${err}`)), 20_000);
    const stop = () => new Promise((gone) => {
      if (child.exitCode !== null || child.signalCode !== null) return gone();
      child.once('exit', () => gone());
      child.kill('SIGKILL');
    });
    child.on('exit', () => live.delete(child.pid));
    child.stderr.on('data', (c) => { err += c; });
    child.stdout.on('data', (c) => {
      out += c;
      const nl = out.indexOf('\n');
      if (nl >= 0) { clearTimeout(timer); done({ line: out.slice(0, nl).trim(), pid: child.pid, stop }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the peer ended (${code}): ${err}`)); });
  });
}

/** Runs an X tool on the app's display; resolves with its trimmed output. */
export function x(app, command, ...args) {
  return new Promise((done, reject) => {
    execFile(command, args, { env: app.env, timeout: 20_000 }, (error, stdout, stderr) =>
      (error ? reject(new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`)) : done(stdout.trim())));
  });
}

/** The window the window manager reports active, as a number (null when none). */
export async function activeWindow(app) {
  const out = await x(app, 'xprop', '-root', '_NET_ACTIVE_WINDOW');
  const match = out.match(/window id # (0x[0-9a-f]+)/i);
  const id = match ? Number(match[1]) : 0;
  return id || null;
}

/** The visible windows of a process, with their sizes. */
export async function windowsOf(app, pid) {
  const list = await x(app, 'xdotool', 'search', '--onlyvisible', '--pid', String(pid)).catch(() => '');
  const out = [];
  for (const id of list.split('\n').filter(Boolean)) {
    const geometry = await x(app, 'xdotool', 'getwindowgeometry', id).catch(() => '');
    const size = geometry.match(/Geometry: (\d+)x(\d+)/);
    if (size) out.push({ id: Number(id), width: Number(size[1]), height: Number(size[2]) });
  }
  return out;
}

/** The shown quick-capture window (560 x 120) of the app, or null. */
export async function captureWindow(app) {
  return (await windowsOf(app, app.pid)).find((w) => w.width === 560 && w.height === 120)?.id ?? null;
}

/** A peer window that the window manager has made active; resolves with its id. */
export async function activePeerWindow(app, title) {
  const peer = await startPeer(app, 'window', title);
  const id = Number(peer.line);
  await waitFor(async () => {
    if ((await activeWindow(app)) === id) return true;
    await x(app, 'xdotool', 'windowactivate', String(id)).catch(() => {});
    return false;
  }, { what: `the peer window "${title}" to be active` });
  return { ...peer, id };
}
