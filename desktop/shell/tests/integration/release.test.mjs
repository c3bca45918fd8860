// A release made by scripts/release, taken by an installed older build: the settings and key checks
// that stop a release before anything is built, the bundle and its desktop entry, the install into
// a home's XDG folders and its removal, and the update over the local HTTPS release host with the
// restart into the new version.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { alive, binaryPath, freePort, launchApp, runningFrom, sleep, waitFor } from './harness.mjs';
import { startReleaseHost } from './updater/server.mjs';
import * as peers from './work-peers.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../../..');
const identifier = 'com.talveno.dovrane.desktop';
const entryName = `${identifier}.desktop`;
const buildDir = dirname(binaryPath());
// The release build folder is kept between runs, so a run after the first only relinks.
const releaseBuild = join(buildDir, 'release-test');
const options = { timeout: 900_000 };

const settings = {
  DOVRANE_CLOUD_ENV: 'prod',
  DOVRANE_FIREBASE_API_KEY: 'test-api-key',
  DOVRANE_FIREBASE_AUTH_DOMAIN: 'dovrane-planner.firebaseapp.com',
  DOVRANE_FIREBASE_PROJECT_ID: 'dovrane-planner',
  DOVRANE_FIREBASE_APP_ID: '1:0:web:test',
  DOVRANE_RECAPTCHA_SITE_KEY: 'test-site-key',
};
const envText = (values) => Object.entries(values).map(([k, v]) => `${k}=${v}\n`).join('');

/** Runs a script of the repository; resolves to {code, stdout, stderr}. */
function script(name, args, env, timeout = 840_000) {
  return new Promise((done) => {
    execFile(join(repo, 'scripts', name), args, { env: { PATH: process.env.PATH, HOME: process.env.HOME, ...env }, timeout, maxBuffer: 64 << 20 },
      (error, stdout, stderr) => done({ code: error ? (error.code ?? error.signal) : 0, stdout, stderr }));
  });
}

/** A minisign key pair without a password, kept in the release build folder between runs. */
function testKey() {
  const dir = join(releaseBuild, 'test-key');
  if (!existsSync(join(dir, 'release.pub'))) {
    mkdirSync(dir, { recursive: true });
    rmSync(join(dir, 'release.key'), { force: true });
    execFileSync('minisign', ['-G', '-W', '-p', join(dir, 'release.pub'), '-s', join(dir, 'release.key')], { stdio: 'ignore' });
  }
  return { key: join(dir, 'release.key'), pub: join(dir, 'release.pub') };
}

function validate(entry) {
  execFileSync('desktop-file-validate', [entry], { stdio: 'pipe' });
}

/** Every path under `dir`, relative, sorted. */
function tree(dir) {
  const out = [];
  const walk = (d, prefix) => {
    for (const name of readdirSync(d, { withFileTypes: true })) {
      out.push(prefix + name.name);
      if (name.isDirectory()) walk(join(d, name.name), `${prefix}${name.name}/`);
    }
  };
  walk(dir, '');
  return out.sort();
}

async function webdriver(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60_000),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

describe('a release that cannot be made', () => {
  let root;
  before(() => { root = mkdtempSync(join(tmpdir(), 'dovrane-release-refused-')); });
  after(() => rmSync(root, { recursive: true, force: true }));

  test('stops with one line before anything is built', async () => {
    execFileSync('minisign', ['-G', '-W', '-p', join(root, 'k.pub'), '-s', join(root, 'k.key')], { stdio: 'ignore' });
    const { DOVRANE_RECAPTCHA_SITE_KEY, ...withoutSiteKey } = settings;
    writeFileSync(join(root, 'good.env'), envText(settings));
    writeFileSync(join(root, 'no-site-key.env'), envText({ ...withoutSiteKey, DOVRANE_RECAPTCHA_SITE_KEY: '' }));
    writeFileSync(join(root, 'emulator.env'), envText({ ...settings, DOVRANE_CLOUD_ENV: 'emulator' }));
    const good = { DOVRANE_APP_ENV: join(root, 'good.env'), DOVRANE_RELEASE_KEY: join(root, 'k.key') };
    const cases = [
      [{ ...good, DOVRANE_APP_ENV: join(root, 'none.env') }, `${join(root, 'none.env')} is missing`],
      [{ ...good, DOVRANE_APP_ENV: join(root, 'no-site-key.env') }, 'DOVRANE_RECAPTCHA_SITE_KEY is not set in'],
      [{ ...good, DOVRANE_APP_ENV: join(root, 'emulator.env') }, 'DOVRANE_CLOUD_ENV is "emulator"'],
      [{ ...good, DOVRANE_RELEASE_KEY: '' }, 'DOVRANE_RELEASE_KEY must name the minisign secret key file'],
      [{ ...good, DOVRANE_RELEASE_KEY: join(root, 'gone.key') }, `the signing key ${join(root, 'gone.key')} (DOVRANE_RELEASE_KEY) does not exist`],
      [{ ...good, DOVRANE_RELEASE_VERSION: '1.0' }, 'the version "1.0" is not a semantic version'],
      [{ ...good, DOVRANE_RELEASE_BASE_URL: 'http://example.com/' }, 'DOVRANE_RELEASE_BASE_URL must be an https URL'],
    ];
    for (const [env, line] of cases) {
      const build = join(root, 'build');
      const result = await script('release', [], { ...env, DOVRANE_RELEASE_BUILD_DIR: build, DOVRANE_RELEASE_DIR: join(root, 'out') }, 60_000);
      assert.equal(result.code, 1, line);
      const lines = result.stderr.trim().split('\n');
      assert.equal(lines.length, 1, result.stderr);
      assert.ok(lines[0].startsWith('release: ') && lines[0].includes(line), `${lines[0]} should say ${line}`);
      assert.ok(!existsSync(build) && !existsSync(join(root, 'out')), `nothing is built for: ${line}`);
    }
  });
});

describe('a release taken by an installed older build', options, () => {
  let root;
  let host;
  let out;
  let home;
  let data;
  let pub;
  const version = '1.0.1';
  const archive = `dovrane-${version}-linux-x86_64.tar.gz`;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'dovrane-release-'));
    host = await startReleaseHost();
    out = join(root, 'out');
    home = join(root, 'home');
    data = join(home, '.local', 'share');
    mkdirSync(home);
    const key = testKey();
    pub = key.pub;
    writeFileSync(join(root, 'app.env'), envText(settings));
    const started = Date.now();
    const made = await script('release', [], {
      DOVRANE_APP_ENV: join(root, 'app.env'),
      DOVRANE_RELEASE_KEY: key.key,
      DOVRANE_RELEASE_VERSION: version,
      DOVRANE_RELEASE_BASE_URL: host.url('/releases'),
      DOVRANE_RELEASE_NOTES: 'Tasks "keep" their order',
      DOVRANE_RELEASE_DIR: out,
      DOVRANE_RELEASE_BUILD_DIR: releaseBuild,
    });
    assert.equal(made.code, 0, `${made.stdout}\n${made.stderr}`);
    console.log(`# the release build took ${Math.round((Date.now() - started) / 1000)} s`);
    // The older version: this build folder's own bundle (non-prod, so its updater takes test settings).
    execFileSync('cmake', ['--build', buildDir, '--target', 'dovrane_bundle'], { stdio: 'ignore' });
  });
  after(async () => {
    await host?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  test('the output folder holds the bundle, the signed archive and the manifest', () => {
    assert.deepEqual(readdirSync(out).sort(), ['Dovrane', archive, `${archive}.minisig`, 'latest.json']);
    assert.deepEqual(tree(join(out, 'Dovrane')), ['bundle.json', entryName, 'dovrane', 'icons',
      'icons/128x128.png', 'icons/128x128@2x.png', 'icons/32x32.png', 'icons/icon.icns', 'icons/icon.ico', 'icons/icon.png']);
    assert.deepEqual(JSON.parse(readFileSync(join(out, 'Dovrane', 'bundle.json'), 'utf8')), { identifier, version });
    const entry = join(out, 'Dovrane', entryName);
    validate(entry);
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^Name=Dovrane$/m);
    assert.match(text, new RegExp(`^Icon=${identifier.replaceAll('.', '\\.')}$`, 'm'));
    assert.match(text, /^Categories=Office;/m);

    // The archive holds the one bundle folder the updater unpacks.
    const listed = execFileSync('tar', ['-tzf', join(out, archive)], { encoding: 'utf8' }).trim().split('\n');
    assert.ok(listed.every((p) => p.startsWith('Dovrane/')), listed.join('\n'));
    assert.ok(listed.includes('Dovrane/dovrane') && listed.includes('Dovrane/bundle.json'));

    const manifest = JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8'));
    assert.deepEqual(Object.keys(manifest), ['version', 'notes', 'pub_date', 'platforms']);
    assert.equal(manifest.version, version);
    assert.equal(manifest.notes, 'Tasks "keep" their order');
    assert.match(manifest.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const release = manifest.platforms['linux-x86_64'];
    assert.equal(release.url, host.url(`/releases/${archive}`));
    assert.equal(Buffer.from(release.signature, 'base64').toString(), readFileSync(join(out, `${archive}.minisig`), 'utf8'));
    // The real tool verifies it, and the trusted comment ends with the version.
    const verified = execFileSync('minisign', ['-V', '-p', pub, '-m', join(out, archive)], { encoding: 'utf8' });
    assert.match(verified, new RegExp(`^Trusted comment: .*version:${version.replaceAll('.', '\\.')}$`, 'm'));
  });

  test('installing again replaces the install, and uninstalling removes exactly what it put there', async () => {
    const own = join(root, 'own-home');
    const ownData = join(own, 'data');
    mkdirSync(join(ownData, 'applications'), { recursive: true });
    writeFileSync(join(ownData, 'applications', 'other.desktop'), '[Desktop Entry]\n');
    const env = { HOME: own, XDG_DATA_HOME: ownData, DOVRANE_INSTALL_BUNDLE: join(out, 'Dovrane') };
    const before = tree(own);
    for (let i = 0; i < 2; i += 1) {
      const installed = await script('install', [], env, 60_000);
      assert.equal(installed.code, 0, installed.stderr);
    }
    const program = join(ownData, 'dovrane-desktop', 'Dovrane', 'dovrane');
    assert.ok(existsSync(program));
    assert.deepEqual(readdirSync(join(ownData, 'dovrane-desktop')).sort(), ['Dovrane', 'installed']);
    const entry = join(ownData, 'applications', entryName);
    validate(entry);
    assert.match(readFileSync(entry, 'utf8'), new RegExp(`^Exec="${program}"$`, 'm'));
    for (const size of [32, 128, 256, 512])
      assert.ok(existsSync(join(ownData, 'icons', 'hicolor', `${size}x${size}`, 'apps', `${identifier}.png`)), `${size} px icon`);

    const removed = await script('install', ['--uninstall'], env, 60_000);
    assert.equal(removed.code, 0, removed.stderr);
    assert.deepEqual(tree(own), before);
  });

  test('the installed older build checks, downloads, installs on quit and restarts into the release', options, async () => {
    const installed = await script('install', [], { HOME: home, DOVRANE_INSTALL_BUNDLE: join(buildDir, 'bundle', 'Dovrane') }, 60_000);
    assert.equal(installed.code, 0, installed.stderr);
    const bundle = join(data, 'dovrane-desktop', 'Dovrane');
    const program = join(bundle, 'dovrane');
    validate(join(data, 'applications', entryName));
    assert.equal(JSON.parse(readFileSync(join(bundle, 'bundle.json'), 'utf8')).version, '1.0.0');

    host.route('/latest.json', { file: join(out, 'latest.json') });
    host.route(`/releases/${archive}`, { file: join(out, archive) });
    const hold = join(root, 'hold');
    const testSettings = join(root, 'updater.json');
    writeFileSync(testSettings, JSON.stringify({
      updater: { endpoints: [host.url('/latest.json')], pubkey: readFileSync(pub).toString('base64'), requireSignedVersion: true },
      caFile: host.ca,
      holdFile: hold,
    }));
    let app;
    let driver;
    let fresh = [];
    try {
      app = await launchApp({ binary: program, env: {
        HOME: home, XDG_DATA_HOME: data, NO_PROXY: '127.0.0.1', no_proxy: '127.0.0.1', DOVRANE_UPDATER_TEST_SETTINGS: testSettings,
      } });
      const old = app.pid;
      assert.deepEqual(await app.invoke('main', 'check_for_update'), { ok: true, value: { kind: 'ready', version } });
      assert.equal(host.count(`/releases/${archive}`), 1);

      // The planner's install, and a quit from the menu bar while it runs: the quit waits for it.
      writeFileSync(hold, '');
      await app.exec('main', `window.__DOVRANE_SHELL__.invoke('install_update', {}).catch(() => {}); return true;`);
      await sleep(500);
      process.kill(old, 'SIGTERM');
      await sleep(1_500);
      assert.ok(alive(old), 'the quit is held back while the install runs');
      rmSync(hold);
      await waitFor(() => !alive(old), { timeout: 60_000, what: 'the old version to end' });
      fresh = await waitFor(() => { const p = runningFrom(program); return p.length ? p : null; },
        { timeout: 60_000, what: 'the new version to start' });
      assert.equal(fresh.length, 1);
      assert.deepEqual(JSON.parse(readFileSync(join(bundle, 'bundle.json'), 'utf8')), { identifier, version });
      validate(join(data, 'applications', entryName));
      assert.ok(existsSync(join(data, 'icons', 'hicolor', '512x512', 'apps', `${identifier}.png`)));

      // The restarted program keeps its automation switch and inspector address: a driver attaches
      // to it and reads the version the running program reports.
      process.kill(app.driver.pid, 'SIGKILL');
      const inspector = readFileSync(`/proc/${fresh[0]}/environ`, 'utf8').split('\0')
        .find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1];
      assert.ok(inspector, 'the restarted program has the inspector address');
      const port = await freePort();
      driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1', `--target=${inspector}`], { stdio: 'ignore' });
      const base = `http://127.0.0.1:${port}`;
      await waitFor(async () => (await fetch(`${base}/status`, { signal: AbortSignal.timeout(2_000) })).ok,
        { timeout: 30_000, what: 'the second driver' });
      const session = await waitFor(() => webdriver(base, 'POST', '/session', { capabilities: { alwaysMatch: {} } }),
        { timeout: 60_000, what: 'a session with the new version' });
      assert.equal(session.capabilities.browserName, 'Dovrane');
      assert.equal(session.capabilities.browserVersion, version);

      // Through the bridge: the release is a prod build, so it ignores the test settings the old
      // build used and asks its own endpoint (unreachable here) instead of the test host.
      const asked = host.count('/latest.json');
      const answer = await waitFor(() => webdriver(base, 'POST', `/session/${session.sessionId}/execute/sync`, {
        script: `return window.__DOVRANE_SHELL__ && window.__DOVRANE_SHELL__.invoke('check_for_update', {}).then(
          (value) => ({ ok: true, value }), (e) => ({ ok: false, message: String(e && e.message) }))`,
        args: [],
      }), { timeout: 60_000, what: 'the bridge of the new version' });
      assert.equal(answer.ok, false, JSON.stringify(answer));
      assert.ok(answer.message.startsWith('update check failed: '), answer.message);
      assert.equal(host.count('/latest.json'), asked);
    } finally {
      for (const pid of [...fresh, ...runningFrom(program)]) {
        try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
      }
      if (driver) driver.kill('SIGKILL');
      await app?.stop();
    }
    const removed = await script('install', ['--uninstall'], { HOME: home }, 60_000);
    assert.equal(removed.code, 0, removed.stderr);
    assert.ok(!existsSync(join(data, 'dovrane-desktop')) && !existsSync(join(data, 'applications')) && !existsSync(join(data, 'icons')));
  });
});

describe('notifications', () => {
  test('carry the desktop entry name and icon, so the desktop shows them under the installed application', async () => {
    const bus = await peers.privateBus();
    let app;
    let server;
    let monitor;
    try {
      app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
      server = await peers.notificationServer(bus, { display: app.screen.display });
      let seen = '';
      monitor = spawn('dbus-monitor', ['--address', bus.address,
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { stdio: ['ignore', 'pipe', 'ignore'] });
      monitor.stdout.on('data', (chunk) => { seen += chunk; });
      await waitFor(() => seen.includes('NameAcquired') || seen.length > 0, { timeout: 30_000, what: 'the bus monitor' });
      assert.deepEqual(await app.invoke('main', 'show_notification', { id: 3, title: 'Task ends', body: 'Now', answers: false }),
        { ok: true, value: null });
      await waitFor(() => seen.includes('member=Notify') && seen.includes('"Task ends"'), { timeout: 30_000, what: 'the Notify call' });
      // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, timeout)
      const call = seen.slice(seen.indexOf('member=Notify'));
      const strings = [...call.matchAll(/^\s*string "(.*)"$/gm)].map((m) => m[1]);
      assert.deepEqual(strings.slice(0, 4), ['Dovrane', identifier, 'Task ends', 'Now']);
      assert.match(call, new RegExp(`string "desktop-entry"\\s+variant\\s+string "${identifier.replaceAll('.', '\\.')}"`));
    } finally {
      monitor?.kill('SIGTERM');
      server?.stop();
      await app?.stop();
      peers.stop(bus.child);
    }
  });
});
