import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { storeWithTasks } from '../store/testKit';
import { AppCalendar } from '../time';
import type { SyncStatus } from '../sync/errors';
import { TaskNotificationSetting, type BrowserNotificationApi } from '../work/remindersBrowser';
import { AccountSheet, BrowserNotificationSection } from './AccountSheet';
import type { AccountView } from './session';
import { plainStatusText } from './testSession';

const NOW = Date.parse('2026-03-10T09:00:00Z');
const utc = new AppCalendar('UTC');

beforeEach(() => setLanguage('en'));
afterEach(() => cleanup());

function account(fields: Partial<AccountView> = {}): AccountView {
  return { email: 'me@example.com', providers: ['google'], status: { type: 'off' }, withheldCount: 0, failedCount: 0, replacementPending: false, syncNow: vi.fn(), ...fields };
}

function sheet(view: AccountView, extra: Partial<Parameters<typeof AccountSheet>[0]> = {}) {
  const onSignOut = vi.fn();
  const onClose = vi.fn();
  const result = render(
    <AccountSheet account={view} now={NOW} calendar={utc} saveFailed={false} statusText={plainStatusText} onSignOut={onSignOut} onClose={onClose} {...extra} />,
  );
  return { ...result, onSignOut, onClose };
}

class MemoryStore {
  private value: string | null = null;
  getItem() { return this.value; }
  setItem(_key: string, value: string) { this.value = value; }
}

class FakeApi implements BrowserNotificationApi {
  requests = 0;
  constructor(public supported = true, public state = 'default') {}
  permission() { return this.state; }
  async requestPermission() { this.requests += 1; return this.state; }
  show() {}
}

describe('AccountSheet', () => {
  it('shows the e-mail, the linked sign-ins and the status with its warnings in order', () => {
    sheet(account({ providers: ['apple', 'google'], withheldCount: 2, failedCount: 1, replacementPending: true }), { saveFailed: true });
    const dialog = screen.getByRole('dialog', { name: 'Account' });
    expect(dialog.querySelector('.acct-email')?.textContent).toBe('me@example.com');
    const linked = within(screen.getByRole('region', { name: 'Linked sign-ins' }));
    expect(linked.getAllByText('Linked')).toHaveLength(2);
    expect(screen.getByRole('region', { name: 'Linked sign-ins' }).textContent).toMatch(/^Linked sign-insAppleLinkedGoogleLinked$/);
    expect(screen.getByTestId('sync-status').textContent).toBe('status:off');
    expect(screen.getByTestId('sync-status').getAttribute('aria-live')).toBe('polite');
    const warnings = [...dialog.querySelectorAll('.acct-note.warn')].map((note) => note.textContent);
    expect(warnings).toEqual(['withheld 2', 'failed 1', "Couldn't save to this browser"]);
    const notes = [...dialog.querySelectorAll('.acct-note:not(.warn)')].map((note) => note.textContent);
    expect(notes).toHaveLength(2);
  });

  it.each([
    ['no e-mail', account({ email: null }), 'Signed in', true],
    ['only an unlabelled provider', account({ providers: ['password'] }), 'me@example.com', false],
    ['no providers', account({ providers: [] }), 'me@example.com', false],
  ])('%s', (_name, view, email, linkedShown) => {
    const { container } = sheet(view);
    expect(container.ownerDocument.querySelector('.acct-email')?.textContent).toBe(email);
    expect(screen.queryByRole('region', { name: 'Linked sign-ins' }) !== null).toBe(linkedShown);
  });

  it('disables "Sync now" while syncing and enables it when the status changes', () => {
    const view = account({ status: { type: 'syncing' } });
    const { rerender } = sheet(view);
    const button = () => screen.getByRole('button', { name: 'Sync now' }) as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    const done: SyncStatus = { type: 'upToDate', at: NOW };
    rerender(<AccountSheet account={{ ...view, status: done }} now={NOW} calendar={utc} saveFailed={false} statusText={plainStatusText} onSignOut={() => {}} onClose={() => {}} />);
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    expect(view.syncNow).toHaveBeenCalledTimes(1);
  });

  it('holds the display settings only when given the store, and signs out', () => {
    const { store } = storeWithTasks([], NOW);
    const { onSignOut } = sheet(account(), { store });
    expect(screen.queryByRole('region', { name: 'Notifications' })).toBeNull();
    expect(document.querySelectorAll('.acct-choice').length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(onSignOut).toHaveBeenCalledTimes(1);
    cleanup();
    sheet(account());
    expect(document.querySelectorAll('.acct-choice')).toHaveLength(0);
  });
});

describe('BrowserNotificationSection', () => {
  function section(api: FakeApi, enabled: boolean) {
    const setting = new TaskNotificationSetting({ ls: new MemoryStore() });
    setting.setEnabled(enabled);
    render(<BrowserNotificationSection setting={setting} api={api} />);
    return setting;
  }
  const toggle = () => screen.getByRole('switch', { name: 'Get task notifications on this device' });

  it.each([
    ['granted', true, true, null, false],
    ['default', true, true, null, true],
    ['denied', true, true, 'Allow notifications in your browser settings', false],
    ['granted', false, true, "This browser can't show notifications", false],
    ['denied', true, false, null, false],
  ])('permission %s, supported %s, switch on %s', (state, supported, on, warning, ask) => {
    section(new FakeApi(supported, state), on);
    expect(toggle().getAttribute('aria-checked')).toBe(String(on));
    expect(toggle().querySelector('.toggle')?.className).toBe(on ? 'toggle on' : 'toggle');
    expect(screen.queryByRole('status')?.textContent ?? null).toBe(warning);
    expect(screen.queryByRole('button', { name: 'Allow notifications' }) !== null).toBe(ask);
  });

  it('turns off, and turning on asks the browser while undecided', async () => {
    const api = new FakeApi(true, 'default');
    const setting = section(api, true);
    fireEvent.click(toggle());
    expect(setting.enabled).toBe(false);
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    await act(async () => {
      fireEvent.click(toggle());
    });
    expect(setting.enabled).toBe(true);
    expect(api.requests).toBe(1);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Allow notifications' }));
    });
    expect(api.requests).toBe(2);
    api.state = 'granted';
    act(() => setting.changed());
    expect(screen.queryByRole('button', { name: 'Allow notifications' })).toBeNull();
  });
});
