// The whole planner inside the real webview: signed out it shows the sign-in screen; the browser
// hand-off (a recorded browser start, a real loopback callback carrying a custom token minted on the
// local auth emulator) signs it in, and the day view renders with its timetable and passes axe.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { defaultPorts, holdDefaultPorts, startEmulators } from '../../../cloud/emulators.mjs';
import { axeFindings, launchApp, waitFor } from './harness.mjs';

const cloudRequire = createRequire(new URL('../../../cloud/package.json', import.meta.url));

function fakeBrowser() {
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-planner-'));
  const record = join(dir, 'argv');
  const script = join(dir, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}.part'\nmv '${record}.part' '${record}'\n`);
  chmodSync(script, 0o755);
  return { record, env: { PATH: `${dir}:${process.env.PATH}` }, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// The embedded "emulator" build talks to the emulators on their default ports.
async function customToken(projectId, uid) {
  process.env.FIREBASE_AUTH_EMULATOR_HOST = `127.0.0.1:${defaultPorts.auth}`;
  const { initializeApp, deleteApp } = cloudRequire('firebase-admin/app');
  const { getAuth } = cloudRequire('firebase-admin/auth');
  const admin = initializeApp({ projectId }, `planner-test-${Date.now()}`);
  try {
    return await getAuth(admin).createCustomToken(uid);
  } finally {
    await deleteApp(admin);
  }
}

test('the planner signs in through the browser hand-off and shows the day view', { timeout: 240_000 }, async (t) => {
  t.after(await holdDefaultPorts());
  const emulators = await startEmulators({ ports: defaultPorts, functions: false });
  t.after(() => emulators.stop());
  const browser = fakeBrowser();
  t.after(() => browser.remove());
  const app = await launchApp({ env: browser.env });
  t.after(() => app.stop());

  await app.window('main');
  const screen = () => app.exec('main', 'return document.querySelector("#root > main")?.getAttribute("data-screen") ?? null');
  await waitFor(async () => (await screen()) === 'signIn', { timeout: 60_000, what: 'the sign-in screen' });

  await app.exec('main', 'document.querySelector(\'[data-provider="google"]\').click(); return true');
  await waitFor(() => existsSync(browser.record), { timeout: 30_000, what: 'the browser to open the sign-in page' });
  const link = new URL(readFileSync(browser.record, 'utf8').trim());
  assert.equal(link.pathname, '/desktop-sign-in');
  const port = Number(link.searchParams.get('port'));
  const state = link.searchParams.get('state');
  assert.match(state, /^[0-9a-f]{64}$/);

  const token = await customToken(emulators.projectId, 'planner-user');
  const answer = await fetch(`http://127.0.0.1:${port}/callback`, {
    method: 'POST',
    body: new URLSearchParams({ state, token, lang: 'en' }),
    signal: AbortSignal.timeout(20_000),
  });
  assert.equal(answer.status, 200);

  // Signed in: the planner frame with the day view's timetable.
  await waitFor(
    () => app.exec('main', 'return document.querySelector(".planner .grid .cols .col") !== null'),
    { timeout: 90_000, what: 'the day view in the planner' },
  );
  const hours = await app.exec('main', 'return document.querySelectorAll(".grid .times > span").length');
  assert.ok(hours >= 20, `hour marks: ${hours}`);
  // WebKitGTK's own layout and colours, beside the chromium tests of the same view.
  for (const theme of ['light', 'dark']) assert.deepEqual(await axeFindings(app, 'main', theme), [], `empty day, ${theme}`);
});
