// The whole planner inside the real webview: signed out it shows the sign-in screen; the browser
// hand-off (a recorded browser start, a real loopback callback carrying a custom token minted on the
// local auth emulator) signs it in, and the day view renders with its timetable and passes axe; a
// stored plan shows its editor, review sheet and load-failure screen, which pass axe too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { defaultPorts, holdDefaultPorts, startEmulators } from '../../../cloud/emulators.mjs';
import { withBundledCases } from '../../../../bench/bundle.mjs';
import { axeFindings, cleanUp, fakeBrowser, launchApp, signInThroughBrowser, waitFor } from './harness.mjs';

// The embedded "emulator" build talks to the emulators on their default ports.
const authHost = `127.0.0.1:${defaultPorts.auth}`;

/** The local cloud and the shell with a stand-in browser, all stopped after the test `t`. */
async function signedOutPlanner(t) {
  const later = cleanUp(t);
  later(await holdDefaultPorts());
  const emulators = await startEmulators({ ports: defaultPorts, functions: false });
  later(() => emulators.stop());
  const browser = fakeBrowser();
  later(() => browser.remove());
  const app = await launchApp({ env: browser.env });
  later(() => app.stop());
  return { emulators, browser, app };
}

test('the planner signs in through the browser hand-off and shows the day view', { timeout: 240_000 }, async (t) => {
  const { emulators, browser, app } = await signedOutPlanner(t);

  await app.window('main');
  const link = await signInThroughBrowser(app, browser, { projectId: emulators.projectId, authHost, uid: 'planner-user' });
  assert.equal(link.pathname, '/desktop-sign-in');
  assert.match(link.searchParams.get('state'), /^[0-9a-f]{64}$/);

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

/** Clicks the element `selector` finds in the planner once it is there. */
async function clickWhenShown(app, selector, what) {
  await waitFor(() => app.exec('main', 'const e = document.querySelector(arguments[0]); if (e === null) return false; e.click(); return true;', selector), { timeout: 90_000, what });
}

/** Reloads the planner page and waits for it to be loaded again. */
async function reload(app) {
  await app.exec('main', 'window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;');
  await waitFor(() => app.exec('main', 'return window.__beforeReload === undefined && document.readyState === "complete"'), { timeout: 60_000, what: 'the reloaded planner' });
}

async function noFindings(app, screen) {
  for (const theme of ['light', 'dark']) {
    assert.deepEqual(await axeFindings(app, 'main', theme), [], `${screen}, ${theme}`);
    if (process.env.DOVRANE_SHOTS !== undefined) {
      mkdirSync(process.env.DOVRANE_SHOTS, { recursive: true });
      await app.screenshot('main', join(process.env.DOVRANE_SHOTS, `shell-${screen}-${theme}.png`));
    }
  }
}

test('with its stored plan the signed-in planner\'s editor, review sheet and load-failure screen pass axe', { timeout: 300_000 }, async (t) => {
  const { emulators, browser, app } = await signedOutPlanner(t);

  // The device's plan before its first sign-in, which adopts it (the shell's clock runs in UTC).
  const day = (offset) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);
  const stored = await withBundledCases(fileURLToPath(new URL('stored-plan.ts', import.meta.url)), ({ storedPlan }) => storedPlan(day(0), day(-1)));
  await app.window('main');
  await app.exec('main', 'localStorage.setItem("dovrane:v1:device:data", arguments[0]); return true;', stored);
  await reload(app);
  await signInThroughBrowser(app, browser, { projectId: emulators.projectId, authHost, uid: 'stored-plan-user' });

  await clickWhenShown(app, '.planner [data-task="A"] .blk-open', 'the task block in the day view');
  // The two subtasks and the field for a new one, then the edit mode with their buttons.
  await waitFor(() => app.exec('main', 'return document.querySelectorAll(".panel-slot .sub input[type=text]").length === 3'), { timeout: 30_000, what: 'the editor with its subtasks' });
  await noFindings(app, 'editor');
  await clickWhenShown(app, '.panel-slot .sub-edit', 'the subtasks\' edit button');
  await waitFor(() => app.exec('main', 'return document.querySelectorAll(".panel-slot .sub button").length > 2'), { timeout: 30_000, what: 'the subtasks in edit mode' });
  await noFindings(app, 'editor-edit');

  await reload(app);
  await clickWhenShown(app, '.planner .review-banner .rb-open', 'the review banner');
  await waitFor(() => app.exec('main', 'return document.querySelector(".review-sheet") !== null'), { timeout: 30_000, what: 'the review sheet' });
  await noFindings(app, 'review');

  // Unreadable stored data: the notice over the planner, then the planner that says so.
  await app.exec('main', 'localStorage.setItem("dovrane:v1:device:data", "{\\"not a plan\\""); return true;');
  await reload(app);
  await clickWhenShown(app, '.planner', 'the planner');
  await waitFor(() => app.exec('main', 'return document.querySelector("[role=alertdialog]") !== null'), { timeout: 60_000, what: 'the load-failure notice' });
  await noFindings(app, 'load-failed-notice');
  await app.exec('main', 'document.querySelector("[role=alertdialog] button").click(); return true;');
  await waitFor(() => app.exec('main', 'return document.querySelector("[role=alertdialog]") === null && document.querySelector(".planner header .save-warn[role=status]") !== null'), { timeout: 30_000, what: 'the planner after the notice' });
  await noFindings(app, 'load-failed');
});
