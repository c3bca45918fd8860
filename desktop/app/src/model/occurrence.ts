import { localize, type Localize } from '../i18n';
import { trimSpaces } from '../text/trim';
import { appClock, dateFromDayKey, dayKeyOf, localFields, ReferenceDate, type AppCalendar, type DayKey, type Instant } from '../time';
import { repeatRules, repeatRuleTitle, type CustomUnit, type FocusScheduleEnd, type Task } from './records';

export { repeatRules, repeatRuleTitle };

/** A local calendar date with its day number since 1970-01-01. */
interface CivilDay {
  year: number;
  month: number;
  day: number;
  epochDay: number;
}

interface LocalDay extends CivilDay {
  key: DayKey;
  weekday: number;
}

function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146_097 + dayOfEra - 719_468;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

function keyOf(year: number, month: number, day: number): DayKey {
  return `${String(year).padStart(4, '0')}-${month < 10 ? '0' : ''}${month}-${day < 10 ? '0' : ''}${day}`;
}

// Views ask about many tasks for one day, and tasks share few anchor days: both are cached.
let lastZone = '';
let lastInstant = Number.NaN;
let lastDay: LocalDay | null = null;

function localDay(instant: Instant, zone: string): LocalDay {
  if (lastDay !== null && instant === lastInstant && zone === lastZone) return lastDay;
  const f = localFields(instant, zone);
  const day: LocalDay = {
    year: f.year,
    month: f.month,
    day: f.day,
    epochDay: daysFromCivil(f.year, f.month, f.day),
    key: f.year >= 0 && f.year <= 9999 ? keyOf(f.year, f.month, f.day) : dayKeyOf(instant, zone),
    weekday: f.weekday,
  };
  lastZone = zone;
  lastInstant = instant;
  lastDay = day;
  return day;
}

const WELL_FORMED = /^(\d{4})-(\d{2})-(\d{2})$/;
const anchors = new Map<string, CivilDay | null>();

function wellFormedDay(key: DayKey): CivilDay | null {
  const cached = anchors.get(key);
  if (cached !== undefined) return cached;
  const match = WELL_FORMED.exec(key);
  let day: CivilDay | null = null;
  if (match !== null) {
    const year = Number(match[1]);
    const month = Number(match[2]);
    const date = Number(match[3]);
    if (month >= 1 && month <= 12 && date >= 1 && date <= daysInMonth(year, month)) {
      day = { year, month, day: date, epochDay: daysFromCivil(year, month, date) };
    }
  }
  if (anchors.size >= 4096) anchors.clear();
  anchors.set(key, day);
  return day;
}

/** The local date of the anchor day's start; a damaged key reads leniently, else falls back to now. */
function anchorDay(task: Task, calendar: AppCalendar): CivilDay {
  const start = calendar.startOfDay(dateFromDayKey(calendar, task.date, appClock.now()));
  const f = localFields(start, calendar.zone);
  return { year: f.year, month: f.month, day: f.day, epochDay: daysFromCivil(f.year, f.month, f.day) };
}

// A plain loop: the lists are short, and it is cheaper than a call of includes.
function has<T>(list: readonly T[], value: T): boolean {
  for (let i = 0; i < list.length; i++) if (list[i] === value) return true;
  return false;
}

function isMultiple(n: number, k: number): boolean {
  return n % k === 0;
}

/** Whether the task occurs on the day of the instant. */
export function occursOn(task: Task, instant: Instant, calendar: AppCalendar): boolean {
  if (task.focusOnly === true) return false;
  if (task.listID !== undefined) return false;
  const today = localDay(instant, calendar.zone);
  const d = today.key;
  if (d < task.date) return false;
  if (task.scopeStart !== undefined && d < task.scopeStart) return false;
  if (task.excludedDays.length > 0 && has(task.excludedDays, d)) return false;
  if (task.endDate !== undefined && d > task.endDate) return false;
  if (task.repeatRule === 'custom' && task.repeatUntil !== undefined && d > task.repeatUntil) return false;

  const rule = task.repeatRule;
  if (rule === 'none') return d === task.date;
  if (rule === 'daily') return true;
  const w = today.weekday;
  if (rule === 'weekdays') return w >= 2 && w <= 6;
  if (rule === 'weekends') return w === 1 || w === 7;

  // Only the rules below need the anchor's date, so only they read it.
  const start = wellFormedDay(task.date) ?? anchorDay(task, calendar);
  // Days between the two local dates: counting elapsed time would lose a day where clocks jump at midnight.
  const n = today.epochDay - start.epochDay;
  switch (rule) {
    case 'weekly':
      return isMultiple(n, 7);
    case 'biweekly':
      return isMultiple(n, 14);
    case 'monthly':
      return today.day === start.day;
    case 'yearly':
      return today.day === start.day && today.month === start.month;
    case 'custom': {
      const k = Math.max(1, task.interval);
      const unit: CustomUnit = task.customUnit ?? 'week';
      switch (unit) {
        case 'day':
          return isMultiple(n, k);
        case 'week':
          return has(task.customDays, w) && isMultiple(Math.trunc(n / 7), k);
        case 'month': {
          const months = 12 * (today.year - start.year) + (today.month - start.month);
          return isMultiple(months, k) && task.customMonthDays !== undefined && has(task.customMonthDays, today.day);
        }
        case 'year':
          return isMultiple(today.year - start.year, k) && today.month === start.month && today.day === start.day;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

/** Whether the task is done on the day of the instant; a list task once "list" is among its done days. */
export function isDoneOn(task: Task, instant: Instant, calendar: AppCalendar): boolean {
  if (task.listID !== undefined) return task.doneDays.includes('list');
  return task.doneDays.includes(localDay(instant, calendar.zone).key);
}

/** Whether a recorded focus end still fits the task as it is now. */
export function matchesScheduleEnd(end: FocusScheduleEnd, task: Task): boolean {
  return end.taskID === task.id
    && end.taskDate === task.date
    && end.startMinute === task.startMinute
    && end.minutes === task.minutes
    && task.slot === 'time'
    && task.listID === undefined;
}

/** When the timed occurrence on the day of the instant ends; null for untimed and list tasks. */
export function occurrenceEnd(task: Task, instant: Instant, calendar: AppCalendar): Instant | null {
  if (task.listID !== undefined || task.slot !== 'time') return null;
  const start = calendar.dateBySetting(Math.trunc(task.startMinute / 60), task.startMinute % 60, 0, instant);
  if (start === null) return null;
  const end = task.focusScheduleEnd;
  if (end !== undefined && matchesScheduleEnd(end, task) && end.day === localDay(instant, calendar.zone).key) {
    // A recorded end before the start (kept by an older version) would read backwards: the plan holds.
    const recorded = ReferenceDate.instant(end.endAt);
    if (recorded > start) return recorded;
  }
  return start + task.minutes * 60_000;
}

/** Whether the occurrences depend on the anchor day, so an edit of the rule may have to move it. */
export function dependsOnStartDate(task: Task): boolean {
  switch (task.repeatRule) {
    case 'none':
    case 'weekly':
    case 'biweekly':
    case 'monthly':
    case 'yearly':
      return true;
    case 'daily':
    case 'weekdays':
    case 'weekends':
      return false;
    case 'custom':
      return task.customUnit === 'year' || Math.max(1, task.interval) > 1;
    default:
      return false;
  }
}

// ---- Repeat labels ------------------------------------------------------------------------

export interface UnitLabel {
  /** The words before the count. */
  before: string;
  /** The bracketed unit word. */
  unit: string;
  /** The words after the unit. */
  after: string;
  /** The whole label without brackets. */
  text: string;
}

const unitKeys: Readonly<Record<CustomUnit, string>> = {
  day: '%lld [일] 마다 반복',
  week: '%lld [주] 마다 반복',
  month: '%lld [개월] 마다 반복',
  year: '%lld [년] 마다 반복',
};

/** The parts of a label holding one bracketed unit word. */
export function splitUnitLabel(label: string, count: number): UnitLabel {
  const open = label.indexOf('[');
  const o = open < 0 ? label.length : open;
  const close = label.indexOf(']', o);
  const c = close < 0 ? label.length : close;
  let before = label.slice(0, o);
  const at = before.indexOf(String(count));
  if (at >= 0) before = before.slice(0, at);
  return {
    before: trimSpaces(before),
    unit: open < 0 ? '' : label.slice(o + 1, c),
    after: close < 0 ? '' : trimSpaces(label.slice(c + 1)),
    text: label.replace(/[[\]]/g, ''),
  };
}

/** The label of a custom rule of a unit and count, in parts. */
export function customRepeatLabel(unit: CustomUnit, count: number, lookup: Localize = localize): UnitLabel {
  return splitUnitLabel(lookup(unitKeys[unit], count), count);
}
