import { invoke, isDesktop } from '../bridge';

/** "light" and "dark" force a theme; "system" follows the operating system. */
export type Theme = 'system' | 'light' | 'dark';

export const THEME_KEY = 'dovrane:v1:device:theme';
export const THEME_ATTRIBUTE = 'data-theme';
/** The shell's own command that sets a window's native appearance (granted to "main" only). */
export const WINDOW_APPEARANCE_COMMAND = 'shell:set_theme';
export const WINDOW_APPEARANCE_FAILED = "Dovrane could not set the window's appearance";

let theme: Theme = 'system';
let following = false;

function normalise(value: string | null | undefined): Theme {
  return value === 'light' || value === 'dark' ? value : 'system';
}

/** Applies a stored value to the document element; anything but "light" and "dark" follows the system. */
export function applyThemeAttribute(value: string | null | undefined, doc: Document = document): void {
  theme = normalise(value);
  if (theme === 'system') doc.documentElement.removeAttribute(THEME_ATTRIBUTE);
  else doc.documentElement.setAttribute(THEME_ATTRIBUTE, theme);
}

export function currentTheme(): Theme {
  return theme;
}

function localStore(win: Window): Storage | null {
  try {
    return win.localStorage;
  } catch {
    return null;
  }
}

/**
 * Applies the stored theme and follows changes other windows of the origin make.
 * A storage event without a key is a cleared storage: the theme is gone too.
 */
export function initTheme(win: Window = window): void {
  let stored: string | null = null;
  try {
    stored = win.localStorage.getItem(THEME_KEY);
  } catch {
    stored = null;
  }
  applyThemeAttribute(stored, win.document);
  if (following) return;
  following = true;
  win.addEventListener('storage', (event: StorageEvent) => {
    // Session storage is per tab; only the shared local storage holds the theme.
    if (event.storageArea !== null && event.storageArea !== localStore(win)) return;
    if (event.key === THEME_KEY) applyThemeAttribute(event.newValue, win.document);
    else if (event.key === null) applyThemeAttribute(null, win.document);
  });
}

/** Inside the shell, sets the planner window's native appearance; never rejects. */
export async function applyWindowTheme(value: Theme): Promise<void> {
  if (!isDesktop()) return;
  try {
    await invoke(WINDOW_APPEARANCE_COMMAND, { label: 'main', theme: value === 'system' ? null : value });
  } catch (error) {
    console.error(WINDOW_APPEARANCE_FAILED, error);
  }
}

/** The user's choice: this page at once, the planner window's frame, then the device's storage. */
export function setTheme(value: Theme, win: Window = window): void {
  applyThemeAttribute(value, win.document);
  void applyWindowTheme(value);
  try {
    win.localStorage.setItem(THEME_KEY, value);
  } catch {
    // Not kept: this page shows it, other windows and the next start do not.
  }
}
