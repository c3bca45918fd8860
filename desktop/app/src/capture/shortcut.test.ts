import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  isDesktop: vi.fn(() => true),
  invoke: vi.fn(async (_command: string, _args?: Record<string, unknown>): Promise<unknown> => null),
}));

vi.mock('../bridge', () => ({
  isDesktop: bridge.isDesktop,
  invoke: bridge.invoke,
  desktopBridge: bridge,
}));

import {
  CaptureShortcutSetting,
  DEFAULT_SHORTCUT,
  SHORTCUT_KEY,
  isSystemShortcut,
  keyLabel,
  modifierKeyCodes,
  normalizeShortcut,
  shortcutFromKey,
  shortcutLabel,
  shortcutProblemOf,
  type ShortcutBridge,
  type ShortcutStorage,
} from './shortcut';

// The mock's functions are not generic like the bridge's `invoke`.
const shell = bridge as unknown as ShortcutBridge;

function memory(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const storage: ShortcutStorage & { items: Map<string, string> } = {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
  return storage;
}

const throwing: ShortcutStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('quota');
  },
};

const key = (code: string, held: { ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean } = {}) => ({
  code,
  ctrlKey: held.ctrl ?? false,
  altKey: held.alt ?? false,
  shiftKey: held.shift ?? false,
  metaKey: held.meta ?? false,
});

beforeEach(() => {
  bridge.isDesktop.mockReset().mockReturnValue(true);
  bridge.invoke.mockReset().mockResolvedValue(null);
});

describe('accelerator texts', () => {
  it.each([
    ['Super+Alt+Control+KeyN', 'Control+Alt+Super+KeyN'],
    ['Shift+Control+Space', 'Control+Shift+Space'],
    ['Hyper+Control+KeyA', 'Control+KeyA'],
    ['Control+Control+KeyA', 'Control+KeyA'],
    ['KeyA', 'KeyA'],
    ['', ''],
    ['Control+', 'Control+'],
  ])('normalizes %j to %j', (text, normal) => {
    expect(normalizeShortcut(text)).toBe(normal);
  });

  it('refuses the system shortcuts in any modifier order', () => {
    for (const text of ['Control+Space', 'Space+Control'.split('+').reverse().join('+'), 'Alt+Control+Space',
      'Super+Space', 'Super+Alt+Space', 'Hyper+Control+Space']) {
      expect(isSystemShortcut(text), text).toBe(true);
    }
    for (const text of ['Shift+Control+Space', 'Control+KeyN', 'Control+Alt+Super+Space']) {
      expect(isSystemShortcut(text), text).toBe(false);
    }
  });

  it.each([
    ['KeyN', 'N'],
    ['Digit7', '7'],
    ['F1', 'F1'],
    ['F20', 'F20'],
    ['Backquote', '`'],
    ['Backslash', '\\'],
    ['Enter', 'Enter'],
    ['Tab', 'Tab'],
    ['ArrowLeft', '←'],
    ['Space', 'Space'],
    ['F21', null],
    ['F0', null],
    ['Numpad1', null],
    ['MediaPlayPause', null],
    ['Keyn', null],
    ['toString', null],
  ])('labels the key %j as %j', (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });

  it('reads shortcuts from key presses', () => {
    expect(shortcutFromKey(key('KeyK', { meta: true, shift: true }))).toBe('Shift+Super+KeyK');
    expect(shortcutFromKey(key('KeyN', { ctrl: true, alt: true, meta: true, shift: true }))).toBe(
      'Control+Alt+Shift+Super+KeyN',
    );
    expect(shortcutFromKey(key('Digit1', { alt: true }))).toBe('Alt+Digit1');
    expect(shortcutFromKey(key('KeyN', { shift: true }))).toBeNull();
    expect(shortcutFromKey(key('KeyN'))).toBeNull();
    expect(shortcutFromKey(key('Numpad1', { meta: true }))).toBeNull();
    expect(shortcutFromKey(key('MetaLeft', { meta: true }))).toBeNull();
  });

  it('shows shortcuts in the Linux form, modifiers in order', () => {
    expect(shortcutLabel(DEFAULT_SHORTCUT)).toBe('Ctrl+Alt+Super+N');
    expect(shortcutLabel('Shift+Super+KeyK')).toBe('Shift+Super+K');
    expect(shortcutLabel('Super+Shift+Alt+Control+Slash')).toBe('Ctrl+Alt+Shift+Super+/');
    expect(shortcutLabel('Control+Numpad1')).toBe('Ctrl+Numpad1');
    expect(shortcutLabel('Control+Enter')).toBe('Ctrl+Enter');
  });

  it('knows the modifier key codes', () => {
    for (const code of ['Control', 'ControlLeft', 'AltRight', 'Shift', 'MetaLeft', 'OSRight', 'CapsLock', 'Fn']) {
      expect(modifierKeyCodes).toContain(code);
    }
    expect(modifierKeyCodes).not.toContain('KeyA');
    expect(modifierKeyCodes).not.toContain('FnLeft');
  });

  it('reads the problem of a refusal', () => {
    expect(shortcutProblemOf('taken')).toBe('taken');
    expect(shortcutProblemOf(new Error('taken'))).toBe('taken');
    expect(shortcutProblemOf('Taken')).toBe('invalid');
    expect(shortcutProblemOf('invalid')).toBe('invalid');
    expect(shortcutProblemOf('poisoned lock: another task failed inside')).toBe('invalid');
    expect(shortcutProblemOf(undefined)).toBe('invalid');
  });
});

describe('CaptureShortcutSetting', () => {
  it('starts with the stored text, else the default', () => {
    expect(new CaptureShortcutSetting(shell, memory({ [SHORTCUT_KEY]: 'Shift+Super+KeyK' })).value).toBe(
      'Shift+Super+KeyK',
    );
    expect(new CaptureShortcutSetting(shell, memory({ [SHORTCUT_KEY]: '' })).value).toBe(DEFAULT_SHORTCUT);
    expect(new CaptureShortcutSetting(shell, memory()).value).toBe(DEFAULT_SHORTCUT);
    expect(new CaptureShortcutSetting(shell, null).value).toBe(DEFAULT_SHORTCUT);
    expect(new CaptureShortcutSetting(shell, throwing).value).toBe(DEFAULT_SHORTCUT);
  });

  it('replaces a stored Control+Alt+Space in any order with the default', () => {
    for (const stored of ['Control+Alt+Space', 'Alt+Control+Space', 'Alt+Hyper+Control+Space']) {
      const storage = memory({ [SHORTCUT_KEY]: stored });
      const setting = new CaptureShortcutSetting(shell, storage);
      expect(setting.value).toBe(DEFAULT_SHORTCUT);
      expect(storage.items.get(SHORTCUT_KEY)).toBe(DEFAULT_SHORTCUT);
    }
    // Only that one: another system shortcut stays stored (and is refused when set).
    const storage = memory({ [SHORTCUT_KEY]: 'Super+Space' });
    expect(new CaptureShortcutSetting(shell, storage).value).toBe('Super+Space');
  });

  it('applies the value in the shell and records the problem', async () => {
    const setting = new CaptureShortcutSetting(shell, memory({ [SHORTCUT_KEY]: 'Control+KeyJ' }));
    const heard = vi.fn();
    setting.subscribe(heard);
    bridge.invoke.mockRejectedValueOnce('taken');
    await setting.apply();
    expect(bridge.invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'Control+KeyJ' });
    expect(setting.problem).toBe('taken');
    bridge.invoke.mockRejectedValueOnce('invalid');
    await setting.apply();
    expect(setting.problem).toBe('invalid');
    await setting.apply();
    expect(setting.problem).toBeNull();
    expect(heard).toHaveBeenCalledTimes(3);
  });

  it('does nothing in a browser', async () => {
    bridge.isDesktop.mockReturnValue(false);
    const storage = memory();
    const setting = new CaptureShortcutSetting(shell, storage);
    const heard = vi.fn();
    setting.subscribe(heard);
    await setting.apply();
    expect(heard).not.toHaveBeenCalled();
    expect(await setting.set('Shift+Super+KeyK')).toBe(true);
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(setting.value).toBe('Shift+Super+KeyK');
    expect(storage.items.get(SHORTCUT_KEY)).toBe('Shift+Super+KeyK');
    expect(await setting.set('Control+Space')).toBe(false);
    expect(setting.problem).toBe('system');
  });

  it('sets a new shortcut through the shell and stores it', async () => {
    const storage = memory();
    const setting = new CaptureShortcutSetting(shell, storage);
    const before = setting.snapshot();
    expect(await setting.set('Shift+Super+KeyK')).toBe(true);
    expect(bridge.invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'Shift+Super+KeyK' });
    expect(setting.value).toBe('Shift+Super+KeyK');
    expect(setting.problem).toBeNull();
    expect(storage.items.get(SHORTCUT_KEY)).toBe('Shift+Super+KeyK');
    expect(setting.snapshot()).not.toBe(before);
    expect(setting.snapshot()).toEqual({ value: 'Shift+Super+KeyK', problem: null });
  });

  it('refuses system shortcuts without asking the shell', async () => {
    const storage = memory();
    const setting = new CaptureShortcutSetting(shell, storage);
    const heard = vi.fn();
    setting.subscribe(heard);
    expect(await setting.set('Space+Control'.split('+').reverse().join('+'))).toBe(false);
    expect(await setting.set('Alt+Super+Space')).toBe(false);
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(setting.problem).toBe('system');
    expect(setting.value).toBe(DEFAULT_SHORTCUT);
    expect(storage.items.has(SHORTCUT_KEY)).toBe(false);
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it('keeps the old value when the shell refuses', async () => {
    const storage = memory({ [SHORTCUT_KEY]: 'Control+KeyJ' });
    const setting = new CaptureShortcutSetting(shell, storage);
    bridge.invoke.mockRejectedValueOnce('taken');
    expect(await setting.set('Control+KeyM')).toBe(false);
    expect(setting.problem).toBe('taken');
    expect(setting.value).toBe('Control+KeyJ');
    expect(storage.items.get(SHORTCUT_KEY)).toBe('Control+KeyJ');
    bridge.invoke.mockRejectedValueOnce(new Error('not the planner window'));
    expect(await setting.set('Control+KeyM')).toBe(false);
    expect(setting.problem).toBe('invalid');
    // The next success clears the problem.
    expect(await setting.set('Control+KeyM')).toBe(true);
    expect(setting.problem).toBeNull();
  });

  it('works on when storage refuses writes', async () => {
    const setting = new CaptureShortcutSetting(shell, throwing);
    expect(await setting.set('Alt+F5')).toBe(true);
    expect(setting.value).toBe('Alt+F5');
  });

  it('stops telling a listener once it unsubscribes', async () => {
    const setting = new CaptureShortcutSetting(shell, null);
    const heard = vi.fn();
    const stop = setting.subscribe(heard);
    await setting.set('Alt+F5');
    stop();
    await setting.set('Alt+F6');
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('uses the real bridge and the page storage by default', async () => {
    localStorage.setItem(SHORTCUT_KEY, 'Alt+F7');
    const setting = new CaptureShortcutSetting();
    expect(setting.value).toBe('Alt+F7');
    await setting.apply();
    expect(bridge.invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'Alt+F7' });
    localStorage.removeItem(SHORTCUT_KEY);
  });
});
