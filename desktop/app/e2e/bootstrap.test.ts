import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { axeViolations, bundleModule, distDir, launchBrowser, openPage, serveDist, type StaticServer } from './support/browser';

let browser: Browser;
let server: StaticServer;

beforeAll(async () => {
  const bridge = await bundleModule('src/bridge/index.ts');
  server = await serveDist(undefined, { extra: { '/e2e/bridge.js': { type: 'text/javascript', body: bridge } } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const WAIT = { state: 'attached', timeout: 30_000 } as const;

// Texts found only in the cloud SDK's code and in the planner's views.
const CLOUD_SDK = 'firestore.googleapis.com';
const PLANNER_VIEWS = 'data-hour-height';

function scriptOf(path: string): string {
  return readFileSync(join(distDir, new URL(path, 'http://x').pathname), 'utf8');
}

const loadedScripts = (paths: string[]) => paths.filter((p) => p.endsWith('.js')).map(scriptOf);

type BridgeModule = typeof import('../src/bridge');
type WithBridge = { bridge: BridgeModule; shellCalls: unknown[] };

// The test page imports the bundled bridge as a module (vitest would rewrite an import() in evaluate).
async function loadBridge(page: import('playwright-core').Page): Promise<void> {
  await page.addScriptTag({ type: 'module', content: "import * as bridge from '/e2e/bridge.js'; window.bridge = bridge;" });
  await page.waitForFunction(() => 'bridge' in window, undefined, { timeout: 30_000 });
}

describe('the built page routes', () => {
  it.each([
    ['?window=', ''],
    ['?window=main', 'main'],
    ['?window', ''],
    ['?window=settings', 'settings'],
  ])('index.html%s renders an empty main for the label', async (query, label) => {
    const { page, consoleErrors, close } = await openPage(browser, `${server.origin}/index.html${query}`);
    try {
      const main = page.locator('#root > main');
      await main.waitFor(WAIT);
      expect(await main.getAttribute('data-window')).toBe(label);
      expect(await main.innerHTML()).toBe('');
      expect(await page.evaluate(() => document.documentElement.lang)).toBe('ko');
      expect(consoleErrors).toEqual([]);
    } finally {
      await close();
    }
  });

  it.each([['timer'], ['capture']])('index.html?window=%s never starts the planner', async (label) => {
    const before = server.requests.length;
    const { page, consoleErrors, close } = await openPage(browser, `${server.origin}/index.html?window=${label}`);
    try {
      await page.locator('#root > *').first().waitFor(WAIT);
      // The planner's own busy screen never appears (the timer page may be busy until its first state).
      expect(await page.locator('main.account-screen, [data-screen="startFailed"]').count()).toBe(0);
      const locks = await page.evaluate(async () => (await navigator.locks.query()).held?.length ?? 0);
      expect(locks).toBe(0);
      expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('dovrane:v1:lock')))).toEqual([]);
      // Only the page itself and its own chunks came from the server; nothing else was contacted.
      const fetched = server.requests.slice(before);
      expect(fetched.every((p) => p.startsWith('/index.html') || p.startsWith('/assets/') || p === '/favicon.ico')).toBe(true);
      // The window loads its own page's code only: neither the cloud SDK nor the planner's views.
      const scripts = loadedScripts(fetched);
      expect(scripts.length).toBeGreaterThan(1);
      expect(scripts.filter((text) => text.includes(CLOUD_SDK) || text.includes(PLANNER_VIEWS))).toEqual([]);
      expect(consoleErrors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('the sign-in path wins over the window key', async () => {
    const { page, close } = await openPage(browser, `${server.origin}/desktop-sign-in?window=timer`);
    try {
      await page.locator('#root > *').first().waitFor(WAIT);
      expect(await page.locator('[data-window]').count()).toBe(0);
      expect(await page.locator('[data-screen="startFailed"]').count()).toBe(0);
    } finally {
      await close();
    }
  });

  it('the planner shows the busy screen first, in the browser language', async () => {
    const { page, context, close } = await openPage(browser, 'about:blank', { locale: 'en-GB' });
    try {
      // Catch the first screen as it is rendered, whatever the later steps do.
      await context.addInitScript(() => {
        const seen: string[] = [];
        (window as unknown as { seenScreens: string[] }).seenScreens = seen;
        new MutationObserver(() => {
          const main = document.querySelector('#root > main');
          if (main !== null) seen.push(main.outerHTML);
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
      await page.waitForFunction(() => (window as unknown as { seenScreens: string[] }).seenScreens.length > 0, undefined, WAIT);
      const first = await page.evaluate(() => (window as unknown as { seenScreens: string[] }).seenScreens[0]);
      expect(first).toBe('<main class="account-screen" aria-busy="true"></main>');
      expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
      expect(await page.locator('[data-window]').count()).toBe(0);
    } finally {
      await close();
    }
  });

  it('paints the busy screen while the cloud SDK is still loading, and goes on once it arrives', async () => {
    const { page, close } = await openPage(browser, 'about:blank');
    try {
      let held = false;
      let release!: () => void;
      const gate = new Promise<void>((done) => { release = done; });
      await page.route('**/assets/*.js', async (request) => {
        if (scriptOf(request.request().url()).includes(CLOUD_SDK)) {
          held = true;
          await gate;
        }
        await request.continue();
      });
      const before = server.requests.length;
      await page.goto(`${server.origin}/index.html`, { waitUntil: 'commit' });
      await page.locator('#root > main.account-screen[aria-busy="true"]').waitFor(WAIT);
      await expect.poll(() => held, { timeout: 30_000 }).toBe(true);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      expect(await page.locator('#root > main[aria-busy="true"]').count()).toBe(1);
      release();
      await page.locator('#root > main:not([aria-busy="true"])').waitFor(WAIT);
      const scripts = loadedScripts(server.requests.slice(before));
      expect(scripts.some((text) => text.includes(CLOUD_SDK))).toBe(true);
      expect(scripts.some((text) => text.includes(PLANNER_VIEWS))).toBe(true);
    } finally {
      await close();
    }
  });

  it.each([['ja-JP', 'ja'], ['fr-FR', 'en'], ['ko', 'ko']])('browser language %s gives lang %s', async (locale, lang) => {
    const { page, close } = await openPage(browser, `${server.origin}/index.html?window=main`, { locale });
    try {
      await page.locator('#root > main').waitFor(WAIT);
      expect(await page.evaluate(() => document.documentElement.lang)).toBe(lang);
    } finally {
      await close();
    }
  });

  it('applies the stored theme before routing', async () => {
    const { page, context, close } = await openPage(browser, 'about:blank');
    try {
      await context.addInitScript(() => localStorage.setItem('dovrane:v1:device:theme', 'dark'));
      await page.goto(`${server.origin}/index.html?window=main`, { waitUntil: 'load' });
      await page.locator('#root > main').waitFor(WAIT);
      expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    } finally {
      await close();
    }
  });

  it('has no accessibility violations in light and dark', async () => {
    for (const url of ['/index.html', '/index.html?window=main']) {
      const { page, close } = await openPage(browser, server.origin + url);
      try {
        await page.locator('#root > main').waitFor(WAIT);
        expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      } finally {
        await close();
      }
    }
  });
});

describe('the bridge in a browser', () => {
  it('rejects invoke of "system_formats" with NotDesktopError', async () => {
    const { page, close } = await openPage(browser, `${server.origin}/index.html?window=main`);
    try {
      await loadBridge(page);
      const outcome = await page.evaluate(async () => {
        const { bridge } = window as unknown as WithBridge;
        try {
          await bridge.invoke('system_formats', {});
          return { desktop: bridge.isDesktop(), resolved: true };
        } catch (error) {
          const e = error as Error;
          return { desktop: bridge.isDesktop(), name: e.name, message: e.message, isError: e instanceof Error };
        }
      });
      expect(outcome).toEqual({
        desktop: false,
        name: 'NotDesktopError',
        message: 'invoke("system_formats") needs the desktop app; this is a browser',
        isError: true,
      });
    } finally {
      await close();
    }
  });

  it('goes through the shell entry point when one is installed', async () => {
    const { page, context, close } = await openPage(browser, 'about:blank');
    try {
      await context.addInitScript(() => {
        const calls: unknown[] = [];
        (window as unknown as { shellCalls: unknown[] }).shellCalls = calls;
        const handlers = new Map<number, (p: unknown) => void>();
        (window as unknown as { __DOVRANE_SHELL__: unknown }).__DOVRANE_SHELL__ = {
          label: 'main',
          invoke: async (cmd: string, args: unknown) => {
            calls.push(['invoke', cmd, args]);
            if (cmd === 'system_formats') return { uses24HourClock: true, firstWeekday: 2 };
            throw new Error('Command ' + cmd + ' not allowed by ACL');
          },
          listen: async (event: string, target: string | null, handler: (p: unknown) => void) => {
            calls.push(['listen', event, target]);
            handlers.set(1, handler);
            setTimeout(() => handler(true), 0);
            return 1;
          },
          unlisten: async (event: string, id: number) => {
            calls.push(['unlisten', event, id]);
          },
          emitTo: async (label: string, event: string, payload: unknown) => {
            calls.push(['emitTo', label, event, payload]);
          },
        };
      });
      await page.goto(`${server.origin}/index.html?window=main`, { waitUntil: 'load' });
      await loadBridge(page);
      const outcome = await page.evaluate(async () => {
        const { bridge } = window as unknown as WithBridge;
        const formats = await bridge.invoke('system_formats');
        const refused = await bridge.invoke('quit').catch((e: unknown) => e);
        const payload = await new Promise((resolve) => {
          void bridge.listen('timer-visible', resolve, { target: 'main' }).then((stop) => setTimeout(stop, 10));
        });
        await bridge.emitTo('timer', 'timer-state', { running: false });
        await new Promise((r) => setTimeout(r, 50));
        return { desktop: bridge.isDesktop(), formats, refused, payload, calls: (window as unknown as WithBridge).shellCalls };
      });
      expect(outcome).toEqual({
        desktop: true,
        formats: { uses24HourClock: true, firstWeekday: 2 },
        refused: 'Command quit not allowed by ACL',
        payload: true,
        calls: [
          ['invoke', 'system_formats', {}],
          ['invoke', 'quit', {}],
          ['listen', 'timer-visible', 'main'],
          ['emitTo', 'timer', 'timer-state', { running: false }],
          ['unlisten', 'timer-visible', 1],
        ],
      });
    } finally {
      await close();
    }
  });
});
