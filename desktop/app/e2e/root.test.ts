// The app root in chromium: the sign-in screen, the planner frame with the real lists panel,
// day view and task editor over a real planner store, and the account sheet.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { encodeAppData } from '../src/model/codec';
import { makeAppData, makeList, makeProfile, makeTask, type Task } from '../src/model/records';
import { axeViolations, useTestPage } from './support/browser';

const ZONE = 'Asia/Seoul';
// Wednesday 4 March 2026, 10:18 in Seoul.
const MORNING = Date.parse('2026-03-04T10:18:00+09:00');

const site = useTestPage('root');

async function rootPage(screen: 'signIn' | 'planner', theme: 'light' | 'dark' = 'light', seed: { stored?: string; tasks?: Task[]; lang?: string; testAccounts?: boolean } = {}) {
  const doc = makeAppData({
    onboarded: true,
    profiles: [
      makeProfile({
        id: 'P',
        name: 'Me',
        tasks: seed.tasks ?? [makeTask({ id: 'A', title: 'Write the plan', date: '2026-03-04', slot: 'time', startMinute: 11 * 60, minutes: 60 })],
        lists: [makeList({ id: 'L', name: 'Inbox' })],
        activeListID: 'L',
      }),
    ],
    activeID: 'P',
  });
  const context = await site.browser.newContext({ locale: 'en-US', timezoneId: ZONE, viewport: { width: 1400, height: 900 }, colorScheme: theme });
  await context.addInitScript(
    ([text]) => {
      localStorage.clear();
      localStorage.setItem('dovrane:v1:device:data', text!);
    },
    [seed.stored ?? encodeAppData(doc)],
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  const query = new URLSearchParams({ lang: seed.lang ?? 'en', now: String(MORNING), screen, ...(seed.testAccounts ? { testAccounts: '1' } : {}) });
  await page.goto(`${site.server.origin}/?${query}`, { waitUntil: 'load', timeout: 60_000 });
  await page.waitForSelector(`main[data-screen="${screen}"]`, { timeout: 30_000 });
  return { page, errors, close: () => context.close() };
}

describe('app root in the browser', () => {
  it('against the local emulators the sign-in screen asks for a test identity and passes axe in light and dark', async () => {
    const { page, errors, close } = await rootPage('signIn', 'light', { testAccounts: true });
    try {
      const apple = page.getByRole('button', { name: 'Sign in with Apple' });
      expect(await apple.isDisabled()).toBe(true);
      await page.getByLabel('Test account e-mail').fill(' me@example.com ');
      await apple.click();
      await page.getByRole('button', { name: 'Sign in with Google' }).click();
      expect(await page.evaluate(() => window.__root.session.calls)).toEqual(['signIn:apple:me@example.com', 'signIn:google:me@example.com']);
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('the sign-in screen signs in, shows cancel while busy and passes axe in light and dark', async () => {
    const { page, errors, close } = await rootPage('signIn');
    try {
      expect(await page.locator('h1').textContent()).toBe('Sign in to Dovrane');
      await page.getByRole('button', { name: 'Sign in with Google' }).click();
      expect(await page.evaluate(() => window.__root.session.calls)).toEqual(['signIn:google']);
      await page.evaluate(() => window.__root.session.set({ busy: true, message: 'Could not sign in' }));
      await page.getByRole('button', { name: 'Cancel' }).click();
      expect(await page.evaluate(() => window.__root.session.calls)).toEqual(['signIn:google', 'cancel']);
      expect(await page.getByRole('button', { name: 'Sign in with Apple' }).isDisabled()).toBe(true);
      expect(await page.getByRole('alert').textContent()).toBe('Could not sign in');
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  }, 60_000);

  it('the planner opens a task in the editor and returns the focus to its block when the editor closes', async () => {
    const { page, errors, close } = await rootPage('planner');
    try {
      expect(await page.locator('.t-title').textContent()).toBe('Today');
      await page.locator('.planner [data-task="A"] .blk-open, .planner [data-task="A"].blk-open').first().click();
      await page.waitForSelector('.panel-slot[data-editing="task"]', { timeout: 30_000 });
      await page.keyboard.press('Escape');
      await page.waitForSelector('.panel-slot:not([data-editing])', { state: 'attached', timeout: 30_000 });
      const focused = await page.evaluate(() => document.activeElement?.closest('[data-task]')?.getAttribute('data-task') ?? null);
      expect(focused).toBe('A');
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      await page.getByRole('button', { name: 'Next day' }).click();
      expect(await page.locator('.t-title').textContent()).toBe('Thursday');
      expect(await page.getByTestId('planner-date').textContent()).toBe('March 5');
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  }, 60_000);

  it('in the week view the focus goes back to the block of the day that was edited, also for a repeating task', async () => {
    const daily = makeTask({ id: 'R', title: 'Stretch', date: '2026-03-02', slot: 'time', startMinute: 9 * 60, minutes: 30, repeatRule: 'daily' });
    const { page, errors, close } = await rootPage('planner', 'light', { tasks: [daily] });
    try {
      await page.getByRole('button', { name: 'Week', exact: true }).click();
      await page.locator('.col[data-day="2026-03-06"] [data-task="R"] .blk-open').click();
      await page.waitForSelector('.panel-slot[data-editing="task"]', { timeout: 30_000 });
      await page.locator('.panel-slot textarea').first().fill('Stretch well');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      // Saved for the whole series, every day of the week shows a block of the same task.
      await page.getByRole('alertdialog').getByRole('button', { name: 'All days', exact: true }).click();
      await page.waitForSelector('.panel-slot:not([data-editing])', { state: 'attached', timeout: 30_000 });
      const focused = await page.evaluate(() => {
        const element = document.activeElement;
        return [element?.closest<HTMLElement>('[data-task]')?.dataset.task ?? null, element?.closest<HTMLElement>('[data-day]')?.dataset.day ?? null];
      });
      expect(focused).toEqual(['R', '2026-03-06']);
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  }, 60_000);

  it('after a failed load with no profiles nothing can be added: the button, a click in the day and the header say so', async () => {
    const unreadable = '{"not a plan"';
    const { page, close } = await rootPage('planner', 'light', { stored: unreadable });
    try {
      await page.getByRole('alertdialog').getByRole('button', { name: 'OK' }).click();
      const status = page.locator('.planner header [role="status"]');
      expect(await status.textContent()).toBe("Couldn't read your saved data");
      expect(await status.getAttribute('class')).toBe('save-warn');
      expect(await page.getByRole('button', { name: 'Add task' }).isDisabled()).toBe(true);
      const column = page.locator('.planner .col[data-day="2026-03-04"]');
      const box = (await column.boundingBox())!;
      await page.mouse.click(box.x + box.width / 2, box.y + 40);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      expect(await page.locator('.panel-slot[data-editing]').count()).toBe(0);
      expect(await page.evaluate(() => window.__root.store.data.profiles.length)).toBe(0);
      expect(await page.evaluate(() => localStorage.getItem('dovrane:v1:device:data'))).toBe(unreadable);
    } finally {
      await close();
    }
  }, 60_000);

  it.each([
    ['ko', '저장된 데이터를 읽지 못했어요'],
    ['ja', '保存されたデータを読み込めませんでした'],
    ['en', "Couldn't read your saved data"],
  ])('the load-failure screen passes axe in light and dark, with its notice and after it (%s)', async (lang, heading) => {
    const { page, errors, close } = await rootPage('planner', 'light', { stored: '{"not a plan"', lang });
    try {
      const notice = page.getByRole('alertdialog');
      await notice.waitFor({ timeout: 30_000 });
      // The notice speaks the page's language, as the header's status does.
      expect(await notice.textContent()).toContain(heading);
      expect(await page.locator('.planner header [role="status"]').textContent()).toBe(heading);
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      const shots = process.env.DOVRANE_SHOTS;
      if (shots !== undefined) mkdirSync(shots, { recursive: true });
      if (shots !== undefined) await page.screenshot({ path: join(shots, `load-failed-notice-${lang}.png`) });
      await notice.getByRole('button').click();
      await notice.waitFor({ state: 'detached', timeout: 30_000 });
      expect(await page.locator('.planner header .save-warn[role="status"]').count()).toBe(1);
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      if (shots !== undefined) await page.screenshot({ path: join(shots, `load-failed-${lang}.png`) });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  }, 90_000);

  it('the sign-out question and the replacement prompt stack over the planner', async () => {
    const { page, close } = await rootPage('planner', 'dark');
    try {
      await page.evaluate(() => window.__root.session.set({ replacementPrompt: { count: 2 } }));
      const prompt = page.getByRole('alertdialog');
      await prompt.waitFor({ timeout: 30_000 });
      await page.keyboard.press('Escape');
      expect(await page.getByRole('alertdialog').count()).toBe(1);
      await prompt.getByRole('button').first().click();
      expect(await page.evaluate(() => window.__root.session.calls)).toEqual(['cancelReplacement']);
    } finally {
      await close();
    }
  }, 60_000);
});
