// Task reminders as web notifications while the planner tab is open (browser only).
import type { Localize } from '../i18n';
import { activeProfileOf } from '../model/activity';
import type { AppData, Preferences } from '../model/records';
import type { AppCalendar, DayKey, Instant } from '../time';
import { ReminderPlanner, scheduledLimit, type PlannedReminder } from '../model/reminders';

export const taskNotificationsKey = 'dovrane:v1:device:taskNotifications';
export const reminderLookBackMs = 300_000;
export const reminderHorizonDays = 2;
export const reminderRecheckMs = 60_000;

export type NotificationPermissionState = 'default' | 'granted' | 'denied';

/** What a shown notification carries. */
export interface ReminderNote {
  id: string;
  title: string;
  body: string;
  sound: boolean;
}

export interface BrowserNotificationApi {
  readonly supported: boolean;
  permission(): NotificationPermissionState | string;
  requestPermission(): Promise<NotificationPermissionState | string>;
  show(note: ReminderNote, onClick: () => void): void;
}

interface NotificationLike {
  onclick: ((this: unknown, event: unknown) => unknown) | null;
  close(): void;
}

interface NotificationConstructor {
  new (title: string, options?: { body?: string; tag?: string; silent?: boolean }): NotificationLike;
  readonly permission: string;
  requestPermission(): Promise<string>;
}

function notificationInterface(): NotificationConstructor | null {
  const scope = globalThis as { Notification?: unknown };
  return typeof scope.Notification === 'function' ? (scope.Notification as NotificationConstructor) : null;
}

/** The browser's notification interface, or a stand-in that denies everything when it has none. */
export function browserNotificationApi(): BrowserNotificationApi {
  const api = notificationInterface();
  return {
    supported: api !== null,
    permission: () => (api === null ? 'denied' : api.permission),
    requestPermission: async () => (api === null ? 'denied' : api.requestPermission()),
    show(note, onClick) {
      if (api === null) return;
      try {
        // The tag makes a later note with the same id replace this one.
        const shown = new api(note.title, { body: note.body, tag: note.id, silent: !note.sound });
        shown.onclick = () => {
          try {
            globalThis.focus?.();
            shown.close();
            onClick();
          } catch {
            // A click on a stale notification has nothing left to do.
          }
        };
      } catch {
        // Some browsers refuse page notifications outright; the reminder is simply not shown.
      }
    },
  };
}

/** The storage the setting reads; a subset of the Web Storage interface. */
export interface SettingStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface TaskNotificationSettingOptions {
  ls?: SettingStorage | null;
  /** Whether this tab holds the single-tab lock; only then may it write. */
  guard?: () => boolean;
}

function defaultStorage(): SettingStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The device switch of the browser's task notifications ("off" switches them off). */
export class TaskNotificationSetting {
  private readonly ls: SettingStorage | null;
  private readonly guard: () => boolean;
  private readonly listeners = new Set<() => void>();

  constructor(options: TaskNotificationSettingOptions = {}) {
    this.ls = options.ls === undefined ? defaultStorage() : options.ls;
    this.guard = options.guard ?? (() => true);
  }

  get enabled(): boolean {
    try {
      return this.ls?.getItem(taskNotificationsKey) !== 'off';
    } catch {
      return true;
    }
  }

  setEnabled(on: boolean): void {
    if (this.guard()) {
      try {
        this.ls?.setItem(taskNotificationsKey, on ? 'on' : 'off');
      } catch {
        // The switch keeps its stored value; observers re-read it below.
      }
    }
    this.changed();
  }

  observe(listener: () => void): () => void {
    // A wrapper per call, so the same listener observed twice is removed once per remover.
    const entry = () => listener();
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export type NotificationPrompt = 'none' | 'unsupported' | 'denied' | 'ask';

export function notificationPrompt(setting: TaskNotificationSetting, api: BrowserNotificationApi): NotificationPrompt {
  if (!setting.enabled) return 'none';
  if (!api.supported) return 'unsupported';
  const permission = api.permission();
  if (permission === 'granted') return 'none';
  if (permission === 'denied') return 'denied';
  return 'ask';
}

/** Switches the setting on and asks for permission when the browser has not been asked yet. */
export async function enableTaskNotifications(setting: TaskNotificationSetting, api: BrowserNotificationApi): Promise<void> {
  setting.setEnabled(true);
  if (!api.supported || api.permission() !== 'default') return;
  try {
    await api.requestPermission();
  } catch {
    // A refused or broken request leaves the permission as it was.
  }
  setting.changed();
}

/** The clock the loop reads: an app clock (calendar as a method) or a store clock (as a property). */
export interface ReminderClock {
  now(): Instant;
  readonly calendar: AppCalendar | (() => AppCalendar);
}

export interface ReminderStore {
  readonly data: AppData;
  observe(listener: () => void): { close(): void };
}

export interface BrowserReminderOptions {
  setting: TaskNotificationSetting;
  api: BrowserNotificationApi;
  strings: Localize;
  /** Whether this tab holds the single-tab lock. */
  canFire?: () => boolean;
  onOpen: (taskID: string, day: DayKey) => void;
}

function calendarOf(clock: ReminderClock): AppCalendar {
  return typeof clock.calendar === 'function' ? clock.calendar() : clock.calendar;
}

/** Shows due reminders while the tab is open; returns the function that stops it. */
export function startBrowserReminders(store: ReminderStore, clock: ReminderClock, options: BrowserReminderOptions): () => void {
  const { setting, api, strings, onOpen } = options;
  const canFire = options.canFire ?? (() => true);
  const shown = new Map<string, Instant>();
  let last = clock.now();
  let idle = false;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const schedule = (delay: number) => {
    timer = setTimeout(pass, Math.max(0, delay));
  };

  function pass(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (stopped) return;
    const now = clock.now();
    if (!setting.enabled || !api.supported) {
      idle = true;
      return;
    }
    if (idle) {
      // Nothing that fell due while switched off is shown afterwards.
      idle = false;
      last = now;
    }
    if (api.permission() !== 'granted' || !canFire()) {
      last = now;
      schedule(reminderRecheckMs);
      return;
    }
    const data = store.data;
    const prefs: Preferences = { ...data.preferences, notifications: true };
    const after = Math.max(last, now - reminderLookBackMs);
    const planned = ReminderPlanner.plan(
      activeProfileOf(data), prefs, after, calendarOf(clock), strings, scheduledLimit, reminderHorizonDays,
    );
    last = now;
    let next: PlannedReminder | undefined;
    for (const reminder of planned) {
      if (reminder.fire > now) {
        next = reminder;
        break;
      }
      const key = `${reminder.id}@${reminder.fire}`;
      if (shown.has(key)) continue;
      shown.set(key, reminder.fire);
      api.show(reminder, () => onOpen(reminder.taskID, reminder.day));
    }
    for (const [key, fire] of shown) if (fire < now - reminderLookBackMs) shown.delete(key);
    schedule(Math.min(reminderRecheckMs, next ? next.fire - now : reminderRecheckMs));
  }

  const storeObservation = store.observe(() => pass());
  const removeSettingObserver = setting.observe(() => pass());
  const onVisibility = () => pass();
  const doc = typeof document === 'undefined' ? null : document;
  doc?.addEventListener('visibilitychange', onVisibility);
  pass();

  return () => {
    if (stopped) return;
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    storeObservation.close();
    removeSettingObserver();
    doc?.removeEventListener('visibilitychange', onVisibility);
  };
}
