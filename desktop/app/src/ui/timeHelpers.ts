// How the planner's views print times, and the day and week arithmetic they share.
import { localeIdentifier, localize, type Localize } from '../i18n';
import { AppLocale, DateFormatter, dayKeyOf, languageOf, localFields, type AppCalendar, type DayKey, type Instant } from '../time';

/** The effective time format: "12", "24", or "system" to follow the locale. */
export type TimeSetting = '12' | '24' | 'system';

/** How a view prints times. */
export interface TimeContext {
  readonly locale: AppLocale;
  readonly setting: TimeSetting;
  readonly zone: string;
}

/** The native clock and week conventions, when the shell told them. */
export interface SystemFormatsLike {
  readonly hour24: boolean;
  readonly firstWeekday: number;
}

/** What the time helpers read of the planner store. */
export interface TimeStore {
  readonly prefs: { readonly [member: string]: unknown };
  readonly clock: { readonly calendar: AppCalendar };
}

export function effectiveTimeFormat(store: TimeStore, formats: SystemFormatsLike | null = null): TimeSetting {
  const pref = store.prefs.timeFormat;
  if (pref === '12' || pref === '24') return pref;
  if (formats === null) return 'system';
  return formats.hour24 ? '24' : '12';
}

/** The time context of the current language and the store's settings. */
export function timeContext(store: TimeStore, formats: SystemFormatsLike | null = null, identifier: string = localeIdentifier()): TimeContext {
  const setting = effectiveTimeFormat(store, formats);
  return { locale: DateFormatter.locale(identifier, setting), setting, zone: store.clock.calendar.zone };
}

export function formatTime(t: Instant, ctx: TimeContext): string {
  return DateFormatter.time(t, ctx.setting, ctx.locale, ctx.zone);
}

export function formatTimeWithoutPeriod(t: Instant, ctx: TimeContext): string {
  return DateFormatter.timeWithoutDayPeriod(t, ctx.setting, ctx.locale, ctx.zone);
}

/** The AM/PM part of a time, or null on a 24-hour clock. */
export function dayPeriodOf(t: Instant, ctx: TimeContext): string | null {
  const full = formatTime(t, ctx);
  const bare = formatTimeWithoutPeriod(t, ctx);
  if (full === bare) return null;
  return full.replace(bare, '').trim();
}

/** Block times, the now label and the drop-target labels. */
export function timeLabel(t: Instant, ctx: TimeContext): string {
  return formatTime(t, ctx);
}

/** The label of an hour line: the minutes drop when a day period is shown. */
export function hourLabel(t: Instant, ctx: TimeContext): string {
  const full = formatTime(t, ctx);
  const period = dayPeriodOf(t, ctx);
  if (period === null) return full;
  const bare = formatTimeWithoutPeriod(t, ctx);
  const colon = bare.indexOf(':');
  const hour = colon < 0 ? bare : bare.slice(0, colon);
  switch (languageOf(ctx.locale.identifier)) {
    case 'ko':
      return `${period} ${hour}시`;
    case 'ja':
      return `${period}${hour}時`;
    default:
      return full.replace(bare, hour);
  }
}

const EN_DASH = '\u2013';

/** A time range; a day period shared by both ends is written once. */
export function formatTimeRange(a: Instant, b: Instant, ctx: TimeContext): string {
  const pa = dayPeriodOf(a, ctx);
  const pb = dayPeriodOf(b, ctx);
  if (pa !== null && pa === pb) {
    const language = languageOf(ctx.locale.identifier);
    if (language === 'ko' || language === 'ja') return `${formatTime(a, ctx)}${EN_DASH}${formatTimeWithoutPeriod(b, ctx)}`;
    return `${formatTimeWithoutPeriod(a, ctx)}${EN_DASH}${formatTime(b, ctx)}`;
  }
  return `${formatTime(a, ctx)}${EN_DASH}${formatTime(b, ctx)}`;
}

export function formatDuration(minutes: number, lookup: Localize = localize): string {
  if (minutes < 60) return lookup('%lld분', minutes);
  if (minutes % 60 === 0) return lookup('%lld시간', minutes / 60);
  return lookup('%lld시간 %lld분', Math.floor(minutes / 60), minutes % 60);
}

/** Minutes from the day's start: 0 before the day, 1440 after it. */
export function minuteOfDay(cal: AppCalendar, day: Instant, t: Instant): number {
  if (t < day) return 0;
  // Wall-clock fields without the date library: a view asks this for every block.
  if (dayKeyOf(t, cal.zone) !== dayKeyOf(day, cal.zone)) return 1440;
  const local = localFields(t, cal.zone);
  return local.hour * 60 + local.minute;
}

/** The instant `minute` minutes into the day; 1440 and more roll into the next days. */
export function dateAtMinute(cal: AppCalendar, day: Instant, minute: number): Instant {
  const whole = Math.max(0, Math.trunc(minute));
  const days = Math.floor(whole / 1440);
  const rest = whole % 1440;
  const base = days > 0 ? cal.addingDays(days, day) : day;
  const at = cal.dateBySetting(Math.floor(rest / 60), rest % 60, 0, base);
  return at ?? day + whole * 60_000;
}

/** The planner calendar with the week start the user or the system chose. */
export function weekCalendar(store: TimeStore, formats: SystemFormatsLike | null = null): AppCalendar {
  const cal = store.clock.calendar;
  const pref = store.prefs.firstWeekday;
  if (pref === 1 || pref === 2) return cal.firstWeekday === pref ? cal : cal.withFirstWeekday(pref);
  if (formats !== null && Number.isInteger(formats.firstWeekday) && formats.firstWeekday >= 1 && formats.firstWeekday <= 7) {
    return cal.firstWeekday === formats.firstWeekday ? cal : cal.withFirstWeekday(formats.firstWeekday);
  }
  return cal;
}

export function startOfWeek(cal: AppCalendar, t: Instant): Instant {
  return cal.startOfWeek(t);
}

/** "Mar 2 – Mar 8": the week's first and last day. */
export function weekRangeLabel(cal: AppCalendar, weekStart: Instant, locale: string | AppLocale): string {
  const last = cal.addingDays(6, weekStart);
  return `${DateFormatter.day(weekStart, 'MMMd', locale, cal.zone)} ${EN_DASH} ${DateFormatter.day(last, 'MMMd', locale, cal.zone)}`;
}

/** The instant of a day key's start, or `fallback` for a key that cannot be read. */
export function dayStartOf(cal: AppCalendar, key: DayKey, fallback: Instant): Instant {
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (parts === null) return fallback;
  const at = cal.date(Number(parts[1]), Number(parts[2]), Number(parts[3]));
  // A rolled-over key ("2026-02-30") is not the day it names.
  return cal.dayKey(at) === key ? at : fallback;
}

/** A span of instants a calendar read covers. */
export interface EventRange {
  readonly start: Instant;
  readonly end: Instant;
}

/** From 7 days before to 14 days after the start of the week that holds `selected`. */
export function viewEventsRange(cal: AppCalendar, selected: Instant): EventRange {
  const weekStart = cal.startOfWeek(selected);
  return { start: cal.addingDays(-7, weekStart), end: cal.addingDays(14, weekStart) };
}
