// Self-update on the real application: a local HTTPS release host with a test authority, releases
// signed by minisign with a key made here, the check and download with every refusal, the install
// into an installed bundle in a temporary folder with the restart into the new program, and a quit
// that arrives during an install.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { alive, binaryPath, launchApp, runningFrom, sleep, waitFor } from './harness.mjs';
import { startReleaseHost } from './updater/server.mjs';

const options = { timeout: 240_000 };
const identifier = 'com.talveno.dovrane.desktop';
const realBinary = binaryPath();

/** A folder for one group of tests: a signing key, an installed bundle and a release host. */
async function makeWorld(name) {
  const root = mkdtempSync(join(tmpdir(), `dovrane-update-${name}-`));
  execFileSync('minisign', ['-G', '-W', '-p', join(root, 'k.pub'), '-s', join(root, 'k.key')], { stdio: 'ignore' });
  const host = await startReleaseHost();
  const bundle = join(root, 'apps', 'Dovrane');
  makeBundle(bundle, '1.0.0');
  const world = {
    root, host, bundle,
    pubkey: readFileSync(join(root, 'k.pub')).toString('base64'),
    /** Writes the updater test settings; `section` is merged over the usual one. */
    settings(section = {}, extra = {}) {
      const file = join(root, 'settings.json');
      writeFileSync(file, JSON.stringify({
        updater: { endpoints: [host.url('/latest.json')], pubkey: world.pubkey, requireSignedVersion: true, ...section },
        caFile: host.ca,
        ...extra,
      }));
      return file;
    },
    /** Packs a bundle folder into a release archive and signs it with `comment`. */
    release(version, { program = true, comment = `timestamp:1700000000\tfile:dovrane.tar.gz\tversion:${version}` } = {}) {
      const stage = mkdtempSync(join(root, 'stage-'));
      makeBundle(join(stage, `Dovrane-${version}`), version, { program });
      const archive = join(root, `release-${version}-${Math.random().toString(36).slice(2)}.tar.gz`);
      execFileSync('tar', ['-czf', archive, '-C', stage, `Dovrane-${version}`]);
      rmSync(stage, { recursive: true, force: true });
      execFileSync('minisign', ['-S', '-s', join(root, 'k.key'), '-m', archive, '-t', comment], { stdio: 'ignore' });
      return { archive, signature: readFileSync(`${archive}.minisig`).toString('base64') };
    },
    /** Announces `version` at /latest.json with the archive served at `path`. */
    announce(version, signature, path) {
      host.route('/latest.json', { json: { version, notes: 'test', pub_date: '2024-05-01T12:00:00Z',
        platforms: { 'linux-x86_64': { url: `{https}${path}`, signature } } } });
    },
    async remove() {
      await host.stop();
      try { chmodSync(join(root, 'apps'), 0o755); } catch { /* gone */ }
      rmSync(root, { recursive: true, force: true });
    },
  };
  return world;
}

/** A bundle folder: the program, its description and a marker naming the version. */
function makeBundle(folder, version, { program = true } = {}) {
  mkdirSync(folder, { recursive: true });
  if (program) copyFileSync(realBinary, join(folder, 'dovrane'));
  if (program) chmodSync(join(folder, 'dovrane'), 0o755);
  writeFileSync(join(folder, 'bundle.json'), JSON.stringify({ identifier, version }));
  writeFileSync(join(folder, `marker-${version}`), version);
}

/** Launches the program `<folder>/dovrane` (the harness launches `<DOVRANE_BUILD_DIR>/dovrane`). */
async function launchFrom(folder, env) {
  const saved = process.env.DOVRANE_BUILD_DIR;
  process.env.DOVRANE_BUILD_DIR = folder;
  try {
    return await launchApp({ env: { NO_PROXY: '127.0.0.1', no_proxy: '127.0.0.1', ...env } });
  } finally {
    process.env.DOVRANE_BUILD_DIR = saved;
  }
}

/** A launcher script that runs the installed program as its child and records its exit status. */
function statusLauncher(world, { readOnly = false } = {}) {
  const folder = join(world.root, 'launcher');
  mkdirSync(folder, { recursive: true });
  const apps = join(world.root, 'apps');
  const program = join(world.bundle, 'dovrane');
  const status = join(world.root, 'status');
  // Root is not stopped by permissions: a read-only bind mount in a mount namespace of its own is.
  const run = readOnly && process.getuid() === 0
    ? `unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' sh '${apps}' '${program}' "$@"`
    : `'${program}' "$@"`;
  writeFileSync(join(folder, 'dovrane'), `#!/bin/sh\n${run}\necho $? > '${status}'\n`);
  chmodSync(join(folder, 'dovrane'), 0o755);
  if (readOnly && process.getuid() !== 0) chmodSync(apps, 0o555);
  return { folder, status };
}

function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) out.push(Number(entry));
    } catch { /* gone */ }
  }
  return out;
}

/** The installed program's process under a launcher script. */
function programUnder(app, program) {
  return waitFor(() => [app.pid, ...childrenOf(app.pid)].find((pid) => {
    try { return readlinkSync(`/proc/${pid}/exe`) === program; } catch { return false; }
  }), { timeout: 30_000, what: 'the installed program' });
}

const check = (app) => app.invoke('main', 'check_for_update');

/** Starts install_update without waiting for it (a successful one never answers). */
async function startInstall(app) {
  await app.exec('main', `window.__install = null;
    window.__DOVRANE_SHELL__.invoke('install_update', {}).then(
      (value) => { window.__install = { ok: true, value }; },
      (e) => { window.__install = { ok: false, message: e.message }; });
    return true;`);
}
const installAnswer = (app) => waitFor(() => app.exec('main', 'return window.__install'), { timeout: 60_000, what: 'the install answer' });

function killAll(pids) {
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
}

describe('checking and downloading', options, () => {
  let world;
  let app;
  let good;
  before(async () => {
    world = await makeWorld('check');
    good = world.release('1.0.1');
    world.host.route('/latest.json', { status: 204 });
    app = await launchFrom(world.bundle, { DOVRANE_UPDATER_TEST_SETTINGS: world.settings() });
  });
  after(async () => {
    await app?.stop();
    await world?.remove();
  });

  test('no release: up to date, and nothing to install', async () => {
    assert.deepEqual(await check(app), { ok: true, value: { kind: 'upToDate' } });
    assert.deepEqual(await app.invoke('main', 'install_update'), { ok: false, message: 'no update is ready', isError: true });
  });

  test('a newer signed release is downloaded once and held', async () => {
    world.host.route('/dovrane-1.0.1.tar.gz', { file: good.archive });
    world.announce('1.0.1', good.signature, '/dovrane-1.0.1.tar.gz');
    assert.deepEqual(await check(app), { ok: true, value: { kind: 'ready', version: '1.0.1' } });
    assert.deepEqual(await check(app), { ok: true, value: { kind: 'ready', version: '1.0.1' } });
    assert.equal(world.host.count('/dovrane-1.0.1.tar.gz'), 1);
  });

  test('refused releases keep the held one', async () => {
    const other = world.release('1.0.4');
    const unversioned = world.release('1.0.5', { comment: 'timestamp:1700000000\tfile:dovrane.tar.gz' });
    world.host.route('/other.tar.gz', { file: other.archive });
    world.host.route('/unversioned.tar.gz', { file: unversioned.archive });
    world.host.route('http:/plain.tar.gz', { file: good.archive });
    world.host.route('/to-plain.tar.gz', { status: 302, location: '{http}/plain.tar.gz' });
    const cases = [
      ['1.0.2', good.signature, '/other.tar.gz', 'the signature does not match the archive'],
      ['1.0.3', other.signature, '/other.tar.gz', 'the signature is for version 1.0.4'],
      ['1.0.5', unversioned.signature, '/unversioned.tar.gz', 'the signature states no version'],
    ];
    for (const [version, signature, path, why] of cases) {
      world.announce(version, signature, path);
      assert.deepEqual(await check(app), { ok: false, message: `update ${version} refused: ${why}`, isError: true }, version);
    }
    world.host.route('/latest.json', { json: { version: '1.0.6', url: world.host.httpUrl('/plain.tar.gz'), signature: good.signature } });
    assert.deepEqual(await check(app), { ok: false, isError: true,
      message: `update 1.0.6 refused: the archive URL ${world.host.httpUrl('/plain.tar.gz')} is not https` });
    world.announce('1.0.7', good.signature, '/to-plain.tar.gz');
    assert.deepEqual(await check(app), { ok: false, isError: true,
      message: `update 1.0.7 refused: ${world.host.url('/to-plain.tar.gz')} redirected to ${world.host.httpUrl('/plain.tar.gz')}, which is not https` });
    assert.equal(world.host.count('http:/plain.tar.gz'), 0);

    // 1.0.1 is still held: offered again, it is ready without a second download.
    world.announce('1.0.1', good.signature, '/dovrane-1.0.1.tar.gz');
    assert.deepEqual(await check(app), { ok: true, value: { kind: 'ready', version: '1.0.1' } });
    assert.equal(world.host.count('/dovrane-1.0.1.tar.gz'), 1);
  });

  test('a failing manifest is a failed check; none announced drops the held release', async () => {
    world.host.route('/latest.json', { status: 500, body: 'down' });
    assert.deepEqual(await check(app), { ok: false, isError: true,
      message: `update check failed: ${world.host.url('/latest.json')} answered HTTP 500` });
    world.host.route('/latest.json', { status: 204 });
    assert.deepEqual(await check(app), { ok: true, value: { kind: 'upToDate' } });
    assert.deepEqual(await app.invoke('main', 'install_update'), { ok: false, message: 'no update is ready', isError: true });
  });
});

describe('settings', options, () => {
  test('an unsafe switch is refused before anything is fetched', async () => {
    const world = await makeWorld('settings');
    let app;
    try {
      world.host.route('/latest.json', { status: 204 });
      app = await launchFrom(world.bundle, {
        DOVRANE_UPDATER_TEST_SETTINGS: world.settings({ dangerousInsecureTransportProtocol: true }),
      });
      assert.deepEqual(await check(app), { ok: false, isError: true,
        message: 'dangerousInsecureTransportProtocol is not allowed in a release' });
      assert.equal(world.host.count('/latest.json'), 0);
    } finally {
      await app?.stop();
      await world.remove();
    }
  });
});

describe('installing', options, () => {
  test('a quit during a successful install ends in the new version as the one instance', async () => {
    const world = await makeWorld('install');
    const hold = join(world.root, 'hold');
    const program = join(world.bundle, 'dovrane');
    let app;
    let fresh = [];
    try {
      const release = world.release('1.0.1');
      world.host.route('/dovrane-1.0.1.tar.gz', { file: release.archive });
      world.announce('1.0.1', release.signature, '/dovrane-1.0.1.tar.gz');
      app = await launchFrom(world.bundle, {
        DOVRANE_UPDATER_TEST_SETTINGS: world.settings({}, { holdFile: hold }),
      });
      const old = app.pid;
      assert.deepEqual(await check(app), { ok: true, value: { kind: 'ready', version: '1.0.1' } });

      writeFileSync(hold, '');
      await startInstall(app);
      await sleep(500);
      process.kill(old, 'SIGTERM');  // the shell's exit request
      await sleep(1_500);
      assert.ok(alive(old), 'the quit is held back while the install runs');
      assert.ok(existsSync(join(world.bundle, 'marker-1.0.0')));

      rmSync(hold);
      await waitFor(() => !alive(old), { timeout: 60_000, what: 'the old process to end' });
      fresh = await waitFor(() => { const p = runningFrom(program); return p.length ? p : null; },
        { timeout: 60_000, what: 'the new program to start' });
      assert.equal(fresh.length, 1);
      assert.ok(existsSync(join(world.bundle, 'marker-1.0.1')));
      assert.ok(!existsSync(join(world.bundle, 'marker-1.0.0')));
      assert.deepEqual(JSON.parse(readFileSync(join(world.bundle, 'bundle.json'), 'utf8')), { identifier, version: '1.0.1' });
      assert.deepEqual(readdirSync(dirname(world.bundle)), ['Dovrane'], 'no staging or old folder is left');

      // The new program owns the single instance: another launch hands over and ends at once.
      await sleep(2_000);
      const second = await new Promise((done, reject) => {
        const child = spawn(program, [], { env: app.env, stdio: 'ignore' });
        const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the second launch did not end')); }, 60_000);
        child.on('exit', (code) => { clearTimeout(timer); done(code); });
      });
      assert.equal(second, 0);
      assert.ok(alive(fresh[0]), 'the new version keeps running');
    } finally {
      killAll(fresh);
      killAll(runningFrom(program));
      await app?.stop();
      await world.remove();
    }
  });

  test('a failing install answers, keeps the release, and carries out a quit held during it with status 0', async () => {
    const world = await makeWorld('fail');
    const hold = join(world.root, 'hold');
    const program = join(world.bundle, 'dovrane');
    const launcher = statusLauncher(world);
    let app;
    try {
      const broken = world.release('1.0.1', { program: false });
      world.host.route('/dovrane-1.0.1.tar.gz', { file: broken.archive });
      world.announce('1.0.1', broken.signature, '/dovrane-1.0.1.tar.gz');
      app = await launchFrom(launcher.folder, { DOVRANE_UPDATER_TEST_SETTINGS: world.settings({}, { holdFile: hold }) });
      const pid = await programUnder(app, program);
      assert.deepEqual(await check(app), { ok: true, value: { kind: 'ready', version: '1.0.1' } });

      const failed = 'update could not be installed: the archive\'s bundle has no program dovrane';
      assert.deepEqual(await app.invoke('main', 'install_update'), { ok: false, isError: true, message: failed });
      assert.deepEqual(await app.invoke('main', 'install_update'), { ok: false, isError: true, message: failed },
        'the release is still held for a retry');
      assert.ok(existsSync(join(world.bundle, 'marker-1.0.0')));
      assert.ok(alive(pid));

      writeFileSync(hold, '');
      await startInstall(app);
      await sleep(500);
      process.kill(pid, 'SIGTERM');
      await sleep(1_500);
      assert.ok(alive(pid), 'the quit waits for the install');
      assert.ok(!existsSync(launcher.status));
      rmSync(hold);
      await waitFor(() => existsSync(launcher.status) && readFileSync(launcher.status, 'utf8').trim() !== '',
        { timeout: 60_000, what: 'the program to exit' });
      assert.equal(readFileSync(launcher.status, 'utf8').trim(), '0');
      assert.ok(existsSync(join(world.bundle, 'marker-1.0.0')), 'the installed bundle is untouched');
    } finally {
      killAll(runningFrom(program));
      await app?.stop();
      await world.remove();
    }
  });

  test('a read-only install folder fails with the reason and keeps the release', async () => {
    const world = await makeWorld('readonly');
    const program = join(world.bundle, 'dovrane');
    const launcher = statusLauncher(world, { readOnly: true });
    let app;
    try {
      const release = world.release('1.0.1');
      world.host.route('/dovrane-1.0.1.tar.gz', { file: release.archive });
      world.announce('1.0.1', release.signature, '/dovrane-1.0.1.tar.gz');
      app = await launchFrom(launcher.folder, { DOVRANE_UPDATER_TEST_SETTINGS: world.settings() });
      await programUnder(app, program);
      assert.deepEqual(await check(app), { ok: true, value: { kind: 'ready', version: '1.0.1' } });
      const reason = process.getuid() === 0 ? 'Read-only file system' : 'Permission denied';
      const failed = `update could not be installed: cannot prepare the update beside ${world.bundle}: ${reason}`;
      assert.deepEqual(await app.invoke('main', 'install_update'), { ok: false, isError: true, message: failed });
      assert.deepEqual(await app.invoke('main', 'install_update'), { ok: false, isError: true, message: failed });
      assert.ok(existsSync(join(world.bundle, 'marker-1.0.0')));
    } finally {
      killAll(runningFrom(program));
      await app?.stop();
      await world.remove();
    }
  });
});
