// The week view, the lists panel and the review and routine sheets in chromium over a real
// planner store, with a fixed clock in Seoul.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { decodeAppData, encodeAppData } from '../src/model/codec';
import { makeAppData, makeList, makeProfile, makeTask, type Task } from '../src/model/records';
import { axeViolations, useTestPage } from './support/browser';

const ZONE = 'Asia/Seoul';
const kst = (local: string) => Date.parse(`${local}+09:00`);
// Wednesday 4 March 2026, 10:18 in Seoul; the week runs Sunday 1 to Saturday 7 March.
const MORNING = kst('2026-03-04T10:18:00');

const site = useTestPage('views');

const t = (id: string, fields: Partial<Task>) => makeTask({ id, title: id, date: '2026-03-04', ...fields });
const todo = (id: string, fields: Partial<Task> = {}) => makeTask({ id, title: id, listID: 'L', ...fields });

async function viewsPage(tasks: Task[], theme: 'light' | 'dark' = 'light', week?: string) {
  const doc = makeAppData({
    onboarded: true,
    profiles: [makeProfile({ id: 'P', name: 'Me', tasks, lists: [makeList({ id: 'L', name: 'Inbox' }), makeList({ id: 'W', name: 'Work' })], activeListID: 'L' })],
    activeID: 'P',
  });
  const context = await site.browser.newContext({ locale: 'en-US', timezoneId: ZONE, viewport: { width: 1400, height: 900 }, colorScheme: theme });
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
  const query = new URLSearchParams({ lang: 'en', now: String(MORNING) });
  if (week !== undefined) query.set('week', week);
  await page.goto(`${site.server.origin}/?${query}`, { waitUntil: 'load', timeout: 60_000 });
  await page.waitForSelector('.wk-cols .col', { timeout: 30_000 });
  return { page, errors, close: () => context.close() };
}

async function storedTask(page: Page, id: string): Promise<Task | undefined> {
  const text = await page.evaluate(() => localStorage.getItem('dovrane:v1:device:data'));
  return decodeAppData(text!).profiles[0]!.tasks.find((task) => task.id === id);
}

async function center(page: Page, selector: string) {
  const box = await page.locator(selector).first().boundingBox();
  if (box === null) throw new Error(`no ${selector}`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, top: box.y, left: box.x };
}

describe('dragging list to-dos onto the week', () => {
  it('a drop on Friday\'s band cell makes an anytime task of Friday, the band area lit while over it', async () => {
    const { page, close, errors } = await viewsPage([todo('D'), t('A', { date: '2026-03-06', slot: 'anytime' })]);
    try {
      const from = await center(page, '.side-body .row[data-task="D"] .row-open');
      const to = await center(page, '.wk-cell[data-day="2026-03-06"][data-slot="anytime"]');
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 12 });
      await page.waitForFunction(() => document.querySelectorAll('.wk-cell.target').length > 0);
      const lit = await page.locator('.wk-cell.target').evaluateAll((cells) => cells.map((c) => c.getAttribute('data-day')));
      expect(new Set(lit)).toEqual(new Set(['2026-03-06']));
      expect(await page.locator('.side-body .row.ghost[data-task="D"]').count()).toBe(1);
      await page.mouse.up();
      await page.waitForFunction(() => window.__views.log.includes('placed:D'));
      expect(await storedTask(page, 'D')).toMatchObject({ date: '2026-03-06', slot: 'anytime' });
      expect((await storedTask(page, 'D'))?.listID).toBeUndefined();
      expect(await page.locator('.wk-cell[data-day="2026-03-06"] .chip-row[data-task="D"]').count()).toBe(1);
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  }, 60_000);

  it('a drop on a timetable column makes a timed task at the snapped minute', async () => {
    const { page, close } = await viewsPage([todo('D', { minutes: 30 })]);
    try {
      const from = await center(page, '.side-body .row[data-task="D"] .row-open');
      const col = await center(page, '.col[data-day="2026-03-02"]');
      // 14:07 on Monday snaps to 14:00.
      const scrolled = await page.evaluate(() => document.querySelector('.grid-wrap')!.getBoundingClientRect().top);
      await page.evaluate(() => {
        document.querySelector<HTMLElement>('.grid-wrap')!.scrollTop = 52 * 12;
      });
      const top = (await page.locator('.col[data-day="2026-03-02"]').boundingBox())!.y;
      const y = top + ((14 * 60 + 7) * 52) / 60;
      expect(y).toBeGreaterThan(scrolled);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(col.x, y, { steps: 12 });
      await page.waitForFunction(() => document.querySelector('.col.target .blk.lifted') !== null);
      await page.mouse.up();
      await page.waitForFunction(() => window.__views.log.includes('placed:D'));
      expect(await storedTask(page, 'D')).toMatchObject({ date: '2026-03-02', slot: 'time', startMinute: 840 });
    } finally {
      await close();
    }
  }, 60_000);
});

describe('the lists panel', () => {
  it('a row dragged onto another group takes its place there and its priority; the click after it opens nothing', async () => {
    const tasks = [todo('a', { priority: 'high' }), todo('b', { priority: 'high' }), todo('c', { priority: 'mid' })];
    const { page, close, errors } = await viewsPage(tasks);
    try {
      const from = await center(page, '.side-body .row[data-task="c"] .row-open');
      const to = await center(page, '.side-body .row[data-task="a"]');
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y - 8, { steps: 16 });
      await page.waitForFunction(() => document.querySelector('.side-body .row.lifted[data-task="c"]') !== null);
      const order = await page.locator('section.group').first().locator('.row[data-task]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-task')));
      expect(order).toEqual(['c', 'a', 'b']);
      await page.mouse.up();
      await page.waitForFunction(() => document.querySelector('.side-body .row.lifted') === null);
      expect((await storedTask(page, 'c'))?.priority).toBe('high');
      const high = await page.locator('section.group').first().locator('.row[data-task]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-task')));
      expect(high).toEqual(['c', 'a', 'b']);
      expect(await page.evaluate(() => window.__views.log.filter((line) => line.startsWith('open:')))).toEqual([]);
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  }, 60_000);
});

describe('the week view', () => {
  it.each([
    ['an empty week without today opens at 7:00, with no now line', [] as Task[], '2026-03-08', 7 * 52, 0],
    ['the earliest first block of the week sets the opening hour', [t('E', { date: '2026-03-06', slot: 'time', startMinute: 330, minutes: 30 }), t('L', { slot: 'time', startMinute: 600 })], '2026-03-01', 5 * 52, 1],
  ])('%s', async (_name, tasks, week, top, nowLines) => {
    const { page, close } = await viewsPage(tasks, 'light', week);
    try {
      await page.waitForFunction((expected) => document.querySelector('.grid-wrap')!.scrollTop === expected, top, { timeout: 20_000 });
      expect(await page.locator('.nowline').count()).toBe(nowLines);
      expect(await page.locator('.now-t').count()).toBe(nowLines);
    } finally {
      await close();
    }
  }, 60_000);

  it('moves a block a day with the arrow keys and keeps the focus on it', async () => {
    const { page, close } = await viewsPage([t('T', { slot: 'time', startMinute: 600, minutes: 60 })]);
    try {
      await page.locator('.col[data-day="2026-03-04"] [data-task="T"] .blk-open').focus();
      await page.keyboard.press('ArrowRight');
      expect(await page.locator('[role="status"]').first().textContent()).toBe('Thursday, March 5, 10:00\u202FAM');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.closest('[data-day="2026-03-05"] [data-task="T"]') != null);
      expect(await storedTask(page, 'T')).toMatchObject({ date: '2026-03-05', startMinute: 600 });
    } finally {
      await close();
    }
  }, 60_000);

  it('has no accessibility violations in light and dark, with chips, blocks and the panel', async () => {
    const tasks = [
      t('T', { slot: 'time', startMinute: 600, minutes: 60, title: 'Write' }),
      t('A', { slot: 'anytime', title: 'Call', date: '2026-03-05' }),
      t('Y', { slot: 'anytime', title: 'Left over', date: '2026-03-03' }),
      todo('D', { title: 'Idea', priority: 'high' }),
    ];
    const { page, close } = await viewsPage(tasks);
    try {
      await page.waitForSelector('.review-banner');
      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });
    } finally {
      await close();
    }
  }, 60_000);
});

describe('review and routines', () => {
  it('the banner opens yesterday\'s review; moving to today closes it and the banner', async () => {
    const { page, close } = await viewsPage([t('Y', { slot: 'anytime', title: 'Left over', date: '2026-03-03' })]);
    try {
      await page.locator('.rb-open').click();
      const sheet = page.getByRole('dialog', { name: 'Look back at yesterday' });
      await sheet.waitFor({ timeout: 20_000 });
      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });
      await sheet.getByRole('button', { name: 'Move to today (1)' }).click();
      await page.waitForFunction(() => document.querySelector('.review-banner') === null && document.querySelector('.review-sheet') === null);
      expect(await storedTask(page, 'Y')).toMatchObject({ date: '2026-03-04' });
      expect(await page.evaluate(() => localStorage.getItem('dovrane:v1:device:yesterdayReviewClosed'))).toBe('2026-03-04');
    } finally {
      await close();
    }
  }, 60_000);

  it('the routines sheet adds a routine, and passes axe in light and dark', async () => {
    const { page, close } = await viewsPage([]);
    try {
      await page.locator('button.profile').click();
      await page.getByRole('menuitem', { name: 'Work Routines' }).click();
      const sheet = page.getByRole('dialog', { name: 'Work Routines' });
      await sheet.waitFor({ timeout: 20_000 });
      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });
      await sheet.getByRole('button', { name: 'Add', exact: true }).click();
      await page.waitForFunction(() => window.__views.log.some((line) => line.startsWith('routine:') && line !== 'routine:none'));
      const tasks = await page.evaluate(() => window.__views.store.profile.tasks.map((task) => ({ startMinute: task.startMinute, repeatRule: task.repeatRule, date: task.date })));
      // 09:00 has passed at 10:18: the series starts tomorrow.
      expect(tasks).toEqual([{ startMinute: 540, repeatRule: 'weekdays', date: '2026-03-05' }]);
    } finally {
      await close();
    }
  }, 60_000);
});
