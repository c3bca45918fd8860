import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { ChoiceRow } from './choiceRow';
import { DisplaySection, type DisplayPreferences } from './displaySection';
import { applyThemeAttribute, THEME_KEY } from './theme';

interface Prefs extends DisplayPreferences {
  readonly theme: string;
  readonly firstWeekday?: number;
  readonly timeFormat: string;
}

/** Preferences the way the planner store keeps them: replaced whole and saved. */
class PrefsStore {
  prefs: Prefs;
  readonly saveFailures = 0;
  readonly clock = { now: () => 0 };
  private listeners: (() => void)[] = [];
  constructor(prefs: Prefs) {
    this.prefs = prefs;
  }
  get data() {
    return this.prefs;
  }
  observe(listener: () => void) {
    this.listeners.push(listener);
    return { close: () => (this.listeners = this.listeners.filter((l) => l !== listener)) };
  }
  setFirstWeekday(n: number) {
    const { firstWeekday: _, ...rest } = this.prefs;
    this.prefs = n === 0 ? rest : { ...rest, firstWeekday: n };
    this.listeners.forEach((l) => l());
  }
  setPreferences(change: (prefs: Prefs) => Prefs) {
    this.prefs = change(this.prefs);
    this.listeners.forEach((l) => l());
  }
}

beforeEach(() => {
  setLanguage('en');
  localStorage.clear();
  applyThemeAttribute(null);
});
afterEach(cleanup);

function select(name: string) {
  return screen.getByRole('combobox', { name }) as HTMLSelectElement;
}

function options(name: string) {
  return Array.from(select(name).options).map((o) => [o.value, o.text]);
}

describe('ChoiceRow', () => {
  it('binds its label to a select offering the pairs in order', () => {
    const onChange = vi.fn();
    render(<ChoiceRow label="Tone" value="b" options={[['a', 'A'], ['b', 'B']]} onChange={onChange} />);
    const row = select('Tone').parentElement!;
    expect(row.className).toBe('acct-row acct-choice');
    expect(select('Tone').value).toBe('b');
    fireEvent.change(select('Tone'), { target: { value: 'a' } });
    expect(onChange).toHaveBeenCalledWith('a');
  });
});

describe('DisplaySection', () => {
  it('shows the three rows with their options under the Display label', () => {
    const store = new PrefsStore({ theme: 'dark', timeFormat: 'system' });
    render(<DisplaySection store={store} />);
    const section = screen.getByRole('region', { name: 'Display' });
    expect(section.className).toBe('acct-group');
    expect(section.querySelector('p.acct-label')?.textContent).toBe('Display');
    expect(options('First day of the week')).toEqual([['0', 'Automatic'], ['1', 'Sunday'], ['2', 'Monday']]);
    expect(options('Time format')).toEqual([['system', 'System'], ['12', '12-hour (1:00 PM)'], ['24', '24-hour (13:00)']]);
    expect(options('Theme')).toEqual([['system', 'System'], ['light', 'Light'], ['dark', 'Dark']]);
    // The synced preference "theme" is not what the page shows.
    expect(select('Theme').value).toBe('system');
  });

  it.each([
    [undefined, '0'],
    [1, '1'],
    [2, '2'],
    [3, '0'],
  ])('shows the stored first weekday %o as %s', (firstWeekday, shown) => {
    const store = new PrefsStore({ theme: 'dark', timeFormat: 'system', ...(firstWeekday === undefined ? {} : { firstWeekday }) });
    render(<DisplaySection store={store} />);
    expect(select('First day of the week').value).toBe(shown);
  });

  it('writes the week start and the clock through the store, keeping the other preferences', () => {
    const store = new PrefsStore({ theme: 'dark', firstWeekday: 2, timeFormat: 'weird' });
    render(<DisplaySection store={store} />);
    expect(select('Time format').value).toBe('system');
    fireEvent.change(select('First day of the week'), { target: { value: '0' } });
    expect(store.prefs).toEqual({ theme: 'dark', timeFormat: 'weird' });
    fireEvent.change(select('Time format'), { target: { value: '24' } });
    expect(store.prefs).toEqual({ theme: 'dark', timeFormat: '24' });
    expect(select('Time format').value).toBe('24');
    fireEvent.change(select('Time format'), { target: { value: 'system' } });
    expect(store.prefs.timeFormat).toBe('system');
  });

  it('applies and stores the theme at once, and keeps its choice while another window changes it', () => {
    const store = new PrefsStore({ theme: 'light', timeFormat: 'system' });
    applyThemeAttribute('light');
    render(<DisplaySection store={store} />);
    expect(select('Theme').value).toBe('light');
    fireEvent.change(select('Theme'), { target: { value: 'dark' } });
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem(THEME_KEY)).toBe('dark');
    expect(select('Theme').value).toBe('dark');
    act(() => applyThemeAttribute('light'));
    expect(select('Theme').value).toBe('dark');
  });
});
