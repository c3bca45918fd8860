import type { Localize } from '../i18n';
import { reminderSlot } from './activity';
import { isDoneOn, occurrenceEnd, occursOn } from './occurrence';
import type { Preferences, Profile, Slot, Task } from './records';
import { DateFormatter, type AppCalendar, type AppLocale, type DayKey, type Instant } from '../time';

export type ReminderKind = 'start' | 'advance' | 'middle' | 'end';

export interface PlannedReminder {
  id: string;
  kind: ReminderKind;
  fire: Instant;
  title: string;
  body: string;
  sound: boolean;
  profileID: string;
  taskID: string;
  day: DayKey;
}

export interface SlotReminderOption {
  enabled: boolean;
  minute: number;
}

/** Default reminder minute of each untimed slot key. */
export const slotReminderMinutes: Readonly<Record<string, number>> = {
  anytime: 420,
  morning: 480,
  afternoon: 710,
  evening: 1070,
};

export const defaultLeadMinutes = 10;
/** The most reminders one plan returns. */
export const scheduledLimit = 60;
export const defaultPlanDays = 370;

export const ReminderTexts = {
  start: '작업을 시작할 시간이에요.',
  advance: '%lld분 후에 시작해요.',
  middle: '계획한 작업 시간의 절반이 지났어요.',
  end: '계획한 작업 시간이 끝났어요.',
  slotOff: '설정에서 이 시간대의 알림이 꺼져 있어요.',
  momentsOff: '설정에서 작업 알림 시점이 모두 꺼져 있어요.',
  before: '%lld분 전',
  momentStart: 'notification.moment.start',
  momentMiddle: 'notification.moment.middle',
  momentEnd: 'notification.moment.end',
  separator: 'notification.moment.separator',
  summary: '%@ 기준으로 알려 드려요 · %@',
} as const;

const MINUTE_MS = 60_000;

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function member(prefs: Preferences, key: string): unknown {
  return Object.hasOwn(prefs, key) ? prefs[key] : undefined;
}

function flag(prefs: Preferences, key: string, fallback: boolean): boolean {
  const value = member(prefs, key);
  return typeof value === 'boolean' ? value : fallback;
}

function numberAt(prefs: Preferences, key: string): number | undefined {
  const value = member(prefs, key);
  return typeof value === 'number' ? value : undefined;
}

/** How the preferences read for reminders; values of the wrong type count as absent. */
export const ReminderPreferences = {
  notificationsOn: (prefs: Preferences): boolean => member(prefs, 'notifications') === true,
  advanceOn(prefs: Preferences): boolean {
    const enabled = member(prefs, 'notificationAdvanceEnabled');
    if (typeof enabled === 'boolean') return enabled;
    return (numberAt(prefs, 'notificationLeadMinutes') ?? 0) > 0;
  },
  leadMinutes: (prefs: Preferences): number => clamp(numberAt(prefs, 'notificationLeadMinutes') ?? defaultLeadMinutes, 1, 60),
  startOn: (prefs: Preferences): boolean => flag(prefs, 'notificationTaskStart', true),
  endOn: (prefs: Preferences): boolean => flag(prefs, 'notificationTaskEnd', false),
  middleOn: (prefs: Preferences): boolean => flag(prefs, 'notificationTaskMiddle', false),
  sound: (prefs: Preferences): boolean => member(prefs, 'sound') !== false,
} as const;

/** Whether reminders of an untimed slot are on, and at which minute of the day. */
export function slotReminderOption(slot: string, prefs: Preferences): SlotReminderOption {
  const fallback = slotReminderMinutes[slot] ?? slotReminderMinutes.anytime!;
  const options = member(prefs, 'notificationSlotOptions');
  const entry = isPlainObject(options) && Object.hasOwn(options, slot) ? options[slot] : undefined;
  if (!isPlainObject(entry)) return { enabled: true, minute: fallback };
  const minute = typeof entry.minute === 'number' ? entry.minute : fallback;
  return { enabled: entry.enabled !== false, minute: clamp(minute, 0, 1439) };
}

/** The minute of day a task's reminders count from; null when its slot's reminders are off. */
function reminderMinute(task: Task, prefs: Preferences): number | null {
  const slot = reminderSlot(task.slot);
  if (slot === null) return clamp(task.startMinute, 0, 1439);
  const option = slotReminderOption(slot, prefs);
  return option.enabled ? option.minute : null;
}

export function reminderID(profileID: string, taskID: string, day: DayKey, kind: ReminderKind): string {
  return `dovrane.plan.${profileID}.${taskID}.${day}.${kind}`;
}

function byFireThenID(a: { fire: number; id: string }, b: { fire: number; id: string }): number {
  return a.fire - b.fire || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** The task reminders after `after`, over the day before `after`'s day and `days` days from it. */
function plan(
  profile: Profile | null,
  prefs: Preferences,
  after: Instant,
  calendar: AppCalendar,
  t: Localize,
  limit: number = scheduledLimit,
  days: number = defaultPlanDays,
): PlannedReminder[] {
  if (!ReminderPreferences.notificationsOn(prefs) || profile === null || !(limit > 0)) return [];
  const lead = ReminderPreferences.advanceOn(prefs) ? ReminderPreferences.leadMinutes(prefs) : 0;
  const startOn = ReminderPreferences.startOn(prefs);
  const middleOn = ReminderPreferences.middleOn(prefs);
  const endOn = ReminderPreferences.endOn(prefs);
  const sound = ReminderPreferences.sound(prefs);
  const candidates = profile.tasks.filter((task) => task.reminder === true);
  const focus = profile.focus;
  const base = calendar.startOfDay(after);
  const out: PlannedReminder[] = [];

  for (let offset = -1; offset < days; offset++) {
    if (candidates.length === 0) break;
    const day = calendar.startOfDay(calendar.addingDays(offset, base));
    const key = calendar.dayKey(day);
    for (const task of candidates) {
      if (!occursOn(task, day, calendar) || isDoneOn(task, day, calendar)) continue;
      const minute = reminderMinute(task, prefs);
      if (minute === null) continue;
      const start = calendar.dateBySetting(Math.trunc(minute / 60), minute % 60, 0, day);
      if (start === null) continue;
      // A focus on this occurrence already tells the user what runs.
      if (focus !== undefined && focus.taskID === task.id && focus.day === key) continue;
      const add = (kind: ReminderKind, fire: Instant, body: string) => {
        if (!(fire > after)) return;
        out.push({
          id: reminderID(profile.id, task.id, key, kind),
          kind, fire, title: task.title, body, sound, profileID: profile.id, taskID: task.id, day: key,
        });
      };
      if (startOn) add('start', start, t(ReminderTexts.start));
      if (lead > 0) add('advance', start - lead * MINUTE_MS, t(ReminderTexts.advance, lead));
      const end = occurrenceEnd(task, day, calendar) ?? start + Math.max(1, task.minutes) * MINUTE_MS;
      if (middleOn && end > start) add('middle', start + Math.trunc((end - start) / 2), t(ReminderTexts.middle));
      if (endOn) add('end', end, t(ReminderTexts.end));
    }
  }
  return out.sort(byFireThenID).slice(0, Math.min(scheduledLimit, limit));
}

function newTaskReminder(slot: Slot | string, prefs: Preferences): boolean {
  return ReminderPreferences.notificationsOn(prefs) && slot === 'time';
}

function timeFormatOf(prefs: Preferences): string {
  const value = member(prefs, 'timeFormat');
  return typeof value === 'string' ? value : 'system';
}

/** The one-line summary the task editor shows under its reminder switch. */
function reminderSummary(task: Task, prefs: Preferences, t: Localize, locale: string | AppLocale): string {
  const minute = reminderMinute(task, prefs);
  if (minute === null) return t(ReminderTexts.slotOff);
  const moments: string[] = [];
  if (ReminderPreferences.advanceOn(prefs)) moments.push(t(ReminderTexts.before, ReminderPreferences.leadMinutes(prefs)));
  if (ReminderPreferences.startOn(prefs)) moments.push(t(ReminderTexts.momentStart));
  if (ReminderPreferences.middleOn(prefs)) moments.push(t(ReminderTexts.momentMiddle));
  if (ReminderPreferences.endOn(prefs)) moments.push(t(ReminderTexts.momentEnd));
  if (moments.length === 0) return t(ReminderTexts.momentsOff);
  const time = DateFormatter.time(minute * MINUTE_MS, timeFormatOf(prefs), locale, 'UTC');
  return t(ReminderTexts.summary, time, moments.join(t(ReminderTexts.separator)));
}

export const ReminderPlanner = {
  plan,

  /** The reminder switch a new task of the slot starts with. */
  newTaskReminder,

  /** A switch still at the old slot's default follows the new slot; one set by hand stays. */
  newTaskReminderAfterSlotChange(current: boolean, oldSlot: Slot | string, newSlot: Slot | string, prefs: Preferences): boolean {
    return current === newTaskReminder(oldSlot, prefs) ? newTaskReminder(newSlot, prefs) : current;
  },

  reminderSummary,
} as const;

export const planReminders = plan;
export { reminderSummary };
