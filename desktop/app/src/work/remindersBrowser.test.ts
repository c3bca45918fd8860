import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import { storeWithTasks, task } from '../store/testKit';
import { AppCalendar } from '../time';
import {
  browserNotificationApi,
  enableTaskNotifications,
  notificationPrompt,
  startBrowserReminders,
  TaskNotificationSetting,
  taskNotificationsKey,
  type BrowserNotificationApi,
  type ReminderNote,
  type SettingStorage,
} from './remindersBrowser';

const utc = new AppCalendar('UTC');
const at = (time: string) => Date.parse(`2026-03-10T${time}Z`);
const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);

class FakeStorage implements SettingStorage {
  values = new Map<string, string>();
  failReads = false;
  getItem(key: string) {
    if (this.failReads) throw new Error('denied');
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
}

class FakeApi implements BrowserNotificationApi {
  supported = true;
  state = 'granted';
  shown: { note: ReminderNote; onClick: () => void; at: number }[] = [];
  requests = 0;
  permission() { return this.state; }
  async requestPermission() { this.requests += 1; this.state = 'granted'; return this.state; }
  show(note: ReminderNote, onClick: () => void) { this.shown.push({ note, onClick, at: Date.now() }); }
}

const nine = task({ id: 'a', title: 'Write', slot: 'time', date: '2026-03-10', startMinute: 540, minutes: 30, reminder: true });
const clock = { now: () => Date.now(), calendar: utc };

function setup(options: { tasks?: ReturnType<typeof task>[]; prefs?: Record<string, unknown>; canFire?: () => boolean } = {}) {
  const { store } = storeWithTasks(options.tasks ?? [nine], Date.now());
  if (options.prefs) store.data = { ...store.data, preferences: { ...store.data.preferences, ...options.prefs } };
  const ls = new FakeStorage();
  const setting = new TaskNotificationSetting({ ls });
  const api = new FakeApi();
  const opened: [string, string][] = [];
  const stop = startBrowserReminders(store, clock, {
    setting, api, strings: en, canFire: options.canFire ?? (() => true), onOpen: (id, day) => opened.push([id, day]),
  });
  return { store, setting, api, opened, stop, ls };
}

describe('startBrowserReminders', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: at('08:30:00') });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows each reminder once when it falls due, with notifications forced on; a click opens the task', () => {
    const { api, opened, store, stop } = setup({ prefs: { notifications: false, notificationLeadMinutes: 10 } });
    expect(api.shown).toEqual([]);
    vi.advanceTimersByTime(20 * 60_000);
    expect(api.shown.map((s) => [s.note.body, s.at])).toEqual([['Starts in 10 min.', at('08:50:00')]]);
    vi.advanceTimersByTime(10 * 60_000);
    expect(api.shown.map((s) => [s.note.id, s.at])).toEqual([
      ['dovrane.plan.P.a.2026-03-10.advance', at('08:50:00')],
      ['dovrane.plan.P.a.2026-03-10.start', at('09:00:00')],
    ]);
    store.refresh();
    vi.advanceTimersByTime(60_000);
    expect(api.shown).toHaveLength(2);
    api.shown[1]!.onClick();
    expect(opened).toEqual([['a', '2026-03-10']]);
    stop();
  });

  it('looks back 5 minutes at most after the timer was held up', () => {
    const tasks = [
      task({ id: 'old', slot: 'time', date: '2026-03-10', startMinute: 9 * 60 + 4, reminder: true }),
      task({ id: 'new', slot: 'time', date: '2026-03-10', startMinute: 9 * 60 + 6, reminder: true }),
    ];
    const { api, store, stop } = setup({ tasks });
    // The machine sleeps: the clock jumps without the timers running.
    vi.setSystemTime(at('09:10:00'));
    store.refresh();
    expect(api.shown.map((s) => s.note.id)).toEqual(['dovrane.plan.P.new.2026-03-10.start']);
    stop();
  });

  it('shows nothing from a time it was switched off, and nothing while off', () => {
    const { api, setting, stop } = setup();
    setting.setEnabled(false);
    vi.advanceTimersByTime(40 * 60_000);
    expect(api.shown).toEqual([]);
    setting.setEnabled(true);
    expect(api.shown).toEqual([]);
    stop();
  });

  it('without permission, or in a tab without the lock, shows nothing and checks again every minute', () => {
    let holds = false;
    const { api, stop } = setup({ canFire: () => holds });
    vi.advanceTimersByTime(40 * 60_000);
    expect(api.shown).toEqual([]);
    holds = true;
    api.state = 'default';
    vi.advanceTimersByTime(60_000);
    expect(api.shown).toEqual([]);
    stop();
  });

  it('passes on visibility changes, and stops listening when stopped', () => {
    const { api, store, stop } = setup();
    vi.setSystemTime(at('09:00:30'));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(api.shown).toHaveLength(1);
    stop();
    stop();
    vi.setSystemTime(at('09:30:00'));
    store.data = { ...store.data, preferences: { ...store.data.preferences, notificationTaskEnd: true } };
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(3_600_000);
    expect(api.shown).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('sets no timer while the API is missing', () => {
    const { api, setting, stop } = setup();
    api.supported = false;
    setting.changed();
    expect(vi.getTimerCount()).toBe(0);
    stop();
  });
});

describe('TaskNotificationSetting', () => {
  it('reads "off" as off and anything else, a read error included, as on', () => {
    const ls = new FakeStorage();
    const setting = new TaskNotificationSetting({ ls });
    expect(setting.enabled).toBe(true);
    ls.values.set(taskNotificationsKey, 'off');
    expect(setting.enabled).toBe(false);
    ls.values.set(taskNotificationsKey, 'whatever');
    expect(setting.enabled).toBe(true);
    ls.failReads = true;
    expect(setting.enabled).toBe(true);
  });

  it('writes only while the guard holds, and always notifies', () => {
    const ls = new FakeStorage();
    let holds = false;
    const setting = new TaskNotificationSetting({ ls, guard: () => holds });
    const heard = vi.fn();
    const remove = setting.observe(heard);
    setting.setEnabled(false);
    expect(ls.values.has(taskNotificationsKey)).toBe(false);
    holds = true;
    setting.setEnabled(false);
    expect(ls.values.get(taskNotificationsKey)).toBe('off');
    setting.setEnabled(true);
    expect(ls.values.get(taskNotificationsKey)).toBe('on');
    expect(heard).toHaveBeenCalledTimes(3);
    remove();
    setting.changed();
    expect(heard).toHaveBeenCalledTimes(3);
  });

  it('an observer removed while others are notified does not break the round', () => {
    const setting = new TaskNotificationSetting({ ls: null });
    const second = vi.fn();
    let removeSecond = () => {};
    setting.observe(() => removeSecond());
    removeSecond = setting.observe(second);
    setting.changed();
    expect(second).toHaveBeenCalledTimes(1);
    setting.changed();
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe('notification prompt and enabling', () => {
  it.each([
    [false, true, 'granted', 'none'],
    [true, false, 'default', 'unsupported'],
    [true, true, 'granted', 'none'],
    [true, true, 'denied', 'denied'],
    [true, true, 'default', 'ask'],
  ] as const)('setting %s, supported %s, permission %s -> %s', (on, supported, state, expected) => {
    const ls = new FakeStorage();
    if (!on) ls.values.set(taskNotificationsKey, 'off');
    const api = new FakeApi();
    api.supported = supported;
    api.state = state;
    expect(notificationPrompt(new TaskNotificationSetting({ ls }), api)).toBe(expected);
  });

  it('asks for permission only when not asked yet, and notifies again after', async () => {
    const ls = new FakeStorage();
    ls.values.set(taskNotificationsKey, 'off');
    const setting = new TaskNotificationSetting({ ls });
    const heard = vi.fn();
    setting.observe(heard);
    const api = new FakeApi();
    api.state = 'default';
    await enableTaskNotifications(setting, api);
    expect([setting.enabled, api.requests, heard.mock.calls.length]).toEqual([true, 1, 2]);
    api.state = 'denied';
    await enableTaskNotifications(setting, api);
    expect(api.requests).toBe(1);
  });

  it('a failed request is ignored', async () => {
    const api = new FakeApi();
    api.state = 'default';
    api.requestPermission = () => Promise.reject(new Error('blocked'));
    await expect(enableTaskNotifications(new TaskNotificationSetting({ ls: new FakeStorage() }), api)).resolves.toBeUndefined();
  });
});

describe('browserNotificationApi', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('without the Notification interface: unsupported, denied, nothing shown', async () => {
    vi.stubGlobal('Notification', undefined);
    const api = browserNotificationApi();
    expect([api.supported, api.permission()]).toEqual([false, 'denied']);
    await expect(api.requestPermission()).resolves.toBe('denied');
    expect(() => api.show({ id: 'x', title: 't', body: 'b', sound: true }, () => {})).not.toThrow();
  });

  it('shows with the id as tag, silent without sound; a click focuses, closes and calls back', () => {
    const made: { title: string; options: unknown; closed: boolean; onclick: (() => void) | null }[] = [];
    class FakeNotification {
      static permission = 'granted';
      static requestPermission = async () => 'granted';
      onclick: (() => void) | null = null;
      closed = false;
      constructor(public title: string, public options: unknown) {
        made.push(this);
      }
      close() { this.closed = true; }
    }
    vi.stubGlobal('Notification', FakeNotification);
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => {});
    const api = browserNotificationApi();
    const clicked = vi.fn();
    api.show({ id: 'dovrane.plan.x', title: 'Write', body: 'Now', sound: false }, clicked);
    expect(made.map((n) => [n.title, n.options])).toEqual([['Write', { body: 'Now', tag: 'dovrane.plan.x', silent: true }]]);
    made[0]!.onclick!();
    expect([made[0]!.closed, clicked.mock.calls.length, focus.mock.calls.length]).toEqual([true, 1, 1]);
  });

  it('swallows a refused notification', () => {
    vi.stubGlobal('Notification', class { static permission = 'granted'; constructor() { throw new TypeError('Illegal constructor'); } });
    expect(() => browserNotificationApi().show({ id: 'x', title: 't', body: 'b', sound: true }, () => {})).not.toThrow();
  });
});
