import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { axeViolations, openPage, useTestPage } from './support/browser';

// The kit's test page, built by vite on its own into a temporary folder.
const site = useTestPage('kit');

async function kitPage(query = '?lang=en', viewport = { width: 1280, height: 900 }) {
  const opened = await openPage(site.browser, `${site.server.origin}/${query}`, { viewport });
  await opened.page.waitForSelector('.planner');
  return opened;
}

function rootVariable(page: Page, name: string) {
  return page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
}

async function setAttribute(page: Page, theme: string | null) {
  await page.evaluate((t) => {
    if (t === null) document.documentElement.removeAttribute('data-theme');
    else document.documentElement.setAttribute('data-theme', t);
  }, theme);
}

const THEME_COLOURS: [string, string, string][] = [
  ['--bg', '#fbfbf9', '#000'],
  ['--ink', '#111214', '#f4f4f2'],
  ['--muted', '#6f7175', '#9a9ca0'],
  ['--faint', '#8e9195', '#74767a'],
  ['--line', '#11121416', '#ffffff1c'],
  ['--line-strong', '#11121430', '#ffffff3a'],
  ['--fill-soft', '#1112140b', '#ffffff10'],
  ['--fill-strong', '#11121414', '#ffffff1c'],
  ['--sheet', '#fff', '#131315'],
  ['--glass', '#ffffffb8', '#1d1d1fb3'],
  ['--glass-line', '#11121412', '#ffffff1a'],
  ['--danger', '#c8372d', '#ff6b5e'],
  ['--on-ink', '#fff', '#000'],
  ['--glass-shadow', '#00000030', '#0000'],
  ['--scrim', '#0000003d', '#00000070'],
  ['--ambient-core', '#bdbdb7', '#6a6a66'],
  ['--ambient-halo', '#dcdcd7', '#2c2c2a'],
  ['--atmosphere-core', '#c4c4bf', '#a4a4a0'],
  ['--atmosphere-halo', '#dededa', '#4c4c4a'],
  ['--knob', '#fff', '#fff'],
  ['--knob-shadow', '#0003', '#0003'],
  ['--menu-shadow', '#0006', '#0006'],
  ['--amb-opacity', '0.75', '0.6'],
  ['--apple-fill', '#000', '#fff'],
  ['--apple-ink', '#fff', '#000'],
  ['--google-fill', '#fff', '#131314'],
  ['--google-line', '#747775', '#8e918f'],
  ['--google-ink', '#1f1f1f', '#e3e3e3'],
];

async function themeValues(page: Page) {
  return page.evaluate(
    (names) => names.map((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim()),
    THEME_COLOURS.map(([name]) => name),
  );
}

const LIGHT = THEME_COLOURS.map(([, light]) => light);
const DARK = THEME_COLOURS.map(([, , dark]) => dark);

describe('style sheet', () => {
  it('takes the system theme without the attribute, and a forced theme wins in both directions', async () => {
    const { page, close, consoleErrors } = await kitPage();
    try {
      const cases: [('light' | 'dark'), string | null, string[], string][] = [
        ['light', null, LIGHT, 'light dark'],
        ['dark', null, DARK, 'light dark'],
        ['dark', 'light', LIGHT, 'light'],
        ['light', 'dark', DARK, 'dark'],
        ['dark', 'sepia', DARK, 'light dark'],
      ];
      for (const [system, attribute, expected, scheme] of cases) {
        await page.emulateMedia({ colorScheme: system });
        await setAttribute(page, attribute);
        expect(await themeValues(page), `${system} system, data-theme ${attribute}`).toEqual(expected);
        expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe(scheme);
      }
      // The apple mark swaps with the theme: a white logo on black, a black one on white.
      await setAttribute(page, 'dark');
      expect(await rootVariable(page, '--apple-mark')).toContain('%23000');
      await setAttribute(page, 'light');
      expect(await rootVariable(page, '--apple-mark')).toContain('%23fff');
      expect(consoleErrors).toEqual([]);
    } finally {
      await close();
    }
  });

  it('stops steps and switches when reduced motion is asked for', async () => {
    const { page, close } = await kitPage();
    try {
      const motion = () =>
        page.evaluate(() =>
          ['--motion-step', '--motion-toggle', '--motion-disclose', '--motion-knob'].map((n) =>
            getComputedStyle(document.documentElement).getPropertyValue(n).trim(),
          ),
        );
      expect(await motion()).toEqual(['0.25s', '0.2s', '0.3s', '0.18s']);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      expect(await motion()).toEqual(['0s', '0s', '0.2s', '0s']);
    } finally {
      await close();
    }
  });

  it('shares a column between the lanes of a cluster, an event 4px narrower and further right', async () => {
    const { page, close } = await kitPage();
    try {
      const boxes = await page.evaluate(() => {
        const col = document.querySelector<HTMLElement>('[data-testid="col"]')!;
        const inner = col.getBoundingClientRect().left + col.clientLeft;
        const measure = (id: string) => {
          const r = document.querySelector(`[data-testid="${id}"]`)!.getBoundingClientRect();
          return { left: r.left - inner, width: r.width };
        };
        return { column: col.clientWidth, blocks: [0, 1, 2].map((i) => measure(`blk-${i}`)), event: measure('ev-1') };
      });
      const lane = (boxes.column - 6 + 1) / 3;
      const width = lane - (2 * 3) / 3;
      boxes.blocks.forEach((box, i) => {
        expect(box.left).toBeCloseTo(-1 + lane * i, 1);
        expect(box.width).toBeCloseTo(width, 1);
      });
      expect(boxes.event.left).toBeCloseTo(-1 + lane + 4, 1);
      expect(boxes.event.width).toBeCloseTo(width - 4, 1);
    } finally {
      await close();
    }
  });

  it.each([
    [1280, 'relative', 'visible', 'none', '32px'],
    [1101, 'relative', 'visible', 'none', '32px'],
    [1100, 'fixed', 'hidden', 'flex', '24px'],
  ])('at %i px the lists panel is %s and %s, the side toggle %s, the gutter %s', async (width, position, visibility, toggle, gutter) => {
    const { page, close } = await kitPage('?lang=en', { width, height: 800 });
    try {
      const seen = await page.evaluate(() => {
        const side = getComputedStyle(document.querySelector('.side')!);
        return {
          position: side.position,
          visibility: side.visibility,
          toggle: getComputedStyle(document.querySelector('.side-toggle')!).display,
          gutter: getComputedStyle(document.documentElement).getPropertyValue('--gutter').trim(),
        };
      });
      expect(seen).toEqual({ position, visibility, toggle, gutter });
    } finally {
      await close();
    }
  });

  it.each([
    [1280, 'row', '13px'],
    [690, 'column', '13px'],
    [500, 'column', '0px'],
  ])('with the window %i px wide the header runs as a %s and the add pill text is %s', async (width, direction, fontSize) => {
    const { page, close } = await kitPage('?lang=en', { width, height: 800 });
    try {
      const seen = await page.evaluate(() => ({
        direction: getComputedStyle(document.querySelector('.head')!).flexDirection,
        fontSize: getComputedStyle(document.querySelector('.head-actions > .pill')!).fontSize,
      }));
      expect(seen).toEqual({ direction, fontSize });
    } finally {
      await close();
    }
  });

  it('puts the modal layer over the page at z-order 100 and a prompt above its sheet', async () => {
    const { page, close } = await kitPage();
    try {
      await page.click('[data-testid="open-sheet"]');
      await page.click('[data-testid="open-prompt"]');
      const layers = await page.evaluate(() =>
        Array.from(document.querySelectorAll('.scope-layer')).map((l) => getComputedStyle(l).zIndex),
      );
      expect(layers).toEqual(['100', '101']);
      // The prompt is what a click in the middle of the window reaches.
      const hit = await page.evaluate(() => {
        const dialog = document.querySelector('.name-dialog')!.getBoundingClientRect();
        return document.elementFromPoint(dialog.left + dialog.width / 2, dialog.top + 10)?.closest('.name-dialog') !== null;
      });
      expect(hit).toBe(true);
    } finally {
      await close();
    }
  });
});

describe('dialogs in the browser', () => {
  const focused = (page: Page) =>
    page.evaluate(() => {
      const a = document.activeElement as HTMLElement | null;
      return a?.getAttribute('data-testid') ?? a?.getAttribute('aria-label') ?? a?.textContent?.trim() ?? '';
    });

  it('keeps Tab inside a dialog, closes on Escape and gives the focus back', async () => {
    const { page, close } = await kitPage();
    try {
      await page.focus('[data-testid="open-confirm"]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('[role="alertdialog"]');
      expect(await focused(page)).toBe('Discard');
      const order: string[] = [];
      for (let i = 0; i < 4; i += 1) {
        await page.keyboard.press('Tab');
        order.push(await focused(page));
      }
      expect(order).toEqual(['Save first', 'Keep editing', 'Discard', 'Save first']);
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Shift+Tab');
      expect(await focused(page)).toBe('Keep editing');
      await page.keyboard.press('Escape');
      await page.waitForSelector('[role="alertdialog"]', { state: 'detached' });
      expect(await focused(page)).toBe('open-confirm');
      expect(await page.textContent('[data-testid="log"]')).toBe('cancel');
    } finally {
      await close();
    }
  });

  it('opens an unasked dialog on itself, so a stray Enter answers nothing', async () => {
    const { page, close } = await kitPage();
    try {
      await page.focus('[data-testid="open-unasked"]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('[role="alertdialog"]');
      expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('alertdialog');
      await page.keyboard.press('Enter');
      expect(await page.textContent('[data-testid="log"]')).toBe('');
      await page.click('text=Done');
      expect(await focused(page)).toBe('open-unasked');
    } finally {
      await close();
    }
  });

  it('swallows Escape and ignores the scrim of a dialog that cannot be dismissed', async () => {
    const { page, close } = await kitPage();
    try {
      await page.click('[data-testid="open-notice"]');
      await page.keyboard.press('Escape');
      await page.mouse.click(10, 10);
      expect(await page.locator('[role="alertdialog"]').count()).toBe(1);
      // The press on the scrim left the focus in the dialog, so Tab still cycles there.
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('OK');
      await page.click('text=OK');
      expect(await page.locator('[role="alertdialog"]').count()).toBe(0);
      expect(await page.textContent('[data-testid="log"]')).toBe('ok');
    } finally {
      await close();
    }
  });

  it('in a sheet: Tab skips disabled controls, a nested dialog takes its own Escape, the focus falls back to a row', async () => {
    const { page, close } = await kitPage();
    try {
      await page.click('[data-testid="open-sheet"]');
      expect(await focused(page)).toBe('Delete: Inbox');
      const order: string[] = [];
      for (let i = 0; i < 8; i += 1) {
        await page.keyboard.press('Tab');
        order.push(await focused(page));
      }
      expect(order).toEqual(['Delete: Work', 'Delete: Home', 'Notes', 'Help', 'open-prompt', 'open-nested', 'Close', 'Delete: Inbox']);

      await page.click('[data-testid="open-nested"]');
      await page.keyboard.press('Escape');
      expect(await page.textContent('[data-testid="log"]')).toBe('nested-cancel');
      expect(await page.locator('.sheet-dialog').count()).toBe(1);
      expect(await focused(page)).toBe('open-nested');

      await page.click('[aria-label="Delete: Work"]');
      expect(await focused(page)).toBe('Delete: Inbox');

      await page.keyboard.press('Escape');
      expect(await page.locator('.sheet-dialog').count()).toBe(0);
      expect(await focused(page)).toBe('open-sheet');
    } finally {
      await close();
    }
  });

  it('the prompt neither saves nor closes on the keys of a composition', async () => {
    const { page, close } = await kitPage();
    try {
      await page.click('[data-testid="open-sheet"]');
      await page.click('[data-testid="open-prompt"]');
      const field = page.getByLabel('List name');
      await field.fill('할 일');
      // WebKit's Enter ending a Korean composition: key code 229 with the composing flag already off.
      for (const init of [{ isComposing: true }, { keyCode: 229 }]) {
        await field.dispatchEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init });
        await field.dispatchEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init });
      }
      expect(await page.textContent('[data-testid="log"]')).toBe('');
      expect(await page.locator('.name-dialog').count()).toBe(1);
      await field.press('Enter');
      expect(await page.textContent('[data-testid="log"]')).toBe('saved-할 일');
      expect(await page.locator('.sheet-dialog').count()).toBe(1);
    } finally {
      await close();
    }
  });
});

describe('accessibility', () => {
  it.each([
    ['the page', []],
    ['a confirm dialog', ['open-confirm']],
    ['the delete question', ['open-delete']],
    ['the replacement prompt', ['open-replacement']],
    ['a sheet with a prompt', ['open-sheet', 'open-prompt']],
    ['the display settings', ['open-display']],
  ])('axe finds nothing on %s in light and dark', async (_, clicks) => {
    const { page, close } = await kitPage('?lang=ko');
    try {
      for (const id of clicks) await page.click(`[data-testid="${id}"]`);
      // Colours are measured as shown, once the overlays have faded in.
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: 20_000 });
      const found = await axeViolations(page);
      expect(found).toEqual({ light: [], dark: [] });
    } finally {
      await close();
    }
  });
});

describe('theme across windows', () => {
  it('a second page of the origin follows the choice, a removal and a cleared storage', async () => {
    const context = await site.browser.newContext({ locale: 'en-GB' });
    try {
      const a = await context.newPage();
      const b = await context.newPage();
      await a.goto(`${site.server.origin}/?lang=en`);
      await b.goto(`${site.server.origin}/?lang=en`);
      const theme = (p: Page) => p.evaluate(() => document.documentElement.getAttribute('data-theme'));
      expect(await theme(a)).toBeNull();

      await a.click('[data-testid="open-display"]');
      await a.getByLabel('Theme').selectOption('dark');
      expect(await theme(a)).toBe('dark');
      await b.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark', null, { timeout: 20_000 });
      expect(await b.evaluate(() => localStorage.getItem('dovrane:v1:device:theme'))).toBe('dark');

      await a.getByLabel('Theme').selectOption('light');
      await b.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light', null, { timeout: 20_000 });

      await b.evaluate(() => localStorage.removeItem('dovrane:v1:device:theme'));
      await a.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'), null, { timeout: 20_000 });

      await a.getByLabel('Theme').selectOption('dark');
      await b.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark', null, { timeout: 20_000 });
      await b.evaluate(() => localStorage.clear());
      await a.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'), null, { timeout: 20_000 });

      // A page opened later starts with the stored theme.
      await a.getByLabel('Theme').selectOption('light');
      const c = await context.newPage();
      await c.goto(`${site.server.origin}/?lang=en`);
      expect(await theme(c)).toBe('light');
    } finally {
      await context.close();
    }
  });
});
