// App windows stay on the app: a page that sends its top frame elsewhere keeps its own page and its
// bridge; a web link goes to the user's browser instead, any other scheme nowhere. (Frames inside a
// page load freely: shell.test.mjs loads one.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, rmSync } from 'node:fs';

import { launchApp, waitFor, sleep, fakeBrowser } from './harness.mjs';

const OWN = /^dovrane:\/\/localhost\//;

async function staysHome(app, label) {
  // Long enough for a load that was let through to have committed.
  await sleep(1500);
  // The same document, not a reload of it nor an error page in its place.
  const seen = await app.exec(label, 'return { marker: window.__marker, href: location.href }');
  assert.equal(seen.marker, 'kept');
  assert.match(seen.href, OWN);
  const listen = await app.invoke(label, 'shell:listen', { event: 'still-here', target: null });
  assert.equal(listen.ok, true, listen.message);
}

test('a page that leaves the app stays, and its web link opens in the browser', { timeout: 180_000 }, async (t) => {
  const browser = fakeBrowser();
  t.after(browser.remove);
  const app = await launchApp({ env: browser.env });
  t.after(() => app.stop());

  // An unknown host: the load fails before any answer, and no error page replaces ours.
  await app.exec('main', 'window.__marker = "kept"; location.href = "https://example.invalid/"; return true');
  await waitFor(() => existsSync(browser.record), { what: 'the browser to start' });
  assert.equal(readFileSync(browser.record, 'utf8'), '1\nhttps://example.invalid/\n');
  await staysHome(app, 'main');

  // Nothing but the web goes to the browser.
  rmSync(browser.record);
  await app.exec('main', 'location.href = "file:///etc/hostname"; return true');
  await staysHome(app, 'main');
  assert.equal(existsSync(browser.record), false);
});
