import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, serveDist, type StaticServer } from './support/browser';

// The built planner (an "emulator" build) in a real browser: the single-tab lock between two tabs.
let browser: Browser;
let server: StaticServer;

beforeAll(async () => {
  server = await serveDist();
  browser = await launchBrowser();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const WAIT = { state: 'attached', timeout: 45_000 } as const;

describe('planner tabs', () => {
  it('a second tab waits, shows the other-tab notice, and takes over when the first closes', async () => {
    const context = await browser.newContext({ locale: 'en-GB' });
    try {
      const first = await context.newPage();
      await first.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
      await first.locator('main[data-screen="signIn"]').waitFor(WAIT);

      const second = await context.newPage();
      const seen: string[] = [];
      await second.exposeFunction('sawScreen', (name: string) => void seen.push(name));
      await second.addInitScript(() => {
        new MutationObserver(() => {
          const main = document.querySelector('#root > main');
          const name = main?.getAttribute('data-screen') ?? (main?.getAttribute('aria-busy') === 'true' ? 'busy' : null);
          if (name) (window as unknown as { sawScreen(n: string): void }).sawScreen(name);
        }).observe(document, { childList: true, subtree: true, attributes: true });
      });
      await second.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
      await second.locator('main[data-screen="otherTab"]').waitFor(WAIT);
      expect(seen).toContain('loading');
      expect(seen).not.toContain('signIn');

      await first.close();
      await second.locator('main[data-screen="signIn"]').waitFor(WAIT);
      const held = await second.evaluate(async () => (await navigator.locks.query()).held?.map((l) => l.name));
      expect(held).toEqual(['dovrane:v1:lock:planner']);
    } finally {
      await context.close();
    }
  });
});
