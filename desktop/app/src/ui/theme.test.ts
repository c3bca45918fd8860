import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applyThemeAttribute,
  applyWindowTheme,
  currentTheme,
  initTheme,
  setTheme,
  THEME_KEY,
  WINDOW_APPEARANCE_COMMAND,
  WINDOW_APPEARANCE_FAILED,
} from './theme';

const root = document.documentElement;

function storageEvent(key: string | null, newValue: string | null, area: Storage | null = localStorage) {
  window.dispatchEvent(new StorageEvent('storage', { key, newValue, storageArea: area }));
}

beforeEach(() => {
  localStorage.clear();
  applyThemeAttribute(null);
});

afterEach(() => {
  delete window.__DOVRANE_SHELL__;
  vi.restoreAllMocks();
});

describe('applyThemeAttribute', () => {
  it.each([
    ['light', 'light', 'light'],
    ['dark', 'dark', 'dark'],
    ['system', 'system', null],
    ['sepia', 'system', null],
    ['', 'system', null],
    [null, 'system', null],
  ])('%o gives %s and the attribute %o', (value, theme, attribute) => {
    applyThemeAttribute('dark');
    applyThemeAttribute(value);
    expect(currentTheme()).toBe(theme);
    expect(root.getAttribute('data-theme')).toBe(attribute);
  });
});

describe('initTheme', () => {
  it('applies the stored theme and follows other windows, a removal and a cleared storage', () => {
    localStorage.setItem(THEME_KEY, 'light');
    initTheme();
    expect(root.getAttribute('data-theme')).toBe('light');

    storageEvent(THEME_KEY, 'dark');
    expect(root.getAttribute('data-theme')).toBe('dark');

    storageEvent('dovrane:v1:device:floatingTimer', 'on');
    expect(currentTheme()).toBe('dark');

    storageEvent(THEME_KEY, null);
    expect(root.hasAttribute('data-theme')).toBe(false);

    storageEvent(THEME_KEY, 'dark');
    storageEvent(null, null);
    expect(currentTheme()).toBe('system');
    expect(root.hasAttribute('data-theme')).toBe(false);
  });

  it('ignores session storage of the same tab', () => {
    initTheme();
    storageEvent(THEME_KEY, 'dark');
    storageEvent(null, null, sessionStorage);
    expect(currentTheme()).toBe('dark');
  });

  it('follows the system when the storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    applyThemeAttribute('dark');
    initTheme();
    expect(currentTheme()).toBe('system');
  });
});

describe('setTheme', () => {
  it('in a browser applies and stores the value, makes no shell call and logs nothing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    setTheme('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem(THEME_KEY)).toBe('dark');
    setTheme('system');
    expect(localStorage.getItem(THEME_KEY)).toBe('system');
    expect(root.hasAttribute('data-theme')).toBe(false);
    expect(error).not.toHaveBeenCalled();
  });

  it('inside the shell sets the planner window: system as null', async () => {
    const invoke = vi.fn(async () => null);
    window.__DOVRANE_SHELL__ = { label: 'main', invoke, listen: vi.fn(), unlisten: vi.fn(), emitTo: vi.fn() };
    setTheme('light');
    setTheme('system');
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
    expect(invoke.mock.calls).toEqual([
      [WINDOW_APPEARANCE_COMMAND, { label: 'main', theme: 'light' }],
      [WINDOW_APPEARANCE_COMMAND, { label: 'main', theme: null }],
    ]);
  });

  it('keeps the page colours when the storage is full', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => setTheme('dark')).not.toThrow();
    expect(root.getAttribute('data-theme')).toBe('dark');
  });
});

describe('applyWindowTheme', () => {
  it('logs a refusal and resolves', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    window.__DOVRANE_SHELL__ = {
      label: 'main',
      invoke: vi.fn(async () => {
        throw new Error('not allowed');
      }),
      listen: vi.fn(),
      unlisten: vi.fn(),
      emitTo: vi.fn(),
    };
    await expect(applyWindowTheme('dark')).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith(WINDOW_APPEARANCE_FAILED, 'not allowed');
  });
});
