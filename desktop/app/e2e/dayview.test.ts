// The day view in chromium over a real planner store, with a fixed clock in Seoul.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodeAppData, encodeAppData } from '../src/model/codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask, type Task } from '../src/model/records';
import type { CalendarEvent } from '../src/ui/dayLayout';
import { axeViolations, launchBrowser, serveDist, type StaticServer, buildTestPage } from './support/browser';

const ZONE = 'Asia/Seoul';
const TODAY = '2026-03-04';
/** A wall-clock time in Seoul. */
const kst = (local: string) => Date.parse(`${local}+09:00`);
const MORNING = kst('2026-03-04T10:18:00');

let outDir: string;
let server: StaticServer;
let browser: Browser;
// Screenshots stay where DOVRANE_SHOTS says, for looking at; otherwise they go with the run.
const keepShots = process.env.DOVRANE_SHOTS !== undefined;
const shotsDir = process.env.DOVRANE_SHOTS ?? mkdtempSync(join(tmpdir(), 'dovrane-dayview-shots-'));

beforeAll(async () => {
  outDir = await buildTestPage('dayview');
  server = await serveDist(outDir);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (outDir !== undefined) rmSync(outDir, { recursive: true, force: true });
  if (!keepShots) rmSync(shotsDir, { recursive: true, force: true });
});

const t = (id: string, fields: Partial<Task>) => makeTask({ id, title: id, date: TODAY, ...fields });
const timed = (id: string, startMinute: number, minutes = 60, fields: Partial<Task> = {}) =>
  t(id, { slot: 'time', startMinute, minutes, ...fields });

interface Options {
  now?: number;
  date?: string;
  lang?: string;
  viewport?: { width: number; height: number };
  events?: CalendarEvent[];
  theme?: 'light' | 'dark';
  lists?: ReturnType<typeof makeList>[];
  zone?: string;
}

async function dayPage(tasks: Task[], options: Options = {}) {
  const lists = options.lists ?? [makeList({ id: 'L', name: 'Inbox' }), makeList({ id: 'W', name: 'Work' })];
  const doc = makeAppData({
    onboarded: true,
    profiles: [makeProfile({ id: 'P', name: 'Me', tasks, lists, activeListID: 'L' })],
    activeID: 'P',
  });
  const query = new URLSearchParams({ lang: options.lang ?? 'en', now: String(options.now ?? MORNING) });
  if (options.date !== undefined) query.set('date', options.date);
  if (options.events !== undefined) query.set('events', JSON.stringify(options.events));
  const context = await browser.newContext({
    locale: 'en-US',
    timezoneId: options.zone ?? ZONE,
    viewport: options.viewport ?? { width: 1280, height: 900 },
    colorScheme: options.theme ?? 'light',
  });
  await context.addInitScript(
    ([text, theme]) => {
      if (sessionStorage.getItem('seeded') !== null) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.clear();
      localStorage.setItem('dovrane:v1:device:data', text!);
      if (theme !== '') localStorage.setItem('dovrane:v1:device:theme', theme!);
    },
    [encodeAppData(doc), options.theme ?? ''],
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(`${server.origin}/?${query}`, { waitUntil: 'load', timeout: 60_000 });
  await page.waitForSelector('.grid-wrap .col', { timeout: 30_000 });
  return { page, errors, close: () => context.close() };
}

async function storedTasks(page: Page): Promise<Task[]> {
  const text = await page.evaluate(() => localStorage.getItem('dovrane:v1:device:data'));
  return decodeAppData(text!).profiles[0]!.tasks;
}

async function storedTask(page: Page, id: string): Promise<Task | undefined> {
  return (await storedTasks(page)).find((task) => task.id === id);
}

const logOf = (page: Page) => page.evaluate(() => window.__dayview.log.slice());

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
  top: number;
  bottom: number;
  left: number;
  right: number;
}

async function box(page: Page, selector: string): Promise<Box> {
  const found = await page.evaluate((s) => {
    const element = document.querySelector(s);
    if (element === null) return null;
    const r = element.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  }, selector);
  if (found === null) throw new Error(`no ${selector}`);
  return found;
}

const blockSel = (id: string) => `.col [data-task="${id}"]`;
const openSel = (id: string) => `${blockSel(id)} .blk-open`;

async function scrollGrid(page: Page, top: number | 'bottom') {
  await page.evaluate((to) => {
    const wrap = document.querySelector<HTMLElement>('.grid-wrap')!;
    wrap.scrollTop = to === 'bottom' ? wrap.scrollHeight : to;
  }, top);
}

/** Presses at a point, moves in steps and releases. */
async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

const focusedInfo = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    return { className: active?.className ?? '', task: active?.closest('[data-task]')?.getAttribute('data-task') ?? null };
  });

describe('pointer drags', () => {
  it('a press that moves 3 px opens the task; 4 px starts a drag whose click opens nothing', async () => {
    const { page, close, errors } = await dayPage([timed('T', 600)]);
    try {
      const b = await box(page, openSel('T'));
      const at = { x: b.x + 40, y: b.y + 20 };
      await drag(page, at, { x: at.x, y: at.y + 3 }, 3);
      expect(await logOf(page)).toEqual(['open:T']);
      await drag(page, at, { x: at.x, y: at.y + 4 }, 4);
      await page.waitForTimeout(50);
      expect(await logOf(page)).toEqual(['open:T']);
      expect(await storedTask(page, 'T')).toMatchObject({ slot: 'time', startMinute: 600 });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('a timed drag snaps to 15 minutes and leaves the focus on the moved block', async () => {
    const { page, close } = await dayPage([timed('T', 600)]);
    try {
      const b = await box(page, openSel('T'));
      const at = { x: b.x + 40, y: b.y + 20 };
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await page.mouse.move(at.x, at.y + 70, { steps: 10 });
      // While moving: the block stays as a dashed ghost, the lifted copy shows the target times.
      expect(await page.locator(`${blockSel('T')}.ghost`).count()).toBe(1);
      expect(await page.locator('.blk.lifted').count()).toBe(1);
      expect(await page.locator('.times .tgt').allTextContents()).toEqual(['11:00\u202FAM', '12:00\u202FPM']);
      expect(await page.locator('.col.target').count()).toBe(1);
      await page.mouse.up();
      expect(await storedTask(page, 'T')).toMatchObject({ startMinute: 660, date: TODAY });
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      await page.waitForFunction(() => document.activeElement?.classList.contains('blk-open') === true);
      expect(await focusedInfo(page)).toEqual({ className: 'blk-open', task: 'T' });
      expect(await logOf(page)).toEqual(['without:T:false']);
    } finally {
      await close();
    }
  });

  it('clamps a block to 23:45 at the bottom and to 0:00 at the top', async () => {
    const { page, close } = await dayPage([timed('Late', 1320), timed('Early', 60)]);
    try {
      await scrollGrid(page, 'bottom');
      let b = await box(page, blockSel('Late'));
      let col = await box(page, '.col');
      // Grab 10 px below the top and put the top at 23:50.
      await drag(page, { x: b.x + 60, y: b.y + 9 }, { x: b.x + 60, y: col.y + 9 + (1430 / 60) * 64 }, 12);
      expect(await storedTask(page, 'Late')).toMatchObject({ startMinute: 1425 });

      await scrollGrid(page, 0);
      b = await box(page, blockSel('Early'));
      col = await box(page, '.col');
      await drag(page, { x: b.x + 60, y: b.y + 50 }, { x: b.x + 60, y: col.y + 20 }, 12);
      expect(await storedTask(page, 'Early')).toMatchObject({ startMinute: 0 });
    } finally {
      await close();
    }
  });

  it('up into the bands: every band but all day opens, the timetable stays still, the drop makes it untimed', async () => {
    const { page, close } = await dayPage([timed('T', 840, 30), timed('Ref', 600, 30)]);
    try {
      const ref = await box(page, blockSel('Ref'));
      const b = await box(page, openSel('T'));
      const band = await box(page, '.untimed');
      await page.mouse.move(b.x + 40, b.y + 10);
      await page.mouse.down();
      // One step straight into the bands, so the timetable's own edge scrolling plays no part.
      await page.mouse.move(b.x + 40, band.bottom - 30, { steps: 1 });
      expect(await page.locator('.ut-row').evaluateAll((rows) => rows.map((r) => [r.getAttribute('data-slot'), r.className]))).toEqual([
        ['anytime', 'ut-row target'],
        ['morning', 'ut-row opened'],
        ['afternoon', 'ut-row opened'],
        ['evening', 'ut-row opened'],
      ]);
      expect(await page.locator('.carried').textContent()).toContain('T');
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      const still = await box(page, blockSel('Ref'));
      expect(Math.abs(still.top - ref.top)).toBeLessThanOrEqual(1);
      const evening = await box(page, '.ut-row[data-slot="evening"]');
      await page.mouse.move(b.x + 200, evening.y + 10, { steps: 6 });
      expect(await page.locator('.ut-row.target').getAttribute('data-slot')).toBe('evening');
      await page.mouse.up();
      expect(await storedTask(page, 'T')).toMatchObject({ slot: 'evening', startMinute: 840 });
      expect(await page.locator('.carried').count()).toBe(0);
      await page.waitForFunction(() => document.activeElement?.classList.contains('row-open') === true);

      // And back down: a band row dropped on the timetable takes the snapped minute under it.
      const row = await box(page, '.untimed [data-task="T"] .row-open');
      const col = await box(page, '.col');
      const y = col.y + 9.5 * 64 + 2;
      await drag(page, { x: row.x + 60, y: row.y + 10 }, { x: col.x + 100, y }, 14);
      // The timetable held still while the bands opened and closed, so the minute is the one under the pointer.
      expect(await storedTask(page, 'T')).toMatchObject({ slot: 'time', startMinute: 570 });
    } finally {
      await close();
    }
  });

  it('a release above the bands puts the block back where it was', async () => {
    const { page, close } = await dayPage([timed('T', 600)]);
    try {
      const before = await storedTasks(page);
      const b = await box(page, openSel('T'));
      const strip = await box(page, 'nav.week');
      await drag(page, { x: b.x + 40, y: b.y + 20 }, { x: b.x + 40, y: strip.y + 5 }, 12);
      expect(await storedTasks(page)).toEqual(before);
      expect(await logOf(page)).toEqual([]);
    } finally {
      await close();
    }
  });
});

describe('drag cancel rules', () => {
  it('a context menu during a drag cancels it, and the release moves nothing', async () => {
    const { page, close } = await dayPage([timed('T', 600)]);
    try {
      const before = await storedTasks(page);
      const b = await box(page, openSel('T'));
      await page.mouse.move(b.x + 40, b.y + 20);
      await page.mouse.down();
      await page.mouse.move(b.x + 40, b.y + 120, { steps: 8 });
      expect(await page.locator('.blk.lifted').count()).toBe(1);
      await page.evaluate(() => window.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      await page.mouse.move(b.x + 40, b.y + 200, { steps: 4 });
      await page.mouse.up();
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      expect(await storedTasks(page)).toEqual(before);
    } finally {
      await close();
    }
  });

  it('a task completed during its drag is let go: the preview goes and the drop does nothing', async () => {
    const { page, close } = await dayPage([timed('T', 600)]);
    try {
      const b = await box(page, openSel('T'));
      await page.mouse.move(b.x + 40, b.y + 20);
      await page.mouse.down();
      await page.mouse.move(b.x + 40, b.y + 120, { steps: 8 });
      await page.evaluate(() => {
        const store = window.__dayview.store;
        store.toggle(store.profile.tasks[0]!, store.clock.now());
      });
      await page.waitForFunction(() => document.querySelector('.blk.lifted') === null);
      await page.mouse.move(b.x + 40, b.y + 180, { steps: 4 });
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      await page.mouse.up();
      expect(await storedTask(page, 'T')).toMatchObject({ startMinute: 600, doneDays: [TODAY] });
      expect(await logOf(page)).toEqual([]);
    } finally {
      await close();
    }
  });
});

describe('keyboard moves', () => {
  it('arrows move by 15 minutes, Enter drops, Escape and blur cancel', async () => {
    const { page, close } = await dayPage([timed('T', 600), timed('U', 780)]);
    try {
      await page.focus(openSel('T'));
      const hint = await page.evaluate((s) => {
        const id = document.querySelector(s)!.getAttribute('aria-describedby')!;
        return document.getElementById(id)!.textContent;
      }, openSel('T'));
      expect(hint).toBe(
        'Use the arrow keys to move it by 15 minutes, then press Enter to drop it. Press Esc to cancel. Press Shift and the up arrow to take its time away.',
      );
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      expect(await page.locator('[role="status"]').textContent()).toBe('Wednesday, March 4, 10:30\u202FAM');
      expect(await page.locator('.blk.lifted').count()).toBe(1);
      await page.keyboard.press('Enter');
      expect(await storedTask(page, 'T')).toMatchObject({ startMinute: 630 });
      expect(await logOf(page)).toEqual(['without:T:false']);
      expect(await focusedInfo(page)).toEqual({ className: 'blk-open', task: 'T' });

      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Escape');
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Tab');
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      expect(await storedTask(page, 'T')).toMatchObject({ startMinute: 630 });
      expect(await logOf(page)).toEqual(['without:T:false']);
    } finally {
      await close();
    }
  });

  it('Shift+ArrowUp at 14:00 goes to the afternoon band, Shift+ArrowDown brings it back at its time', async () => {
    const { page, close } = await dayPage([timed('T', 840)]);
    try {
      await page.focus(openSel('T'));
      await page.keyboard.press('Shift+ArrowUp');
      expect(await page.locator('.ut-row.target').getAttribute('data-slot')).toBe('afternoon');
      expect(await page.locator('.ut-row').count()).toBe(4);
      expect(await page.locator('[role="status"]').textContent()).toBe('Wednesday, March 4, Afternoon');
      await page.keyboard.press('Enter');
      expect(await storedTask(page, 'T')).toMatchObject({ slot: 'afternoon', startMinute: 840 });
      await page.waitForFunction(() => document.activeElement?.classList.contains('row-open') === true);
      const bandHint = await page.evaluate(() => {
        const id = document.activeElement!.getAttribute('aria-describedby')!;
        return document.getElementById(id)!.textContent;
      });
      expect(bandHint).toBe(
        'Use the arrow keys to move it, then press Enter to drop it. Press Shift and the down arrow to go to the timetable. Press Esc to cancel.',
      );
      await page.keyboard.press('Shift+ArrowDown');
      expect(await page.locator('.times .tgt').first().textContent()).toBe('2:00\u202FPM');
      await page.keyboard.press('Enter');
      expect(await storedTask(page, 'T')).toMatchObject({ slot: 'time', startMinute: 840 });
    } finally {
      await close();
    }
  });

  it('ArrowUp at 0:00 goes to the last band, ArrowDown from the last band to the timetable', async () => {
    const { page, close } = await dayPage([timed('T', 0, 30)]);
    try {
      await page.focus(openSel('T'));
      await page.keyboard.press('ArrowUp');
      expect(await page.locator('.ut-row.target').getAttribute('data-slot')).toBe('evening');
      await page.keyboard.press('ArrowDown');
      expect(await page.locator('.ut-row.target').count()).toBe(0);
      expect(await page.locator('.blk.lifted').count()).toBe(1);
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      expect(await storedTask(page, 'T')).toMatchObject({ slot: 'afternoon' });
    } finally {
      await close();
    }
  });
});

describe('repeating tasks', () => {
  const run = () => timed('R', 540, 30, { title: 'Run', date: '2026-03-01', repeatRule: 'daily' });

  async function dropOneHourLater(page: Page) {
    const b = await box(page, openSel('R'));
    await drag(page, { x: b.x + 40, y: b.y + 10 }, { x: b.x + 40, y: b.y + 10 + 64 }, 10);
    await page.waitForSelector('[role="alertdialog"]');
  }

  it.each([
    ['This day only', 'one'],
    ['This and following days', 'future'],
    ['All days', 'all'],
  ])('asks the scope; "%s" applies the move to %s', async (label, scope) => {
    const { page, close } = await dayPage([run()]);
    try {
      await dropOneHourLater(page);
      const dialog = page.getByRole('alertdialog', { name: 'Move a repeating task?' });
      expect(await dialog.locator('.sub').textContent()).toBe('📝Run \u2192 Wednesday, March 4, 10:00\u202FAM');
      // The dropped position stays on screen while the question waits.
      expect(await page.locator('.blk.lifted').count()).toBe(1);
      await page.getByRole('button', { name: label }).click();
      const tasks = await storedTasks(page);
      const series = tasks.find((x) => x.id === 'R')!;
      if (scope === 'all') {
        expect(tasks).toHaveLength(1);
        expect(series).toMatchObject({ startMinute: 600, date: '2026-03-01', repeatRule: 'daily' });
      } else {
        expect(tasks).toHaveLength(2);
        const part = tasks.find((x) => x.id !== 'R')!;
        expect(part).toMatchObject({ startMinute: 600, seriesID: 'R' });
        expect(series.startMinute).toBe(540);
        if (scope === 'one') {
          expect(series.excludedDays).toEqual([TODAY]);
          expect(part).toMatchObject({ date: TODAY, repeatRule: 'none' });
        } else {
          expect(series.endDate).toBe('2026-03-03');
          expect(part).toMatchObject({ repeatRule: 'daily', scopeStart: TODAY });
        }
      }
      expect(await logOf(page)).toEqual([`without:R:${scope !== 'one'}`]);
      expect(await page.locator('.blk.lifted').count()).toBe(0);
    } finally {
      await close();
    }
  });

  it('cancel leaves everything and removes the preview', async () => {
    const { page, close } = await dayPage([run()]);
    try {
      const before = await storedTasks(page);
      await dropOneHourLater(page);
      await page.getByRole('button', { name: 'Cancel' }).click();
      expect(await page.locator('[role="alertdialog"]').count()).toBe(0);
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      expect(await page.locator('.blk.ghost').count()).toBe(0);
      expect(await storedTasks(page)).toEqual(before);
    } finally {
      await close();
    }
  });
});

describe('the timetable', () => {
  it('a click on a bare column creates at the half hour under it, at most 23:30', async () => {
    const { page, close } = await dayPage([]);
    try {
      await scrollGrid(page, 500);
      let col = await box(page, '.col');
      await page.mouse.click(col.x + 100, col.y + (9 + 40 / 60) * 64);
      await scrollGrid(page, 'bottom');
      col = await box(page, '.col');
      await page.mouse.click(col.x + 100, col.y + 1530);
      expect(await logOf(page)).toEqual(['create:570', 'create:1410']);
    } finally {
      await close();
    }
  });

  it('places overlapping blocks in lanes that share the column', async () => {
    const { page, close } = await dayPage([timed('A', 540, 60), timed('B', 570, 90), timed('C', 600, 30), timed('D', 660, 30)]);
    try {
      const lanes = await page.evaluate(() =>
        Array.from(document.querySelectorAll<HTMLElement>('.col .blk')).map((b) => [b.dataset.task, b.dataset.lane, b.dataset.lanes]),
      );
      expect(lanes).toEqual([
        ['A', '0', '2'],
        ['B', '1', '2'],
        ['C', '0', '2'],
        ['D', '0', '1'],
      ]);
      const [a, b, c, d] = await Promise.all(['A', 'B', 'C', 'D'].map((id) => box(page, blockSel(id))));
      expect(b!.left).toBeGreaterThan(a!.right);
      expect(c!.left).toBeCloseTo(a!.left, 0);
      expect(a!.width).toBeCloseTo(b!.width, 0);
      expect(d!.width).toBeGreaterThan(2 * a!.width);
    } finally {
      await close();
    }
  });

  it('opens at 7:00 on a day without timed tasks; on today at 22:00 the scroll is clamped with the now line in view', async () => {
    const empty = await dayPage([], { date: '2026-03-06' });
    try {
      expect(await empty.page.evaluate(() => document.querySelector('.grid-wrap')!.scrollTop)).toBe(448);
      expect(await empty.page.locator('.nowline').count()).toBe(0);
    } finally {
      await empty.close();
    }
    const late = await dayPage([], { now: kst('2026-03-04T22:00:00') });
    try {
      const seen = await late.page.evaluate(() => {
        const wrap = document.querySelector('.grid-wrap')!;
        const line = document.querySelector('.nowline')!.getBoundingClientRect();
        const view = wrap.getBoundingClientRect();
        return { top: wrap.scrollTop, max: wrap.scrollHeight - wrap.clientHeight, lineInView: line.top > view.top && line.bottom < view.bottom };
      });
      expect(seen.top).toBe(seen.max);
      expect(seen.lineInView).toBe(true);
      expect(await late.page.locator('.times .now-t').textContent()).toBe('10:00\u202FPM');
    } finally {
      await late.close();
    }
  });

  it('on the day New York skips 2:00 the ruler has no 2 AM and ends at the next midnight', async () => {
    const { page, close } = await dayPage([], { zone: 'America/New_York', now: Date.parse('2026-03-08T15:00:00Z'), date: '2026-03-08' });
    try {
      const labels = await page.locator('.times > span:not(.now-t)').allTextContents();
      expect(labels).not.toContain('2\u202FAM');
      expect(labels.slice(0, 3)).toEqual(['12\u202FAM', '1\u202FAM', '3\u202FAM']);
      expect(labels.at(-1)).toBe('12\u202FAM');
      expect(await page.locator('.times > span:not(.now-t)').last().evaluate((e) => (e as HTMLElement).style.top)).toBe('1536px');
    } finally {
      await close();
    }
  });

  it('shows events in lanes, all-day events in their band, and a list to-do coming in', async () => {
    const events: CalendarEvent[] = [
      { id: 'E1', title: 'Standup', start: kst('2026-03-04T09:15:00'), end: kst('2026-03-04T09:45:00'), allDay: false },
      { id: 'E2', title: '', start: kst('2026-03-04T00:00:00'), end: kst('2026-03-05T00:00:00'), allDay: false },
    ];
    const { page, close } = await dayPage([timed('A', 540, 60), t('Todo', { listID: 'L', minutes: 45 })], { events });
    try {
      expect(await page.locator('.blk.ev').getAttribute('aria-label')).toBe('Calendar event: Standup, 9:15–9:45\u202FAM');
      expect(await page.locator('.ut-row[data-slot="allday"] .ev-row').getAttribute('aria-label')).toBe('Calendar event: Event, All day');
      await page.evaluate(() => window.__dayview.setIncoming({ taskID: 'Todo', day: '2026-03-04', minute: 600 }));
      expect(await page.locator('.col.target .blk.lifted').count()).toBe(1);
      expect(await page.locator('.times .tgt').allTextContents()).toEqual(['10:00\u202FAM', '10:45\u202FAM']);
      await page.evaluate(() => window.__dayview.setIncoming({ taskID: 'Todo', day: '2026-03-04', minute: null }));
      expect(await page.locator('section.untimed.target').count()).toBe(1);
      expect(await page.locator('.blk.lifted').count()).toBe(0);
      await page.evaluate(() => {
        window.__dayview.setIncoming(null);
        window.__dayview.place({ taskID: 'Todo', day: '2026-03-04', minute: null });
      });
      await page.waitForSelector('.ut-row[data-slot="anytime"] [data-task="Todo"]');
      expect(await storedTask(page, 'Todo')).toMatchObject({ date: TODAY, slot: 'anytime' });
    } finally {
      await close();
    }
  });

  it('the week strip marks today and the shown day and selects another', async () => {
    const { page, close } = await dayPage([]);
    try {
      const strip = page.getByRole('navigation', { name: 'Mar 1 – Mar 7' });
      expect(await strip.getByRole('button', { name: 'Wednesday, March 4' }).getAttribute('class')).toBe('day sel now');
      expect(await strip.getByRole('button', { name: 'Wednesday, March 4' }).getAttribute('aria-pressed')).toBe('true');
      expect(await strip.locator('[aria-current="date"]').count()).toBe(1);
      await strip.getByRole('button', { name: 'Friday, March 6' }).click();
      expect(await strip.locator('.day.sel').getAttribute('aria-pressed')).toBe('true');
      expect(await strip.locator('.day.sel .dn').textContent()).toBe('6');
      expect(await logOf(page)).toEqual(['select:2026-03-06']);
    } finally {
      await close();
    }
  });
});

describe('the task menu', () => {
  it('opens from the more button with its entries, walks them with the keys and gives the focus back', async () => {
    const { page, close } = await dayPage([timed('A', 540), timed('B', 660)]);
    try {
      await page.locator(`${blockSel('A')} .task-more`).click();
      const menu = page.getByRole('menu', { name: 'Task menu: A' });
      expect(await menu.getByRole('menuitem').allTextContents()).toEqual([
        'Start task',
        'Done',
        'Postpone to tomorrow',
        'Move to another day',
        'Move to a list',
        'Duplicate',
        'Delete',
      ]);
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Start task');
      await page.keyboard.press('ArrowUp');
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Delete');
      await page.keyboard.press('Escape');
      expect(await menu.count()).toBe(0);
      expect(await focusedInfo(page)).toEqual({ className: 'hit task-more', task: 'A' });

      await page.keyboard.press('Enter');
      await page.getByRole('menuitem', { name: 'Postpone to tomorrow' }).click();
      expect(await storedTask(page, 'A')).toMatchObject({ date: '2026-03-05' });
      await page.waitForFunction(() => document.activeElement?.closest('[data-task]')?.getAttribute('data-task') === 'B');
      expect(await focusedInfo(page)).toEqual({ className: 'hit task-more', task: 'B' });
    } finally {
      await close();
    }
  });

  it('a right click near the bottom opens upwards; Done completes without closing the editor', async () => {
    const { page, close } = await dayPage([timed('A', 600)]);
    try {
      const b = await box(page, openSel('A'));
      await page.mouse.click(b.x + 30, b.y + 10, { button: 'right' });
      await page.waitForSelector('.task-menu');
      const viewportHeight = 900;
      const menu = await box(page, '.task-menu');
      if (b.y + 10 >= viewportHeight / 2) expect(menu.bottom).toBeLessThanOrEqual(b.y + 10 - 4 + 1);
      else expect(menu.top).toBeGreaterThanOrEqual(b.y + 10 + 4 - 1);
      await page.getByRole('menuitem', { name: 'Done' }).click();
      expect(await storedTask(page, 'A')).toMatchObject({ doneDays: [TODAY] });
      expect(await page.locator(`${blockSel('A')}.done`).count()).toBe(1);
      expect(await logOf(page)).toEqual([]);
    } finally {
      await close();
    }
  });
});

describe('subtasks', () => {
  it('a row checklist and a block popover tick subtasks for the day; a click on the bare column only closes the popover', async () => {
    const subs = [makeSubtask({ id: 'S1', title: 'Warm up' }), makeSubtask({ id: 'S2', title: 'Laps' })];
    const { page, close } = await dayPage([timed('T', 600, 60, { subtasks: subs }), t('Row', { subtasks: [makeSubtask({ id: 'S3', title: 'Step' })] })]);
    try {
      await page.locator('.untimed [data-task="Row"] .sub-toggle').click();
      await page.getByRole('checkbox', { name: 'Step' }).click();
      expect((await storedTask(page, 'Row'))!.subtasks[0]!.doneDays).toEqual([TODAY]);

      await page.locator(`${blockSel('T')} .sub-toggle`).click();
      expect(await page.locator('.sub-pop').count()).toBe(1);
      await page.getByRole('checkbox', { name: 'Laps' }).click();
      expect((await storedTask(page, 'T'))!.subtasks.map((s) => s.doneDays)).toEqual([[], [TODAY]]);
      expect(await page.locator(`${blockSel('T')} .st`).textContent()).toBe('1/2');
      const col = await box(page, '.col');
      const block = await box(page, blockSel('T'));
      await page.mouse.click(col.x + col.width - 20, block.bottom + 200);
      expect(await page.locator('.sub-pop').count()).toBe(0);
      expect(await logOf(page)).toEqual([]);
      await page.locator(`${blockSel('T')} .sub-toggle`).click();
      await page.keyboard.press('Escape');
      expect(await page.locator('.sub-pop').count()).toBe(0);
      expect(await page.evaluate(() => document.activeElement?.classList.contains('sub-toggle'))).toBe(true);
    } finally {
      await close();
    }
  });
});

const LOOK: Task[] = [
  t('Anytime', { title: 'Read the paper', emoji: '📰', minutes: 20 }),
  t('Morning', { title: 'Water the plants', emoji: '🪴', slot: 'morning', minutes: 10 }),
  timed('Run', 450, 45, { title: 'Morning run', emoji: '🏃', repeatRule: 'daily', date: '2026-03-01' }),
  timed('Write', 540, 90, { title: 'Write the report', emoji: '✍️', subtasks: [makeSubtask({ title: 'Outline', doneDays: [TODAY] }), makeSubtask({ title: 'Draft' })] }),
  timed('Call', 600, 30, { title: 'Call the bank', emoji: '📞' }),
  timed('Lunch', 720, 60, { title: 'Lunch with Mina', emoji: '🥗', doneDays: [TODAY] }),
  timed('Short', 810, 15, { title: 'Stretch', emoji: '🧘' }),
];
const LOOK_EVENTS: CalendarEvent[] = [
  { id: 'E1', title: 'Design review', start: kst('2026-03-04T11:00:00'), end: kst('2026-03-04T12:00:00'), allDay: false },
  { id: 'E2', title: 'Conference', start: kst('2026-03-04T00:00:00'), end: kst('2026-03-05T00:00:00'), allDay: true },
];

describe('accessibility', () => {
  it.each([
    ['the day view', false],
    ['the day view with the task menu open', true],
  ])('axe finds nothing on %s in light and dark', async (_, withMenu) => {
    const { page, close } = await dayPage(LOOK, { events: LOOK_EVENTS, lang: 'ko' });
    try {
      if (withMenu) {
        await page.locator(`${blockSel('Call')} .task-more`).click();
        await page.waitForSelector('.task-menu');
      }
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: 20_000 });
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
    } finally {
      await close();
    }
  });
});

describe('a day without timed tasks', () => {
  it('scrolls by keyboard and has no axe findings, while a click on the bare column still creates', async () => {
    const { page, close } = await dayPage([]);
    try {
      expect(await axeViolations(page)).toEqual({ light: [], dark: [] });
      await page.locator('.grid-wrap').focus();
      const before = await page.locator('.grid-wrap').evaluate((el) => el.scrollTop);
      await page.keyboard.press('PageDown');
      await page.waitForFunction((top) => document.querySelector('.grid-wrap')!.scrollTop > top, before, { timeout: 10_000 });
      // The key scrolls smoothly: let it come to rest before the scroll is set by hand.
      await page.evaluate(
        () =>
          new Promise<void>((done) => {
            const wrap = document.querySelector<HTMLElement>('.grid-wrap')!;
            let last = wrap.scrollTop;
            let still = 0;
            const tick = () => {
              if (wrap.scrollTop === last) still += 1;
              else [last, still] = [wrap.scrollTop, 0];
              if (still >= 10) done();
              else requestAnimationFrame(tick);
            };
            requestAnimationFrame(tick);
          }),
      );
      // The focusable scroller leaves the bare column's click as it was.
      await scrollGrid(page, 500);
      const col = await box(page, '.col');
      await page.mouse.click(col.x + 100, col.y + (9 + 40 / 60) * 64);
      expect(await logOf(page)).toEqual(['create:570']);
    } finally {
      await close();
    }
  });
});

describe('screenshots', () => {
  it.each(['ko', 'ja', 'en'])('the day view in %s', async (lang) => {
    mkdirSync(shotsDir, { recursive: true });
    const { page, close, errors } = await dayPage(LOOK, { events: LOOK_EVENTS, lang });
    try {
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: 20_000 });
      await page.screenshot({ path: join(shotsDir, `dayview-${lang}.png`) });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });


  it.each([
    ['light', 1280],
    ['dark', 1280],
    ['light', 1100],
    ['dark', 1100],
  ] as const)('%s at %i px', async (theme, width) => {
    mkdirSync(shotsDir, { recursive: true });
    const { page, close, errors } = await dayPage(LOOK, { events: LOOK_EVENTS, theme, viewport: { width, height: 900 }, lang: 'ko' });
    try {
      expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(theme);
      const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      expect(bg).toBe(theme === 'light' ? 'rgb(251, 251, 249)' : 'rgb(0, 0, 0)');
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: 20_000 });
      await page.screenshot({ path: join(shotsDir, `dayview-${theme}-${width}.png`) });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('dark at 1280 px with the task menu open, and light while a block is carried over the bands', async () => {
    mkdirSync(shotsDir, { recursive: true });
    const dark = await dayPage(LOOK, { events: LOOK_EVENTS, theme: 'dark', lang: 'ko' });
    try {
      await dark.page.locator(`${blockSel('Call')} .task-more`).click();
      await dark.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: 20_000 });
      await dark.page.screenshot({ path: join(shotsDir, 'dayview-dark-1280-menu.png') });
    } finally {
      await dark.close();
    }
    const light = await dayPage(LOOK, { events: LOOK_EVENTS, theme: 'light', lang: 'ko' });
    try {
      const b = await box(light.page, openSel('Call'));
      const band = await box(light.page, '.untimed');
      await light.page.mouse.move(b.x + 40, b.y + 10);
      await light.page.mouse.down();
      await light.page.mouse.move(b.x + 120, band.bottom - 40, { steps: 1 });
      expect(await light.page.locator('.carried').count()).toBe(1);
      await light.page.screenshot({ path: join(shotsDir, 'dayview-light-1280-carried.png') });
      await light.page.mouse.up();
    } finally {
      await light.close();
    }
  });
});
