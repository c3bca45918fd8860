// Labels and blocks that fit, measured in chromium: the week's blocks (long titles, two lanes
// with subtasks, 5-minute blocks), the now label, the list rows and the review pills, and the
// day view's time ruler and band labels, in Korean, Japanese and English on both clocks, with
// axe in light and dark.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { encodeAppData } from '../src/model/codec';
import { defaultPreferences, makeAppData, makeList, makeProfile, makeSubtask, makeTask, type Task } from '../src/model/records';
import { axeViolations, useTestPage } from './support/browser';

const ZONE = 'Asia/Seoul';
const kst = (local: string) => Date.parse(`${local}+09:00`);
// Wednesday 4 March 2026, 10:00 in Seoul: the now label reads "10:00 AM" on a 12-hour clock.
const NOW = kst('2026-03-04T10:00:00');
const shotsDir = process.env.DOVRANE_SHOTS ?? mkdtempSync(join(tmpdir(), 'dovrane-fit-shots-'));

const site = useTestPage('views');
const daySite = useTestPage('dayview');

const LONG = 'Write the quarterly planning document for the plum orchard stand';
const subs = [makeSubtask({ id: 's1', title: 'first' }), makeSubtask({ id: 's2', title: 'second' })];
const timed = (id: string, date: string, startMinute: number, minutes: number, fields: Partial<Task> = {}) =>
  makeTask({ id, title: LONG, emoji: '📝', date, slot: 'time', startMinute, minutes, ...fields });

// A week of long titles, two-lane clusters with subtasks and 5-minute blocks followed closely.
const WEEK: Task[] = [
  timed('long', '2026-03-02', 540, 90),
  timed('laneA', '2026-03-03', 600, 60, { subtasks: subs }),
  timed('laneB', '2026-03-03', 615, 60, { subtasks: subs }),
  timed('five', '2026-03-04', 480, 5),
  timed('after', '2026-03-04', 490, 30),
  timed('five2', '2026-03-05', 720, 5, { subtasks: subs }),
  timed('after2', '2026-03-05', 735, 45),
  timed('yesterday', '2026-03-03', 420, 30),
  makeTask({ id: 'todo', title: LONG, emoji: '🛒', listID: 'L' }),
  makeTask({ id: 'todo2', title: 'Call mum', listID: 'L', subtasks: subs }),
];

async function open(lang: string, clock: '12' | '24', theme: 'light' | 'dark' = 'light') {
  const doc = makeAppData({
    onboarded: true,
    preferences: { ...defaultPreferences(), timeFormat: clock },
    profiles: [makeProfile({ id: 'P', name: 'Me', tasks: WEEK, lists: [makeList({ id: 'L', name: 'Inbox' })], activeListID: 'L' })],
    activeID: 'P',
  });
  const context = await site.browser.newContext({ locale: 'en-US', timezoneId: ZONE, viewport: { width: 1280, height: 900 }, colorScheme: theme });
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
  await page.goto(`${site.server.origin}/?${new URLSearchParams({ lang, now: String(NOW) })}`, { waitUntil: 'load', timeout: 60_000 });
  await page.waitForSelector('.wk-cols .col .blk', { timeout: 30_000 });
  await page.evaluate(() => document.fonts.ready);
  return { page, errors, close: () => context.close() };
}

/** Waits until the sheet's opening animation is over, so that colours are final. */
async function settled(page: Page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), undefined, { timeout: 10_000 });
}

interface BlockBox {
  id: string;
  box: { left: number; right: number; top: number; bottom: number };
  title: { width: number; height: number; left: number; right: number; lineHeight: number; lines: number };
  time: { text: string; scroll: number; client: number } | null;
}

/** Every drawn block of the week with its title's box and its time part. */
async function weekBlocks(page: Page): Promise<BlockBox[]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>('.wk-cols .blk[data-task]')).map((blk) => {
      const b = blk.getBoundingClientRect();
      const ttl = blk.querySelector<HTMLElement>('.ttl')!;
      const t = ttl.getBoundingClientRect();
      const lineHeight = parseFloat(getComputedStyle(ttl).lineHeight);
      const meta = blk.querySelector<HTMLElement>('.t-meta');
      return {
        id: blk.dataset.task!,
        box: { left: b.left, right: b.right, top: b.top, bottom: b.bottom },
        title: { width: t.width, height: t.height, left: t.left, right: t.right, lineHeight, lines: Math.round(t.height / lineHeight) },
        time: meta === null ? null : { text: meta.textContent ?? '', scroll: meta.scrollHeight, client: meta.clientHeight },
      };
    }),
  );
}

const CASES: [string, '12' | '24'][] = [
  ['en', '12'],
  ['en', '24'],
  ['ko', '12'],
  ['ko', '24'],
  ['ja', '12'],
  ['ja', '24'],
];

describe('the week, the lists panel and the review fit their labels', () => {
  it.each(CASES)('%s on the %s-hour clock', async (lang, clock) => {
    const { page, errors, close } = await open(lang, clock);
    try {
      await page.screenshot({ path: join(shotsDir, `week-${lang}-${clock}.png`) });
      const blocks = await weekBlocks(page);
      expect(blocks.map((b) => b.id).sort()).toEqual(['after', 'after2', 'five', 'five2', 'laneA', 'laneB', 'long', 'yesterday']);
      for (const block of blocks) {
        // One line, inside the block, never squeezed to nothing.
        expect(block.title.lines, block.id).toBe(1);
        expect(block.title.width, block.id).toBeGreaterThan(0);
        expect(block.title.left, block.id).toBeGreaterThanOrEqual(block.box.left - 0.5);
        expect(block.title.right, block.id).toBeLessThanOrEqual(block.box.right + 0.5);
        // The time part is whole on its line or not drawn at all.
        if (block.time !== null) expect(block.time.client, block.id).toBeLessThanOrEqual(Math.ceil(block.title.lineHeight));
      }
      for (const a of blocks) {
        for (const b of blocks) {
          if (a === b) continue;
          const apart = a.box.right <= b.box.left + 0.5 || b.box.right <= a.box.left + 0.5 || a.box.bottom <= b.box.top + 0.5 || b.box.bottom <= a.box.top + 0.5;
          expect(apart, `${a.id} and ${b.id} overlap`).toBe(true);
        }
      }

      // The now label keeps one line, shown whole beside the columns.
      const now = await page.evaluate(() => {
        const label = document.querySelector<HTMLElement>('.times .now-t')!;
        const box = label.getBoundingClientRect();
        const shown = label.closest('.grid-wrap')!.getBoundingClientRect();
        const columns = label.closest('.grid')!.querySelector('.cols')!.getBoundingClientRect();
        return { text: label.textContent ?? '', lines: label.getClientRects().length, inside: box.left >= shown.left - 0.5 && box.right <= columns.left + 0.5 };

      });
      expect(now.text).toMatch(/10/);
      expect(now.inside, now.text).toBe(true);
      expect(now.lines, now.text).toBe(1);

      // A list row's title gets the room of its row, and its menu button stays inside.
      const row = await page.evaluate(() => {
        const r = document.querySelector<HTMLElement>('.side-body .row[data-task="todo"]')!;
        const box = r.getBoundingClientRect();
        const title = r.querySelector<HTMLElement>('.t-body')!.getBoundingClientRect();
        const more = r.querySelector<HTMLElement>('.task-more')?.getBoundingClientRect() ?? null;
        return { row: box.width, rowRight: box.right, title: title.width, moreRight: more?.right ?? null };
      });
      expect(row.title).toBeGreaterThan(row.row * 0.5);
      if (row.moreRight !== null) expect(row.moreRight).toBeLessThanOrEqual(row.rowRight + 0.5);

      // The review sheet's pills keep one line each.
      await page.locator('.head-more .icon-btn').click();
      await page.locator('.head-menu .mrow').last().click();
      await page.waitForSelector('.review-sheet .sheet-pill', { timeout: 10_000 });
      await settled(page);
      const pills = await page.evaluate(() =>
        Array.from(document.querySelectorAll<HTMLElement>('.review-sheet .rv-acts button')).map((pill) => {
          const style = getComputedStyle(pill);
          const range = document.createRange();
          range.selectNodeContents(pill);
          const lines = new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top))).size;
          return { text: pill.textContent, lines, fits: pill.scrollWidth <= pill.clientWidth + 1, height: parseFloat(style.height) };
        }),
      );
      expect(pills.length).toBeGreaterThan(0);
      for (const pill of pills) {
        expect(pill.lines, pill.text ?? '').toBe(1);
        expect(pill.fits, pill.text ?? '').toBe(true);
      }
      await page.screenshot({ path: join(shotsDir, `review-${lang}-${clock}.png`) });
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('the now label on the 12-hour clock never splits its day period', async () => {
    const { page, close } = await open('en', '12');
    try {
      const lines = await page.evaluate(() => {
        const label = document.querySelector<HTMLElement>('.times .now-t')!;
        const range = document.createRange();
        range.selectNodeContents(label);
        return { text: label.textContent ?? '', tops: new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top))).size };
      });
      expect(lines.text.replace(/\u202f/g, ' ')).toBe('10:00 AM');
      expect(lines.tops).toBe(1);
    } finally {
      await close();
    }
  });

  it.each(['light', 'dark'] as const)('the week with its panel and the review sheet have no axe findings in %s', async (theme) => {
    const { page, close } = await open('en', '12', theme);
    try {
      const week = await axeViolations(page, [theme]);
      expect(week[theme]).toEqual([]);
      await page.locator('.head-more .icon-btn').click();
      await page.locator('.head-menu .mrow').last().click();
      await page.waitForSelector('.review-sheet .sheet-pill', { timeout: 10_000 });
      await settled(page);
      const review = await axeViolations(page, [theme]);
      expect(review[theme]).toEqual([]);
    } finally {
      await close();
    }
  });
});

// 10:18: more than the ruler's gap from 10:00, close enough that a two-line now label reaches it.
const DAY_NOW = kst('2026-03-04T10:18:00');
const BANDED: Task[] = (['anytime', 'morning', 'afternoon', 'evening'] as const).map((slot) =>
  makeTask({ id: slot, title: LONG, date: '2026-03-04', slot }),
);
const ALL_DAY = [{ id: 'e1', title: 'Holiday', start: kst('2026-03-04T00:00:00'), end: kst('2026-03-05T00:00:00'), allDay: true }];

async function openDay(lang: string, clock: '12' | '24') {
  const doc = makeAppData({
    onboarded: true,
    preferences: { ...defaultPreferences(), timeFormat: clock },
    profiles: [makeProfile({ id: 'P', name: 'Me', tasks: BANDED, lists: [makeList({ id: 'L', name: 'Inbox' })], activeListID: 'L' })],
    activeID: 'P',
  });
  const context = await daySite.browser.newContext({ locale: 'en-US', timezoneId: ZONE, viewport: { width: 1280, height: 900 } });
  await context.addInitScript(
    ([text]) => {
      localStorage.clear();
      localStorage.setItem('dovrane:v1:device:data', text!);
    },
    [encodeAppData(doc)],
  );
  const page = await context.newPage();
  const query = new URLSearchParams({ lang, now: String(DAY_NOW), events: JSON.stringify(ALL_DAY) });
  await page.goto(`${daySite.server.origin}/?${query}`, { waitUntil: 'load', timeout: 60_000 });
  await page.waitForSelector('.grid-wrap .times .now-t', { timeout: 30_000 });
  await page.evaluate(() => document.fonts.ready);
  return { page, close: () => context.close() };
}

interface LabelBox {
  text: string;
  left: number;
  right: number;
  top: number;
  bottom: number;
  lines: number;
}

const overlap = (a: LabelBox, b: LabelBox) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

describe('the day view fits its time ruler and its band labels', () => {
  it.each(CASES)('%s on the %s-hour clock', async (lang, clock) => {
    const { page, close } = await openDay(lang, clock);
    try {
      await page.locator('.grid-wrap .now-t').scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shotsDir, `day-${lang}-${clock}.png`) });
      // The drawn text of each label: its lines, and its box cut to what its clipping ancestors show.
      const measured = await page.evaluate(() => {
        const boxOf = (element: HTMLElement) => {
          const range = document.createRange();
          range.selectNodeContents(element);
          const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
          const lines = new Set(rects.map((r) => Math.round(r.top))).size;
          const left = Math.min(...rects.map((r) => r.left));
          const right = Math.max(...rects.map((r) => r.right));
          const top = Math.min(...rects.map((r) => r.top));
          const bottom = Math.max(...rects.map((r) => r.bottom));
          return { text: element.textContent ?? '', left, right, top, bottom, lines };
        };
        const wrap = document.querySelector<HTMLElement>('.grid-wrap')!.getBoundingClientRect();
        const times = document.querySelector<HTMLElement>('.grid-wrap .times')!;
        const hours = Array.from(times.querySelectorAll<HTMLElement>(':scope > span:not(.now-t):not(.tgt)')).map(boxOf);
        const now = boxOf(times.querySelector<HTMLElement>('.now-t')!);
        const bands = Array.from(document.querySelectorAll<HTMLElement>('.untimed .ut-row')).map((row) => {
          const label = row.querySelector<HTMLElement>('.ut-label')!;
          const cell = label.getBoundingClientRect();
          const items = row.querySelector<HTMLElement>('.ut-items')!.getBoundingClientRect();
          // The label clips its own overflow: what is drawn ends at its box.
          const text = boxOf(label);
          const clips = getComputedStyle(label).overflowX !== 'visible';
          const drawn = clips ? { ...text, left: Math.max(text.left, cell.left), right: Math.min(text.right, cell.right) } : text;
          return { label: drawn, whole: label.scrollWidth <= label.clientWidth, tooltip: label.title, cell: { left: cell.left, right: cell.right }, itemsLeft: items.left };
        });
        return { wrap: { left: wrap.left, right: wrap.right }, hours, now, bands };
      });
      const { now, hours, bands, wrap } = measured;
      expect(now.text).toMatch(/10/);
      // One line, shown whole, and clear of every hour label.
      expect(now.lines, now.text).toBe(1);
      expect(now.left, now.text).toBeGreaterThanOrEqual(wrap.left - 0.5);
      for (const hour of hours) expect(overlap(now, hour), `${now.text} over ${hour.text}`).toBe(false);
      for (const hour of hours) expect(hour.left, hour.text).toBeGreaterThanOrEqual(wrap.left - 0.5);

      // Every band shows its label inside its column, clear of its items and of the other labels.
      expect(bands.map((b) => b.label.text)).toHaveLength(5);
      for (const band of bands) {
        expect(band.label.left, band.label.text).toBeGreaterThanOrEqual(band.cell.left - 0.5);
        expect(band.label.right, band.label.text).toBeLessThanOrEqual(Math.min(band.cell.right, band.itemsLeft) + 0.5);
        // Never broken inside a word, and never cut: a word wider than the column shrinks to fit.
        expect(band.label.lines, band.label.text).toBeLessThanOrEqual(band.label.text.split(' ').length);
        expect(band.whole, band.label.text).toBe(true);
        expect(band.tooltip, band.label.text).toBe(band.label.text);
      }
      for (const a of bands) {
        for (const b of bands) if (a !== b) expect(overlap(a.label, b.label), `${a.label.text} and ${b.label.text}`).toBe(false);
      }
    } finally {
      await close();
    }
  });
});
