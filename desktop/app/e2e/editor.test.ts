// The task editor in chromium over a real planner store, with a fixed clock in Seoul:
// keyboard paths, the icon sheet and axe in the light and dark themes.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { decodeAppData, encodeAppData } from '../src/model/codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask, type Task } from '../src/model/records';
import { axeViolations, useTestPage } from './support/browser';

const ZONE = 'Asia/Seoul';
// Wednesday 4 March 2026, 10:18 in Seoul.
const MORNING = Date.parse('2026-03-04T10:18:00+09:00');

const site = useTestPage('editor');

async function editorPage(tasks: Task[], query: Record<string, string>, theme: 'light' | 'dark' = 'light') {
  const doc = makeAppData({
    onboarded: true,
    profiles: [makeProfile({ id: 'P', name: 'Me', tasks, lists: [makeList({ id: 'L', name: 'Inbox' })] })],
    activeID: 'P',
  });
  const context = await site.browser.newContext({ locale: 'en-US', timezoneId: ZONE, viewport: { width: 1200, height: 900 }, colorScheme: theme, reducedMotion: 'reduce' });
  await context.addInitScript(
    ([text]) => {
      if (sessionStorage.getItem('seeded') !== null) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.clear();
      localStorage.setItem('dovrane:v1:device:data', text!);
    },
    [encodeAppData(doc)],
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  const params = new URLSearchParams({ lang: 'en', now: String(MORNING), ...query });
  await page.goto(`${site.server.origin}/?${params}`, { waitUntil: 'load', timeout: 60_000 });
  await page.waitForSelector('aside.panel', { timeout: 30_000 });
  return { page, errors, close: () => context.close() };
}

async function storedTasks(page: Page): Promise<Task[]> {
  const text = await page.evaluate(() => localStorage.getItem('dovrane:v1:device:data'));
  return decodeAppData(text!).profiles[0]!.tasks;
}

const closed = (page: Page) => page.evaluate(() => window.__editor.closed);

describe('task editor in chromium', () => {
  it('creates a timed task from the keyboard and stores it', async () => {
    const { page, errors, close } = await editorPage([], { minute: '570' });
    try {
      const title = page.getByRole('textbox', { name: 'Task name' });
      await expect.poll(() => title.evaluate((el) => el === document.activeElement), { timeout: 20_000 }).toBe(true);
      await page.keyboard.type('Stand-up');
      await page.getByRole('combobox', { name: 'Repeat' }).selectOption('weekdays');
      await page.getByRole('textbox', { name: 'New subtask' }).fill('Notes');
      await page.keyboard.press('Control+Enter');
      await page.waitForSelector('aside.panel', { state: 'detached', timeout: 20_000 });
      const tasks = await storedTasks(page);
      expect(tasks).toHaveLength(1);
      expect(tasks[0]).toMatchObject({ title: 'Stand-up', slot: 'time', startMinute: 570, minutes: 30, repeatRule: 'weekdays', date: '2026-03-04' });
      expect(tasks[0]!.subtasks.map((s) => s.title)).toEqual(['Notes']);
      expect(await closed(page)).toEqual([tasks[0]!.id]);
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('closes only the icon sheet on the first Escape and the editor on the second', async () => {
    const { page, close } = await editorPage([makeTask({ id: 'A', title: 'Read', date: '2026-03-04' })], { task: 'A' });
    try {
      await page.getByRole('button', { name: 'Choose icon' }).click();
      const field = page.getByRole('textbox', { name: 'Type an emoji' });
      await expect.poll(() => field.evaluate((el) => el === document.activeElement), { timeout: 20_000 }).toBe(true);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: 'Icon' }).waitFor({ state: 'detached', timeout: 20_000 });
      expect(await page.locator('aside.panel').count()).toBe(1);
      await page.keyboard.press('Escape');
      await page.waitForSelector('aside.panel', { state: 'detached', timeout: 20_000 });
      expect(await closed(page)).toEqual([null]);
    } finally {
      await close();
    }
  });

  it('has no axe violations with the custom repeat editor or the icon sheet open, light and dark', async () => {
    const task = makeTask({ id: 'A', title: 'Run', date: '2026-03-04', slot: 'time', startMinute: 420, repeatRule: 'custom', customUnit: 'week', customDays: [2, 4] });
    const { page, close } = await editorPage([task], { task: 'A' });
    try {
      await page.getByRole('switch', { name: 'Set an end date' }).click();
      await page.getByRole('button', { name: /End date/ }).click();
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      await page.getByRole('button', { name: 'Choose icon' }).click();
      await page.getByRole('dialog', { name: 'Icon' }).waitFor({ timeout: 20_000 });
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
    } finally {
      await close();
    }
  });

  it.each(['ko', 'ja', 'en'])('has no axe violations with subtasks, in view and in edit mode, light and dark (%s)', async (lang) => {
    const subtasks = [
      makeSubtask({ id: 's1', title: 'Outline the quarterly numbers for the board', minutes: 20 }),
      makeSubtask({ id: 's2', title: 'Charts', minutes: 15, doneDays: ['2026-03-04'] }),
      makeSubtask({ id: 's3', title: 'Send', minutes: 5 }),
    ];
    const task = makeTask({ id: 'A', title: 'Write the quarterly report', date: '2026-03-04', slot: 'time', startMinute: 600, minutes: 40, subtasks });
    const { page, errors, close } = await editorPage([task], { task: 'A', lang });
    try {
      await page.locator('.sub input[type="text"]').first().waitFor({ timeout: 20_000 });
      // The three subtasks and the field for a new one.
      expect(await page.locator('.sub input[type="text"]').count()).toBe(4);
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      await page.locator('.sub-edit').click();
      // Edit mode shows the delete and move buttons of every row.
      await expect.poll(() => page.locator('.sub button').count(), { timeout: 20_000 }).toBe(9);
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      const shots = process.env.DOVRANE_SHOTS;
      if (shots !== undefined) {
        mkdirSync(shots, { recursive: true });
        await page.screenshot({ path: join(shots, `editor-subtasks-${lang}.png`), fullPage: true });
      }
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });
});
