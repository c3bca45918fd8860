import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { axeViolations, openPage, useTestPage } from './support/browser';

// The floating timer's test page, built by vite on its own into a temporary folder.
const site = useTestPage('workloop');

const DAY = '2026-03-10';
const FOCUS = { kind: 'focus', taskID: 'a', day: DAY, emoji: '🔥', title: 'Write the quarterly report draft', seconds: 3725, paused: false, addMinute: true };
const TIME_UP = { kind: 'timeUp', taskID: 'a', day: DAY, emoji: '🔥', title: 'Write', seconds: 0 };
const TASK = { kind: 'task', taskID: 'b', day: DAY, emoji: '', title: 'Read', seconds: 65 };
const NEXT = { kind: 'next', emoji: '', title: 'Standup', seconds: 600 };

async function timerPage(lang = 'en') {
  const opened = await openPage(site.browser, `${site.server.origin}/?lang=${lang}`, { viewport: { width: 260, height: 88 } });
  await opened.page.waitForSelector('main.ftimer', { timeout: 30_000 });
  // The subscription is in place once the page listens for states.
  await opened.page.waitForFunction(() => window.__timerShell.listeners() > 0, undefined, { timeout: 30_000 });
  return opened;
}

function send(page: Page, view: unknown) {
  return page.evaluate((v) => window.__timerShell.send(v), view);
}

/** Sends the state now and every 500 ms, as the planner does, so the page never goes stale mid-test. */
function keepSending(page: Page, view: unknown) {
  return page.evaluate((v) => {
    window.__timerShell.send(v);
    setInterval(() => window.__timerShell.send(v), 500);
  }, view);
}

function calls(page: Page) {
  return page.evaluate(() => window.__timerShell.calls);
}

describe('floating timer page', () => {
  it('starts busy and falls back to the brand and "Open Planner" without states', async () => {
    const { page, close, consoleErrors } = await timerPage();
    try {
      const busy = await page.getAttribute('main.ftimer', 'aria-busy');
      const off = page.locator('.ft-off');
      // Either still waiting, or the 3 s have already passed on a slow machine.
      if (busy === 'true') expect(await page.locator('main button').count()).toBe(1);
      await off.waitFor({ timeout: 30_000 });
      expect(await page.textContent('.ft-brand')).toBe('Dovrane');
      await page.getByRole('button', { name: 'Open Planner' }).click();
      await page.waitForFunction(() => window.__timerShell.calls.some((c) => c.cmd === 'show_planner'), undefined, { timeout: 30_000 });
      expect(consoleErrors).toEqual([]);
    } finally {
      await close();
    }
  }, 90_000);

  it('fits the window, sends presses with the shown task and drags only from the face', async () => {
    const { page, close, consoleErrors } = await timerPage();
    try {
      await keepSending(page, FOCUS);
      await page.waitForSelector('.ft-digits', { timeout: 30_000 });
      expect(await page.textContent('.ft-digits')).toBe('1:02:05');
      const box = await page.locator('main.ftimer').boundingBox();
      expect(box).toMatchObject({ x: 0, y: 0, width: 260, height: 88 });
      const scroll = await page.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth]);
      expect(scroll).toEqual([88, 260]);
      // The long title ends in an ellipsis inside its row instead of pushing the buttons out.
      const name = await page.locator('.ft-name').evaluate((el) => [el.scrollWidth > el.clientWidth, getComputedStyle(el).textOverflow]);
      expect(name).toEqual([true, 'ellipsis']);

      await page.getByRole('button', { name: 'Add 1 minute' }).click();
      await page.locator('.ft-digits').dispatchEvent('mousedown', { button: 0 });
      await page.getByRole('button', { name: 'Pause' }).dispatchEvent('mousedown', { button: 0 });
      await page.waitForFunction(() => window.__timerShell.calls.length >= 2, undefined, { timeout: 30_000 });
      expect(await calls(page)).toEqual([
        { cmd: 'timer_action', args: { press: { action: 'addMinute', taskID: 'a', day: DAY } } },
        { cmd: 'shell:start_dragging', args: {} },
      ]);

      // The hide button shows only on hover.
      const hide = page.getByRole('button', { name: 'Hide Timer' });
      await page.mouse.move(250, 80);
      await page.mouse.move(10, 10);
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.ft-hide')!).opacity === '1', undefined, { timeout: 30_000 });
      await hide.click();
      await page.waitForFunction(() => window.__timerShell.calls.some((c) => c.cmd === 'toggle_floating_timer'), undefined, { timeout: 30_000 });
      expect((await calls(page)).at(-1)).toEqual({ cmd: 'toggle_floating_timer', args: { visible: false } });
      // A refused press is not reported on the page.
      expect(consoleErrors.filter((e) => !e.includes('no planner'))).toEqual([]);
    } finally {
      await close();
    }
  }, 90_000);

  it('ignores a state it does not accept', async () => {
    const { page, close } = await timerPage();
    try {
      await keepSending(page, TASK);
      await page.waitForSelector('.ft-digits.faint', { timeout: 30_000 });
      await send(page, { kind: 'task', title: 'broken' });
      await send(page, { kind: 'focus' });
      await send(page, 'focus');
      expect(await page.textContent('.ft-digits')).toBe('1:05');
    } finally {
      await close();
    }
  }, 90_000);

  it.each(['ko', 'ja', 'en'])('shows the whole time-up note above its buttons, inside the window (%s)', async (lang) => {
    const { page, close } = await timerPage(lang);
    try {
      await keepSending(page, TIME_UP);
      await page.waitForSelector('.ft-note', { timeout: 30_000 });
      const fit = await page.evaluate(() => {
        const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
        const note = document.querySelector<HTMLElement>('.ft-note')!;
        const face = box('main.ftimer');
        const inside = (r: DOMRect) => r.left >= face.left && r.right <= face.right && r.top >= face.top && r.bottom <= face.bottom;
        const buttons = [...document.querySelectorAll('.ft-actions .ft-btn')].map((b) => b.getBoundingClientRect());
        const text = box('.ft-note');
        return {
          text: note.textContent,
          clipped: note.scrollWidth > note.clientWidth || note.scrollHeight > note.clientHeight,
          noteInside: inside(text),
          buttonsInside: buttons.every(inside),
          aboveButtons: buttons.every((b) => text.bottom <= b.top),
          titleAbove: box('.ft-title').bottom <= text.top,
        };
      });
      expect(fit).toEqual({ text: fit.text, clipped: false, noteInside: true, buttonsInside: true, aboveButtons: true, titleAbove: true });
      expect(fit.text?.length).toBeGreaterThan(5);
      // Kept for looking at when DOVRANE_SHOTS names a folder.
      const shots = process.env.DOVRANE_SHOTS;
      if (shots !== undefined) {
        mkdirSync(shots, { recursive: true });
        await page.screenshot({ path: join(shots, `timer-time-up-${lang}.png`) });
      }
    } finally {
      await close();
    }
  }, 90_000);

  it.each([
    ['off', null, '.ft-off'],
    ['focus', FOCUS, '.ft-digits'],
    ['paused focus', { ...FOCUS, paused: true, addMinute: false }, '.ft-digits.faint'],
    ['time up', TIME_UP, '.ft-btn.solid'],
    ['next', NEXT, '.ft-note'],
    ['none', { kind: 'none' }, '.ft-empty'],
  ])('has no accessibility violations in light and dark: %s', async (_name, view, selector) => {
    const { page, close } = await timerPage('ko');
    try {
      // Kept fresh while axe runs.
      if (view !== null) await keepSending(page, view);
      await page.waitForSelector(selector, { timeout: 30_000 });
      // Hovered on the title, so the hide button is drawn and checked too.
      await page.mouse.move(10, 10);
      // Colours must be read after a theme switch, not halfway through the buttons' fade.
      await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });
    } finally {
      await close();
    }
  }, 120_000);
});
