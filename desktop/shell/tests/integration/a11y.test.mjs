// axe-core inside the real webview, with WebKitGTK's own layout and colours (the browser tests
// cover chromium): the planner's first screen in light and dark.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { axeFindings, launchApp, waitFor } from './harness.mjs';

test('the sign-in screen has no axe findings in the shell, light and dark', { timeout: 180_000 }, async (t) => {
  const app = await launchApp();
  t.after(() => app.stop());
  await app.window('main');
  const screen = () => app.exec('main', 'return document.querySelector("#root > main")?.getAttribute("data-screen") ?? null');
  await waitFor(async () => (await screen()) === 'signIn', { timeout: 60_000, what: 'the sign-in screen' });
  for (const theme of ['light', 'dark']) assert.deepEqual(await axeFindings(app, 'main', theme), [], theme);
});
