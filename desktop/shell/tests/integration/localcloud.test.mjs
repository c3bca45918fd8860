// `make run`'s start with the real application: the local cloud (the emulators with the web planner
// and a data folder, started by the same command line) first, then the planner. Sign-in goes through
// the local web planner's /desktop-sign-in page in Debian's chromium; a clean stop saves the cloud,
// and the next start finds the same user signed in with the same documents, which the web planner
// then shows too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { defaultPorts, defaultProjectId, holdDefaultPorts, portProblem } from '../../../cloud/emulators.mjs';
import { binaryPath, launchApp, waitFor } from './harness.mjs';

const cloudCli = fileURLToPath(new URL('../../../cloud/emulators.mjs', import.meta.url));
const appRequire = createRequire(new URL('../../../app/package.json', import.meta.url));
const { chromium } = appRequire('playwright-core');
const owner = { authorization: 'Bearer owner', 'content-type': 'application/json' };

// The local cloud as `make run` starts it.
async function startCloud(dataDir) {
  const ready = join(dataDir, '..', `ready-${Date.now()}`);
  const child = spawn(process.execPath, [cloudCli, '--default-ports', '--hosting', resolve(binaryPath(), '..', 'app-dist'),
    '--data', dataDir, '--ready-file', ready], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (c) => { out += c; });
  child.stderr.on('data', (c) => { out += c; });
  const ended = new Promise((done) => child.once('exit', (code) => done(code)));
  await waitFor(() => existsSync(ready) || child.exitCode !== null, { timeout: 180_000, what: 'the local cloud' });
  assert.equal(child.exitCode, null, out);
  const stop = async () => {
    child.kill('SIGTERM');
    const code = await ended;
    return { code, out };
  };
  return { stop, output: () => out };
}

// An opener on PATH that writes down the page it was given.
function recordingOpener(dir) {
  const bin = join(dir, 'bin');
  mkdirSync(bin);
  const record = join(dir, 'opened');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" > '${record}.part'\nmv '${record}.part' '${record}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return { record, path: `${bin}:${process.env.PATH}` };
}

async function accounts() {
  const res = await fetch(`http://127.0.0.1:${defaultPorts.auth}/identitytoolkit.googleapis.com/v1/projects/${defaultProjectId}/accounts:query`, {
    method: 'POST', headers: owner, body: '{}',
  });
  return (await res.json()).userInfo ?? [];
}

// Every document under users/{uid}, by path.
async function documentsOf(uid) {
  const base = `http://127.0.0.1:${defaultPorts.firestore}/v1/projects/${defaultProjectId}/databases/(default)/documents`;
  const ids = await (await fetch(`${base}/users/${uid}:listCollectionIds`, { method: 'POST', headers: owner, body: '{}' })).json();
  const paths = [];
  for (const id of ids.collectionIds ?? []) {
    const list = await (await fetch(`${base}/users/${uid}/${id}?pageSize=1000`, { headers: owner })).json();
    for (const document of list.documents ?? []) paths.push(document.name.slice(document.name.indexOf('/documents/') + 11));
  }
  return paths.sort();
}

const TITLE = 'Kept across restarts';

// Adds a task for the selected day through the planner's own button and editor.
async function addTask(app, title) {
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

// Signs the planner in as the test identity through the local /desktop-sign-in page in chromium.
async function signInThroughBrowser(app, opener, browser) {
  rmSync(opener.record, { force: true });
  await waitFor(async () => (await screenOf(app)) === 'signIn', { timeout: 90_000, what: 'the sign-in screen' });
  await app.exec('main', 'document.querySelector(\'[data-provider="google"]\').click(); return true');
  await waitFor(() => existsSync(opener.record), { timeout: 30_000, what: 'the opener to get the sign-in page' });
  const link = readFileSync(opener.record, 'utf8').trim();
  assert.match(link, new RegExp(`^http://127\\.0\\.0\\.1:${defaultPorts.hosting}/desktop-sign-in\\?port=\\d+&state=[0-9a-f]{64}&provider=google$`));
  const page = await browser.newPage({ locale: 'en-US' });
  await page.goto(link);
  await page.getByLabel('Test account e-mail').fill('planner@example.com');
  await page.getByRole('button', { name: 'Sign in with Google' }).click();
  await page.getByText('You can go back to Dovrane now. You can close this tab.').waitFor({ timeout: 60_000 });
  await page.close();
}

const screenOf = (app) => app.exec('main', 'return document.querySelector("#root > main")?.getAttribute("data-screen") ?? (document.querySelector(".planner") ? "planner" : null)');
const dayView = (app) => app.exec('main', 'return document.querySelector(".planner .grid .cols .col") !== null');

test('make run signs in through the local web planner and keeps the account and plan across a restart', { timeout: 900_000 }, async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-localcloud-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const dataDir = join(dir, 'local-cloud');
  const appHome = {};
  for (const name of ['HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) {
    appHome[name] = join(dir, name.toLowerCase());
    mkdirSync(appHome[name]);
  }
  const opener = recordingOpener(dir);
  const browser = await chromium.launch({
    executablePath: existsSync('/usr/bin/chromium') ? '/usr/bin/chromium' : 'chromium',
    args: ['--headless', '--disable-gpu', '--no-first-run', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    headless: true,
    timeout: 60_000,
  });
  t.after(() => browser.close());

  t.after(await holdDefaultPorts());
  let cloud = await startCloud(dataDir);
  t.after(() => cloud?.stop());
  let app = await launchApp({ env: { ...appHome, PATH: opener.path } });
  t.after(() => app?.stop());

  await signInThroughBrowser(app, opener, browser);
  await waitFor(() => dayView(app), { timeout: 120_000, what: 'the day view in the planner' });
  await addTask(app, TITLE);
  const [user] = (await accounts()).filter((a) => a.email === 'planner@example.com');
  assert.ok(user, 'the test identity has an account');
  const stored = await waitFor(async () => {
    const paths = await documentsOf(user.localId);
    return paths.length > 0 && paths;
  }, { timeout: 120_000, interval: 1_000, what: 'the planner to upload its plan' });

  await app.stop();
  app = null;
  const first = await cloud.stop();
  cloud = null;
  assert.equal(first.code, 0, first.out);
  assert.match(first.out, new RegExp(`local cloud: saved to ${dataDir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));

  await waitFor(async () => !(await portProblem(defaultPorts.auth)), { timeout: 60_000, what: 'the stopped cloud\'s ports' });
  cloud = await startCloud(dataDir);
  assert.deepEqual((await accounts()).map((a) => [a.localId, a.email]), [[user.localId, 'planner@example.com']]);
  assert.deepEqual(await documentsOf(user.localId), stored);
  rmSync(opener.record, { force: true });
  app = await launchApp({ env: { ...appHome, PATH: opener.path } });
  // Signed in as before: the token saved before the restart is traded for a fresh one, never a new sign-in.
  const back = await waitFor(async () => ((await dayView(app)) ? 'planner' : (await screenOf(app)) === 'signIn' && 'signIn'),
    { timeout: 120_000, what: 'the planner or the sign-in screen after the restart' });
  assert.equal(back, 'planner');
  assert.equal(existsSync(opener.record), false, 'no sign-in page was opened after the restart');
  await waitFor(() => app.exec('main', 'return document.body.textContent.includes(arguments[0])', TITLE),
    { timeout: 120_000, what: 'the task from before the restart' });
  assert.equal(await dayView(app), true);
  assert.notEqual(await screenOf(app), 'signIn');
  assert.deepEqual((await accounts()).map((a) => a.localId), [user.localId]);

  // The second device: the web planner served by the local cloud signs in as the same test identity
  // without a provider popup and shows the same plan.
  const web = await browser.newPage({ locale: 'en-US' });
  const popups = [];
  web.on('popup', (popup) => popups.push(popup.url()));
  await web.goto(`http://127.0.0.1:${defaultPorts.hosting}/`);
  await web.getByLabel('Test account e-mail').fill('planner@example.com');
  await web.getByRole('button', { name: 'Sign in with Google' }).click();
  await web.getByText(TITLE).first().waitFor({ timeout: 120_000 });
  assert.deepEqual(popups, []);
  assert.deepEqual((await accounts()).map((a) => a.localId), [user.localId]);
  await web.close();
});
