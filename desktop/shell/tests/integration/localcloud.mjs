// The local cloud of `make run` for the tests and benchmarks of the real application: the emulators
// started by the same command line, an opener that writes down the sign-in page, sign-in through the
// local /desktop-sign-in page in Debian's chromium, and the planner's own add-task editor.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { defaultPorts, defaultProjectId } from '../../../cloud/emulators.mjs';
import { binaryPath, waitFor } from './harness.mjs';

const cloudCli = fileURLToPath(new URL('../../../cloud/emulators.mjs', import.meta.url));
const appRequire = createRequire(new URL('../../../app/package.json', import.meta.url));
const owner = { authorization: 'Bearer owner', 'content-type': 'application/json' };

/** Debian's chromium, headless, through playwright-core. */
export function launchChromium() {
  const { chromium } = appRequire('playwright-core');
  return chromium.launch({
    executablePath: existsSync('/usr/bin/chromium') ? '/usr/bin/chromium' : 'chromium',
    args: ['--headless', '--disable-gpu', '--no-first-run', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    headless: true,
    timeout: 60_000,
  });
}

/** The local cloud as `make run` starts it; `stop()` asks it to save and resolves to its exit code and output. */
export async function startCloud(dataDir) {
  const ready = join(dataDir, '..', `ready-${Date.now()}`);
  const child = spawn(process.execPath, [cloudCli, '--default-ports', '--hosting', resolve(binaryPath(), '..', 'app-dist'),
    '--data', dataDir, '--ready-file', ready], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (c) => { out += c; });
  child.stderr.on('data', (c) => { out += c; });
  const ended = new Promise((done) => child.once('exit', (code) => done(code)));
  await waitFor(() => existsSync(ready) || child.exitCode !== null, { timeout: 180_000, what: 'the local cloud' });
  if (child.exitCode !== null) throw new Error(`the local cloud did not start:\n${out}`);
  const stop = async () => {
    child.kill('SIGTERM');
    const code = await ended;
    return { code, out };
  };
  return { stop, output: () => out };
}

/** HOME and the XDG folders under `dir`, kept across the app's restarts (its stored sign-in). */
export function keptHome(dir) {
  const home = {};
  for (const name of ['HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) {
    home[name] = join(dir, name.toLowerCase());
    mkdirSync(home[name]);
  }
  return home;
}

/** An opener on PATH that writes down the page it was given. */
export function recordingOpener(dir) {
  const bin = join(dir, 'bin');
  mkdirSync(bin);
  const record = join(dir, 'opened');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" > '${record}.part'\nmv '${record}.part' '${record}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return { record, path: `${bin}:${process.env.PATH}` };
}

/** Every account of the auth emulator. */
export async function accounts() {
  const res = await fetch(`http://127.0.0.1:${defaultPorts.auth}/identitytoolkit.googleapis.com/v1/projects/${defaultProjectId}/accounts:query`, {
    method: 'POST', headers: owner, body: '{}',
  });
  return (await res.json()).userInfo ?? [];
}

/** Every document under users/{uid}, by path. */
export async function documentsOf(uid) {
  const base = `http://127.0.0.1:${defaultPorts.firestore}/v1/projects/${defaultProjectId}/databases/(default)/documents`;
  const ids = await (await fetch(`${base}/users/${uid}:listCollectionIds`, { method: 'POST', headers: owner, body: '{}' })).json();
  const paths = [];
  for (const id of ids.collectionIds ?? []) {
    for (let token = ''; ;) {
      const list = await (await fetch(`${base}/users/${uid}/${id}?pageSize=1000${token && `&pageToken=${encodeURIComponent(token)}`}`, { headers: owner })).json();
      for (const document of list.documents ?? []) paths.push(document.name.slice(document.name.indexOf('/documents/') + 11));
      token = list.nextPageToken ?? '';
      if (!token) break;
    }
  }
  return paths.sort();
}

/** Adds a task for the selected day through the planner's own button and editor. */
export async function addTask(app, title) {
  await waitFor(() => app.exec('main', `const add = [...document.querySelectorAll('button')]
    .find((b) => !b.disabled && ['Add task', '작업 추가'].includes(b.textContent.trim()));
    if (!add) return false;
    add.click();
    return true;`), { what: 'the add-task button' });
  await waitFor(() => app.exec('main', 'return document.querySelector("aside.panel textarea") !== null'), { what: 'the editor\'s title field' });
  await app.exec('main', `const field = document.querySelector('aside.panel textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, arguments[0]);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;`, title);
  await app.exec('main', `document.querySelector('aside.panel textarea')
    .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true }));
    return true;`);
  await waitFor(() => app.exec('main', 'return document.body.textContent.includes(arguments[0]) && document.querySelector("aside.panel") === null', title),
    { timeout: 30_000, what: 'the new task in the day view' });
}

/** The planner's screen: its data-screen, "planner" for the planner itself, or null before either. */
export const screenOf = (app) => app.exec('main', 'return document.querySelector("#root > main")?.getAttribute("data-screen") ?? (document.querySelector(".planner") ? "planner" : null)');
export const dayView = (app) => app.exec('main', 'return document.querySelector(".planner .grid .cols .col") !== null');
/** How many different tasks the day view shows. */
export const tasksShown = (app) => app.exec('main', 'return new Set([...document.querySelectorAll(".planner .dayview [data-task]")].map((e) => e.dataset.task)).size');

/**
 * Signs the planner in as the test identity `email` through the local /desktop-sign-in page in
 * chromium.
 */
export async function signInThroughBrowser(app, opener, browser, email = 'planner@example.com') {
  rmSync(opener.record, { force: true });
  await waitFor(async () => (await screenOf(app)) === 'signIn', { timeout: 90_000, what: 'the sign-in screen' });
  await app.exec('main', 'document.querySelector(\'[data-provider="google"]\').click(); return true');
  await waitFor(() => existsSync(opener.record), { timeout: 30_000, what: 'the opener to get the sign-in page' });
  const link = readFileSync(opener.record, 'utf8').trim();
  assert.match(link, new RegExp(`^http://127\\.0\\.0\\.1:${defaultPorts.hosting}/desktop-sign-in\\?port=\\d+&state=[0-9a-f]{64}&provider=google$`));
  const page = await browser.newPage({ locale: 'en-US' });
  await page.goto(link);
  await page.getByLabel('Test account e-mail').fill(email);
  await page.getByRole('button', { name: 'Sign in with Google' }).click();
  await page.getByText('You can go back to Dovrane now. You can close this tab.').waitFor({ timeout: 60_000 });
  await page.close();
}
