import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => ({
  isDesktop: () => false,
  invoke: async () => null,
  desktopBridge: { isDesktop: () => false, invoke: async () => null },
}));

import { setLanguage } from '../i18n';
import { CaptureShortcutSection } from './CaptureShortcutSection';
import { CaptureShortcutSetting, SHORTCUT_KEY, type ShortcutBridge, type ShortcutStorage } from './shortcut';

function setup(refuse?: string) {
  const invoke = vi.fn(async () => {
    if (refuse !== undefined) throw refuse;
    return null;
  });
  const shell = { isDesktop: () => true, invoke } as unknown as ShortcutBridge;
  const items = new Map<string, string>();
  const storage: ShortcutStorage = { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
  const setting = new CaptureShortcutSetting(shell, storage);
  render(<CaptureShortcutSection setting={setting} />);
  const button = screen.getByRole('button', { name: /Quick Capture Shortcut/ });
  return { setting, invoke, items, button };
}

const press = (button: HTMLElement, code: string, key: string, held: Partial<KeyboardEventInit> = {}) =>
  act(async () => {
    fireEvent.keyDown(button, { code, key, ...held });
  });

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

describe('CaptureShortcutSection', () => {
  it('shows the shortcut under its heading', () => {
    const { button } = setup();
    expect(screen.getByRole('region', { name: 'Quick Capture' })).toBeTruthy();
    expect(button.getAttribute('aria-pressed')).toBe('false');
    expect(button.querySelector('.acct-value.mac-shortcut-value')?.textContent).toBe('Ctrl+Alt+Super+N');
    expect(screen.getByText('Press this shortcut anywhere to jot a to-do straight into your list.')).toBeTruthy();
  });

  it('records a shortcut from one key press', async () => {
    const { button, invoke, items } = setup();
    fireEvent.click(button);
    expect(button.getAttribute('aria-pressed')).toBe('true');
    const value = button.querySelector('.mac-shortcut-value');
    expect(value?.classList.contains('recording')).toBe(true);
    expect(value?.textContent).toBe('Press a shortcut');

    await press(button, 'MetaLeft', 'Meta', { metaKey: true });
    expect(button.getAttribute('aria-pressed')).toBe('true');
    await press(button, 'KeyK', 'K', { metaKey: true, shiftKey: true });
    expect(invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'Shift+Super+KeyK' });
    expect(button.getAttribute('aria-pressed')).toBe('false');
    expect(button.querySelector('.mac-shortcut-value')?.textContent).toBe('Shift+Super+K');
    expect(items.get(SHORTCUT_KEY)).toBe('Shift+Super+KeyK');
  });

  it('asks for a modifier when there is none, or the key has no label', async () => {
    const { button, invoke } = setup();
    fireEvent.click(button);
    await press(button, 'KeyN', 'N', { shiftKey: true });
    expect(screen.getByRole('status').textContent).toBe('Include Ctrl, Alt or Super');
    await press(button, 'Numpad1', '1', { metaKey: true });
    expect(screen.getByRole('status')).toBeTruthy();
    expect(invoke).not.toHaveBeenCalled();
    expect(button.getAttribute('aria-pressed')).toBe('true');
    // A click toggles recording off and clears the hint.
    fireEvent.click(button);
    expect(screen.queryByRole('status')).toBeNull();
    expect(button.getAttribute('aria-pressed')).toBe('false');
  });

  it('stops on Escape and on losing the focus; lets Tab move on', async () => {
    const { button, invoke } = setup();
    fireEvent.click(button);
    const tab = new KeyboardEvent('keydown', { key: 'Tab', code: 'Tab', bubbles: true, cancelable: true });
    await act(async () => {
      button.dispatchEvent(tab);
    });
    expect(tab.defaultPrevented).toBe(false);
    expect(button.getAttribute('aria-pressed')).toBe('true');
    await press(button, 'Escape', 'Escape');
    expect(button.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(button);
    await press(button, 'KeyN', 'N');
    expect(screen.getByRole('status')).toBeTruthy();
    fireEvent.blur(button);
    expect(button.getAttribute('aria-pressed')).toBe('false');
    expect(screen.queryByRole('status')).toBeNull();
    // Keys while not recording do nothing.
    await press(button, 'KeyK', 'K', { metaKey: true });
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['taken', 'That shortcut is already in use'],
    ['invalid', "That shortcut can't be used"],
  ])('shows the problem of a refused shortcut (%s)', async (answer, text) => {
    const { button } = setup(answer);
    fireEvent.click(button);
    await press(button, 'KeyJ', 'J', { ctrlKey: true });
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(button.querySelector('.mac-shortcut-value')?.textContent).toBe('Ctrl+Alt+Super+N');
  });

  it('refuses a system shortcut without the shell', async () => {
    const { button, invoke } = setup();
    fireEvent.click(button);
    await press(button, 'Space', ' ', { ctrlKey: true });
    expect(invoke).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('The system already uses this shortcut');
  });

  it('follows the setting when it is applied elsewhere', async () => {
    const { setting, button } = setup('taken');
    await act(async () => {
      await setting.apply();
    });
    expect(screen.getByRole('alert').textContent).toBe('That shortcut is already in use');
    expect(button.querySelector('.mac-shortcut-value')?.textContent).toBe('Ctrl+Alt+Super+N');
  });
});
