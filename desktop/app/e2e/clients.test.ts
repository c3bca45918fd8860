import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appDir, axeViolations, launchBrowser, openPage, serveDist, type StaticServer, buildTestPage } from './support/browser';

// The clients' test page, built by vite on its own into a temporary folder.
let outDir: string;
let server: StaticServer;
// The application's own page, built with its real configuration beside the test page.
let appOut: string;
let appServer: StaticServer;
let browser: Browser;

beforeAll(async () => {
  outDir = await buildTestPage('clients');
  const { build } = await import('vite');
  server = await serveDist(outDir);
  appOut = mkdtempSync(join(tmpdir(), 'dovrane-clients-app-'));
  await build({ root: appDir, logLevel: 'silent', build: { outDir: appOut, emptyOutDir: true } });
  appServer = await serveDist(appOut);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await appServer?.close();
  if (outDir !== undefined) rmSync(outDir, { recursive: true, force: true });
  if (appOut !== undefined) rmSync(appOut, { recursive: true, force: true });
});

const WAIT = { timeout: 30_000 } as const;
const ID_RULE = /^[A-Za-z0-9_-]{1,64}$/;

type Call = { cmd: string; args: Record<string, unknown> };

function calls(page: Page, cmd: string): Promise<Call[]> {
  return page.evaluate((name) => window.__fake.calls.filter((c) => c.cmd === name), cmd);
}

async function setMode(page: Page, mode: string) {
  await page.evaluate((m) => {
    window.__fake.captureMode = m as 'ok';
  }, mode);
}

describe('capture page', () => {
  it('files a line, shows a refusal and hides with give-back on Esc', async () => {
    const { page, consoleErrors, close } = await openPage(browser, `${server.origin}/?page=capture`);
    try {
      const field = page.getByRole('textbox', { name: '빠른 입력' });
      await field.waitFor(WAIT);
      expect(await page.evaluate(() => document.activeElement?.className)).toBe('qc-field');
      await field.fill('우유 사기');
      await field.press('Enter');
      await page.waitForFunction(() => (document.querySelector('.qc-field') as HTMLInputElement).value === '', undefined, WAIT);
      const [sent] = await calls(page, 'capture_submit');
      expect(sent?.args.text).toBe('우유 사기');
      expect(String(sent?.args.id)).toMatch(ID_RULE);

      await setMode(page, 'noList');
      await field.fill('빨래');
      await field.press('Enter');
      const alert = page.getByRole('alert');
      await alert.waitFor(WAIT);
      expect(await alert.textContent()).toBe('목록이 없어서 저장하지 못했어요');
      expect(await field.inputValue()).toBe('빨래');

      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });

      await field.press('Escape');
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'hide_quick_capture'), undefined, WAIT);
      expect((await calls(page, 'hide_quick_capture')).map((c) => c.args)).toEqual([{ giveBack: true }]);
      expect(await page.getByRole('alert').count()).toBe(0);
      expect(consoleErrors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('shows the unavailable message when no reply comes, and resends the same id', async () => {
    const { page, close } = await openPage(browser, `${server.origin}/?page=capture&capture=silent&lang=en`);
    try {
      const field = page.getByRole('textbox', { name: 'Quick Capture' });
      await field.waitFor(WAIT);
      await field.fill('Call back');
      await field.press('Enter');
      const alert = page.getByRole('alert');
      await alert.waitFor(WAIT);
      expect(await alert.textContent()).toBe("Can't save right now. Open the planner to check.");
      await setMode(page, 'ok');
      await field.press('Enter');
      await page.waitForFunction(() => (document.querySelector('.qc-field') as HTMLInputElement).value === '', undefined, WAIT);
      const ids = (await calls(page, 'capture_submit')).map((c) => c.args.id);
      expect(ids).toHaveLength(2);
      expect(ids[1]).toBe(ids[0]);
      await page.getByRole('button', { name: 'Open Planner' }).click();
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'show_planner'), undefined, WAIT);
    } finally {
      await close();
    }
  });
});

// A shell entry point for the real page, labelled "capture", that answers every capture with ok.
function captureShell() {
  const handlers = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let next = 1;
  (window as unknown as { __calls: typeof calls }).__calls = calls;
  (window as unknown as { __DOVRANE_SHELL__: unknown }).__DOVRANE_SHELL__ = {
    label: 'capture',
    async invoke(cmd: string, args: Record<string, unknown>) {
      calls.push({ cmd, args });
      if (cmd === 'capture_submit') {
        setTimeout(() => {
          for (const h of handlers.values()) if (h.event === 'capture-result') h.handler({ id: args.id, ok: true, reason: null });
        }, 20);
      }
      return null;
    },
    async listen(event: string, _target: string | null, handler: (payload: unknown) => void) {
      handlers.set(next, { event, handler });
      return next++;
    },
    async unlisten(_event: string, id: number) {
      handlers.delete(id);
    },
    async emitTo() {},
  };
}

describe('the built application', () => {
  it('routes the capture window to the capture page, which files over the shell', async () => {
    const context = await browser.newContext({ locale: 'ko-KR' });
    try {
      await context.addInitScript(captureShell);
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(`${appServer.origin}/index.html?window=capture`, { waitUntil: 'load', timeout: 60_000 });
      const field = page.locator('main.qcapture[data-window="capture"] input.qc-field');
      await field.waitFor(WAIT);
      await field.fill('장보기');
      await field.press('Enter');
      await page.waitForFunction(() => (document.querySelector('.qc-field') as HTMLInputElement).value === '', undefined, WAIT);
      const sent = await page.evaluate(() => (window as unknown as { __calls: Call[] }).__calls);
      expect(sent.filter((c) => c.cmd === 'capture_submit').map((c) => c.args.text)).toEqual(['장보기']);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe('update banner and settings sections', () => {
  it('offer the release, report a failed install in both views, and pass axe in both themes', async () => {
    const { page, consoleErrors, close } = await openPage(browser, `${server.origin}/`);
    try {
      const banner = page.getByRole('status', { name: '새 버전이 있어요' });
      await banner.waitFor(WAIT);
      await page.getByRole('switch', { name: '업무' }).waitFor(WAIT);
      expect(await page.locator('.cal-source').allTextContents()).toEqual(['iCloud']);
      expect(await page.textContent('body')).not.toContain('1.4.0');

      await banner.getByRole('button', { name: '다시 시작해서 업데이트' }).click();
      await page.locator('.update-banner-warn').waitFor(WAIT);
      expect(await page.locator('.acct-note.warn').allTextContents()).toEqual(['업데이트하지 못했어요']);
      expect(await page.getByRole('button', { name: '다시 시작해서 업데이트' }).count()).toBe(2);

      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });
      // The install failure is the one logged line of this page.
      expect(consoleErrors.filter((e) => !e.startsWith('Dovrane could not install the update'))).toEqual([]);
    } finally {
      await close();
    }
  });

  it('switch a calendar off into local storage and ask for access when undecided', async () => {
    const { page, close } = await openPage(browser, `${server.origin}/?permission=notDetermined&check=upToDate`);
    try {
      await page.getByRole('status').filter({ hasText: '최신 버전이에요' }).waitFor(WAIT);
      expect(await page.locator('.update-banner').count()).toBe(0);
      expect(await page.getByRole('switch').count()).toBe(0);
      await page.getByRole('button', { name: '캘린더 접근 허용' }).click();
      const work = page.getByRole('switch', { name: '업무' });
      await work.waitFor(WAIT);
      expect(await work.getAttribute('aria-checked')).toBe('true');
      await work.click();
      await page.waitForFunction(() => localStorage.getItem('dovrane:v1:device:calendars') === '["H"]', undefined, WAIT);
      expect(await work.getAttribute('aria-checked')).toBe('false');
      // Checked at rest: the pointer still over the row would test its hover colours.
      await page.mouse.move(0, 0);
      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });
    } finally {
      await close();
    }
  });
});
