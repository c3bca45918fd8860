import { Temporal, type PlainDateTime, type ZonedDateTime } from './temporal';
import { localFields } from './fields';
import type { DayKey, Instant, Weekday } from './types';

function pad(value: number, width: number): string {
  const digits = String(Math.abs(value)).padStart(width, '0');
  return value < 0 ? `-${digits}` : digits;
}

function zoned(instant: Instant, zone: string): ZonedDateTime {
  // Temporal refuses fractions of a millisecond; the wall-clock date-time is the same without them.
  return Temporal.Instant.fromEpochMilliseconds(Math.floor(instant)).toZonedDateTimeISO(zone);
}

function keyOfDate(year: number, month: number, day: number): DayKey {
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

/** The day key of an instant in a zone. */
export function dayKeyOf(instant: Instant, zone: string): DayKey {
  const local = localFields(instant, zone);
  return keyOfDate(local.year, local.month, local.day);
}

const PIECE = /^\+?[0-9]+$/;
const INT32_MAX = 2147483647;

/**
 * The instant at which the day of a key starts. Damaged keys are read leniently
 * (months and days roll over); a key that cannot be read gives the fallback.
 */
export function dateFromDayKey(calendar: AppCalendar, key: DayKey, fallback: Instant = Date.now()): Instant {
  const parts: number[] = [];
  for (const piece of key.split('-')) {
    if (piece === '' || !PIECE.test(piece)) continue;
    const value = Number(piece);
    if (value > INT32_MAX) continue;
    parts.push(value);
  }
  if (parts.length !== 3) return fallback;
  const [year, month, day] = parts as [number, number, number];
  try {
    return calendar.date(year, month, day);
  } catch {
    return fallback;
  }
}

function checkFirstWeekday(value: number): void {
  if (!Number.isInteger(value) || value < 1 || value > 7) {
    throw new RangeError(`firstWeekday must be 1...7, was ${String(value)}`);
  }
}

/** Wall-clock fields accepted by `resolve`. */
export type WallClock = PlainDateTime | {
  year: number; month: number; day: number; hour?: number; minute?: number; second?: number;
};

/** An immutable time zone and first weekday that does all calendar arithmetic. */
export class AppCalendar {
  readonly zone: string;
  readonly firstWeekday: Weekday;

  constructor(zone: string, firstWeekday: number = 1) {
    checkFirstWeekday(firstWeekday);
    // Fails with the date library's range error for a zone it does not know.
    zoned(0, zone);
    this.zone = zone;
    this.firstWeekday = firstWeekday as Weekday;
    Object.freeze(this);
  }

  local(instant: Instant): ZonedDateTime {
    return zoned(instant, this.zone);
  }

  /** Local midnight, or the first instant after a jump over midnight. */
  startOfDay(instant: Instant): Instant {
    return this.local(instant).startOfDay().epochMilliseconds;
  }

  /** The start of the day that lies (weekday - firstWeekday + 7) mod 7 days before the instant. */
  startOfWeek(instant: Instant): Instant {
    const back = (this.weekday(instant) - this.firstWeekday + 7) % 7;
    return this.startOfDay(this.addingDays(-back, this.startOfDay(instant)));
  }

  dateBySetting(hour: number, minute: number, second: number, instant: Instant): Instant | null {
    if (!inRange(hour, 23) || !inRange(minute, 59) || !inRange(second, 59)) return null;
    const date = this.local(instant).toPlainDate();
    return this.resolve(date.toPlainDateTime({ hour, minute, second }));
  }

  /** Same wall-clock time n days later; a gap moves forward by its length, a repeat takes the earlier. */
  addingDays(n: number, instant: Instant): Instant {
    return this.local(instant).add({ days: n }).epochMilliseconds;
  }

  addingMinutes(n: number, instant: Instant): Instant {
    return instant + n * 60_000;
  }

  /** Whole wall-clock days from a to b, truncated toward zero. */
  daysBetween(a: Instant, b: Instant): number {
    const from = this.local(a).toPlainDateTime();
    const to = this.local(b).toPlainDateTime();
    return from.until(to, { largestUnit: 'days' }).days;
  }

  weekday(instant: Instant): Weekday {
    return ((this.local(instant).dayOfWeek % 7) + 1) as Weekday;
  }

  year(instant: Instant): number { return this.local(instant).year; }
  month(instant: Instant): number { return this.local(instant).month; }
  day(instant: Instant): number { return this.local(instant).day; }
  hour(instant: Instant): number { return this.local(instant).hour; }
  minute(instant: Instant): number { return this.local(instant).minute; }

  isSameDay(a: Instant, b: Instant): boolean {
    return this.local(a).toPlainDate().equals(this.local(b).toPlainDate());
  }

  /**
   * The instant of a wall-clock date-time built from January 1 of the year by adding
   * months, then days, then hours and minutes, so that out-of-range parts roll over.
   */
  date(year: number, month: number, day: number, hour = 0, minute = 0): Instant {
    const wall = Temporal.PlainDateTime.from({ year, month: 1, day: 1 })
      .add({ months: month - 1 })
      .add({ days: day - 1 })
      .add({ hours: hour, minutes: minute });
    return this.resolve(wall);
  }

  withFirstWeekday(n: number): AppCalendar {
    return new AppCalendar(this.zone, n);
  }

  dayKey(instant: Instant): DayKey {
    return dayKeyOf(instant, this.zone);
  }

  equals(other: AppCalendar): boolean {
    return this.zone === other.zone && this.firstWeekday === other.firstWeekday;
  }

  /**
   * The instant of a wall-clock date-time in the zone: a repeated time takes its earlier
   * instant, a skipped time the first instant after the gap.
   */
  resolve(wallClock: WallClock): Instant {
    const wall = wallClock instanceof Temporal.PlainDateTime ? wallClock : Temporal.PlainDateTime.from(wallClock);
    const candidate = wall.toZonedDateTime(this.zone, { disambiguation: 'compatible' });
    if (candidate.toPlainDateTime().equals(wall)) return candidate.epochMilliseconds;
    const before = wall.toZonedDateTime(this.zone, { disambiguation: 'earlier' });
    const transition = before.getTimeZoneTransition('next');
    return (transition ?? candidate).epochMilliseconds;
  }

  toString(): string {
    return `AppCalendar(${this.zone}, firstWeekday=${this.firstWeekday})`;
  }
}

function inRange(value: number, max: number): boolean {
  return Number.isInteger(value) && value >= 0 && value <= max;
}

type WeekInfo = { firstDay?: unknown };
type LocaleWithWeekInfo = Intl.Locale & { weekInfo?: WeekInfo; getWeekInfo?: () => WeekInfo };

/** The system locale's first weekday (1 = Sunday), 1 when it publishes none. */
export function systemFirstWeekday(localeTag?: string): Weekday {
  try {
    const tag = localeTag ?? new Intl.DateTimeFormat().resolvedOptions().locale;
    const locale = new Intl.Locale(tag) as LocaleWithWeekInfo;
    // Engines publish week information either as a getter or as a method.
    const info = typeof locale.getWeekInfo === 'function' ? locale.getWeekInfo() : locale.weekInfo;
    const firstDay = info?.firstDay;
    if (typeof firstDay === 'number' && Number.isInteger(firstDay) && firstDay >= 1 && firstDay <= 7) {
      return ((firstDay % 7) + 1) as Weekday;
    }
  } catch {
    // Reading the week information failed: keep Sunday.
  }
  return 1;
}

/** The zone the platform's default date-time formatting resolves to. */
export function systemZone(): string {
  return new Intl.DateTimeFormat().resolvedOptions().timeZone;
}

/** A new calendar of the system's zone and first weekday. */
export function systemCalendar(): AppCalendar {
  return new AppCalendar(systemZone(), systemFirstWeekday());
}
