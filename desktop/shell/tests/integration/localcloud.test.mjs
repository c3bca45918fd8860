// `make run`'s start with the real application: the local cloud (the emulators with the web planner
// and a data folder, started by the same command line) first, then the planner. Sign-in goes through
// the local web planner's /desktop-sign-in page in Debian's chromium; a clean stop saves the cloud,
// and the next start finds the same user signed in with the same documents, which the web planner
// then shows too, and still signed in after one more restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { defaultPorts, holdDefaultPorts, portProblem } from '../../../cloud/emulators.mjs';
import { cleanUp, launchApp, waitFor } from './harness.mjs';
import { accounts, addTask, dayView, documentsOf, keptHome, launchChromium, recordingOpener, screenOf, signInThroughBrowser, startCloud } from './localcloud.mjs';

const TITLE = 'Kept across restarts';

test('make run signs in through the local web planner and keeps the account and plan across a restart', { timeout: 900_000 }, async (t) => {
  const later = cleanUp(t);
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-localcloud-'));
  later(() => rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }));
  const dataDir = join(dir, 'local-cloud');
  const appHome = keptHome(dir);
  const opener = recordingOpener(dir);
  const browser = await launchChromium();
  later(() => browser.close());

  later(await holdDefaultPorts());
  let cloud = await startCloud(dataDir);
  later(() => cloud?.stop());
  let app = await launchApp({ env: { ...appHome, PATH: opener.path } });
  later(() => app?.stop());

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
  const webStorage = await browser.newContext({ locale: 'en-US' });
  const web = await webStorage.newPage();
  const popups = [];
  web.on('popup', (popup) => popups.push(popup.url()));
  await web.goto(`http://127.0.0.1:${defaultPorts.hosting}/`);
  await web.getByLabel('Test account e-mail').fill('planner@example.com');
  await web.getByRole('button', { name: 'Sign in with Google' }).click();
  await web.getByText(TITLE).first().waitFor({ timeout: 120_000 });
  assert.deepEqual(popups, []);
  assert.deepEqual((await accounts()).map((a) => a.localId), [user.localId]);
  await web.close();

  // Its stored sign-in outlives a restart of the local cloud with no tab open, as the desktop's does.
  const second = await cloud.stop();
  cloud = null;
  assert.equal(second.code, 0, second.out);
  await waitFor(async () => !(await portProblem(defaultPorts.auth)), { timeout: 60_000, what: 'the stopped cloud\'s ports' });
  cloud = await startCloud(dataDir);
  const again = await webStorage.newPage();
  await again.goto(`http://127.0.0.1:${defaultPorts.hosting}/`);
  const signInField = again.getByLabel('Test account e-mail');
  await again.getByText(TITLE).or(signInField).first().waitFor({ timeout: 120_000 });
  assert.equal(await signInField.count(), 0, 'the web planner asks to sign in again');
  assert.deepEqual((await accounts()).map((a) => a.localId), [user.localId]);
  await webStorage.close();
});
