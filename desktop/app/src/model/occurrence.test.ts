import { describe, expect, it } from 'vitest';
import { en } from '../i18n/tables/en';
import { ko } from '../i18n/tables/ko';
import { localizeIn } from '../i18n/lookup';
import { AppCalendar, dateFromDayKey, ReferenceDate } from '../time';
import {
  customRepeatLabel,
  dependsOnStartDate,
  isDoneOn,
  matchesScheduleEnd,
  occurrenceEnd,
  occursOn,
  repeatRules,
  splitUnitLabel,
} from './occurrence';
import { makeTask, type Task } from './records';

const utc = new AppCalendar('UTC');

/** An instant in the middle of a day, so that a wrong zone shows. */
function noon(day: string, cal: AppCalendar = utc): number {
  return dateFromDayKey(cal, day) + 12 * 3_600_000;
}

function days(task: Task, from: string, to: string, cal: AppCalendar = utc): string[] {
  const out: string[] = [];
  for (let t = noon(from, cal); cal.dayKey(t) <= to; t = cal.addingDays(1, t)) {
    if (occursOn(task, t, cal)) out.push(cal.dayKey(t));
  }
  return out;
}

const t = (fields: Partial<Task>) => makeTask({ id: 'T', date: '2025-01-01', ...fields });

describe('occursOn', () => {
  it.each<[string, Partial<Task>, string, string, string[]]>([
    ['a one-off task on its day only', {}, '2024-12-30', '2025-01-03', ['2025-01-01']],
    ['daily up to its end date', { repeatRule: 'daily', endDate: '2025-01-03' }, '2024-12-31', '2025-01-05', ['2025-01-01', '2025-01-02', '2025-01-03']],
    ['daily without an excluded day', { repeatRule: 'daily', excludedDays: ['2025-01-02'] }, '2025-01-01', '2025-01-03', ['2025-01-01', '2025-01-03']],
    ['daily from its scope start', { repeatRule: 'daily', scopeStart: '2025-02-01' }, '2025-01-30', '2025-02-02', ['2025-02-01', '2025-02-02']],
    ['daily ignoring repeatUntil', { repeatRule: 'daily', repeatUntil: '2025-01-02' }, '2025-01-01', '2025-01-03', ['2025-01-01', '2025-01-02', '2025-01-03']],
    ['custom stopping after repeatUntil', { repeatRule: 'custom', customUnit: 'day', repeatUntil: '2025-01-02' }, '2025-01-01', '2025-01-04', ['2025-01-01', '2025-01-02']],
    ['weekdays (Wednesday anchor)', { repeatRule: 'weekdays' }, '2025-01-01', '2025-01-07', ['2025-01-01', '2025-01-02', '2025-01-03', '2025-01-06', '2025-01-07']],
    ['weekends', { repeatRule: 'weekends' }, '2025-01-01', '2025-01-07', ['2025-01-04', '2025-01-05']],
    ['weekly', { repeatRule: 'weekly' }, '2025-01-01', '2025-01-22', ['2025-01-01', '2025-01-08', '2025-01-15', '2025-01-22']],
    ['biweekly', { repeatRule: 'biweekly' }, '2025-01-01', '2025-01-29', ['2025-01-01', '2025-01-15', '2025-01-29']],
    ['monthly on the 31st', { repeatRule: 'monthly', date: '2025-01-31' }, '2025-01-01', '2025-05-31', ['2025-01-31', '2025-03-31', '2025-05-31']],
    ['yearly on February 29', { repeatRule: 'yearly', date: '2024-02-29' }, '2024-02-01', '2028-03-01', ['2024-02-29', '2028-02-29']],
    ['custom every 2 weeks on Monday and Friday', { repeatRule: 'custom', interval: 2, customDays: [2, 6] }, '2025-01-01', '2025-01-21', ['2025-01-03', '2025-01-06', '2025-01-17', '2025-01-20']],
    ['custom with interval 0 as 1', { repeatRule: 'custom', interval: 0, customUnit: 'day' }, '2025-01-01', '2025-01-03', ['2025-01-01', '2025-01-02', '2025-01-03']],
    ['custom every 3 days', { repeatRule: 'custom', interval: 3, customUnit: 'day' }, '2025-01-01', '2025-01-10', ['2025-01-01', '2025-01-04', '2025-01-07', '2025-01-10']],
    ['custom monthly on the 31st', { repeatRule: 'custom', customUnit: 'month', customMonthDays: [31] }, '2025-01-01', '2025-05-31', ['2025-01-31', '2025-03-31', '2025-05-31']],
    ['custom monthly every 2 months on the 1st and 15th', { repeatRule: 'custom', customUnit: 'month', interval: 2, customMonthDays: [15, 1] }, '2025-01-01', '2025-05-20', ['2025-01-01', '2025-01-15', '2025-03-01', '2025-03-15', '2025-05-01', '2025-05-15']],
    ['custom monthly without month days', { repeatRule: 'custom', customUnit: 'month' }, '2025-01-01', '2025-03-31', []],
    ['custom every 2 years', { repeatRule: 'custom', customUnit: 'year', interval: 2, date: '2024-02-29' }, '2024-01-01', '2032-12-31', ['2024-02-29', '2028-02-29', '2032-02-29']],
    ['a list task never', { repeatRule: 'daily', listID: 'L' }, '2025-01-01', '2025-01-03', []],
    ['a focus-only task never', { repeatRule: 'daily', focusOnly: true }, '2025-01-01', '2025-01-03', []],
  ])('%s', (_name, fields, from, to, expected) => {
    expect(days(t(fields), from, to)).toEqual(expected);
  });

  it('keeps a weekly task across a daylight-saving change', () => {
    const berlin = new AppCalendar('Europe/Berlin');
    const task = t({ date: '2025-03-29', repeatRule: 'weekly' });
    expect(days(task, '2025-03-28', '2025-04-12', berlin)).toEqual(['2025-03-29', '2025-04-05', '2025-04-12']);
  });

  // Clocks jump from 00:00 to 01:00 here: the week after has only 6 days 23 hours of elapsed time.
  it.each<[string, Partial<Task>, string[]]>([
    ['weekly', { repeatRule: 'weekly' }, ['2024-09-08', '2024-09-15', '2024-09-22']],
    ['biweekly', { repeatRule: 'biweekly', date: '2024-09-01' }, ['2024-09-01', '2024-09-15']],
    ['custom days', { repeatRule: 'custom', customUnit: 'day', interval: 7 }, ['2024-09-08', '2024-09-15', '2024-09-22']],
    ['custom weeks', { repeatRule: 'custom', customUnit: 'week', interval: 1, customDays: [1] }, ['2024-09-08', '2024-09-15', '2024-09-22']],
  ])('counts calendar days in America/Santiago: %s', (_name, fields, expected) => {
    const santiago = new AppCalendar('America/Santiago');
    const task = t({ date: '2024-09-08', ...fields });
    // Instants at local midnight or just after: the start of a day that has no midnight.
    const result = days(task, '2024-08-31', '2024-09-22', santiago);
    expect(result).toEqual(expected);
    const start = santiago.startOfDay(noon('2024-09-15', santiago));
    expect(occursOn(task, start, santiago)).toBe(expected.includes('2024-09-15'));
  });

  it.each([
    ['America/Havana', '2024-03-10', ['2024-03-10', '2024-03-17', '2024-03-24']],
    ['Asia/Beirut', '2024-03-31', ['2024-03-31', '2024-04-07', '2024-04-14']],
  ])('counts calendar days from a day without midnight in %s', (zone, date, expected) => {
    const cal = new AppCalendar(zone);
    const task = t({ date, repeatRule: 'weekly' });
    expect(days(task, date, expected[2]!, cal)).toEqual(expected);
    expect(occursOn(task, cal.startOfDay(noon(expected[1]!, cal)), cal)).toBe(true);
  });

  it('uses the day of the instant in the calendar zone', () => {
    const seoul = new AppCalendar('Asia/Seoul');
    const task = t({ date: '2025-01-02' });
    const instant = Date.UTC(2025, 0, 1, 15, 30);
    expect(occursOn(task, instant, seoul)).toBe(true);
    expect(occursOn(task, instant, utc)).toBe(false);
  });

  it('reads a damaged anchor day leniently', () => {
    // 2025-02-31 rolls over to March 3.
    const task = t({ date: '2025-02-31', repeatRule: 'weekly' });
    expect(days(task, '2025-03-01', '2025-03-17')).toEqual(['2025-03-03', '2025-03-10', '2025-03-17']);
  });

  it('never occurs for a rule outside the enumeration', () => {
    expect(occursOn(t({ repeatRule: 'hourly' as Task['repeatRule'] }), noon('2025-01-01'), utc)).toBe(false);
  });
});

describe('isDoneOn', () => {
  it('looks at the day key, and at "list" for list tasks', () => {
    const task = t({ doneDays: ['2025-01-02'] });
    expect(isDoneOn(task, noon('2025-01-02'), utc)).toBe(true);
    expect(isDoneOn(task, noon('2025-01-03'), utc)).toBe(false);
    const todo = t({ listID: 'L', doneDays: ['list'] });
    expect(isDoneOn(todo, noon('1999-05-05'), utc)).toBe(true);
    expect(isDoneOn(t({ listID: 'L', doneDays: ['2025-01-01'] }), noon('2025-01-01'), utc)).toBe(false);
  });
});

describe('occurrenceEnd', () => {
  const timed = (fields: Partial<Task>) => t({ slot: 'time', ...fields });

  it('ends a late task on the next day', () => {
    expect(occurrenceEnd(timed({ startMinute: 1410, minutes: 60 }), noon('2025-01-01'), utc)).toBe(Date.UTC(2025, 0, 2, 0, 30));
  });

  it.each<[string, Partial<Task>]>([
    ['a start minute of 1440', { startMinute: 1440 }],
    ['a negative start minute', { startMinute: -30 }],
    ['an untimed task', { slot: 'morning' }],
    ['a list task', { listID: 'L' }],
  ])('is null for %s', (_name, fields) => {
    expect(occurrenceEnd(timed(fields), noon('2025-01-01'), utc)).toBeNull();
  });

  it('takes a matching recorded focus end on its day only', () => {
    const endAt = ReferenceDate.seconds(Date.UTC(2025, 0, 1, 10, 17, 30, 500));
    const task = timed({ startMinute: 540, minutes: 30, focusScheduleEnd: { taskID: 'T', day: '2025-01-01', taskDate: '2025-01-01', startMinute: 540, minutes: 30, endAt }, repeatRule: 'daily' });
    expect(occurrenceEnd(task, noon('2025-01-01'), utc)).toBe(Date.UTC(2025, 0, 1, 10, 17, 30, 500));
    expect(occurrenceEnd(task, noon('2025-01-02'), utc)).toBe(Date.UTC(2025, 0, 2, 9, 30));
    const stale = { ...task, minutes: 45 };
    expect(occurrenceEnd(stale, noon('2025-01-01'), utc)).toBe(Date.UTC(2025, 0, 1, 9, 45));
    const early = { ...task, focusScheduleEnd: { ...task.focusScheduleEnd!, endAt: ReferenceDate.seconds(Date.UTC(2025, 0, 1, 8, 35)) } };
    expect(occurrenceEnd(early, noon('2025-01-01'), utc)).toBe(Date.UTC(2025, 0, 1, 9, 30));
  });

  it('resolves a start in a daylight-saving gap to the end of the gap', () => {
    const berlin = new AppCalendar('Europe/Berlin');
    const task = timed({ startMinute: 150, minutes: 30, date: '2024-03-31' });
    expect(occurrenceEnd(task, noon('2024-03-31', berlin), berlin)).toBe(Date.UTC(2024, 2, 31, 1, 30));
  });
});

describe('matchesScheduleEnd', () => {
  const end = { taskID: 'T', day: '2025-01-05', taskDate: '2025-01-01', startMinute: 540, minutes: 30, endAt: 0 };
  const task = t({ slot: 'time', startMinute: 540, minutes: 30 });
  it.each<[string, Partial<Task>, boolean]>([
    ['the same task', {}, true],
    ['another id', { id: 'U' }, false],
    ['another date', { date: '2025-01-02' }, false],
    ['another start', { startMinute: 541 }, false],
    ['another length', { minutes: 31 }, false],
    ['another slot', { slot: 'morning' }, false],
    ['a list task', { listID: 'L' }, false],
  ])('%s: %s', (_name, fields, expected) => {
    expect(matchesScheduleEnd(end, { ...task, ...fields })).toBe(expected);
  });
});

describe('dependsOnStartDate', () => {
  it.each<[Partial<Task>, boolean]>([
    [{ repeatRule: 'none' }, true],
    [{ repeatRule: 'weekly' }, true],
    [{ repeatRule: 'biweekly' }, true],
    [{ repeatRule: 'monthly' }, true],
    [{ repeatRule: 'yearly' }, true],
    [{ repeatRule: 'daily' }, false],
    [{ repeatRule: 'weekdays' }, false],
    [{ repeatRule: 'weekends' }, false],
    [{ repeatRule: 'custom', interval: 1 }, false],
    [{ repeatRule: 'custom', interval: 2 }, true],
    [{ repeatRule: 'custom', customUnit: 'day', interval: 0 }, false],
    [{ repeatRule: 'custom', customUnit: 'month', interval: 3 }, true],
    [{ repeatRule: 'custom', customUnit: 'year', interval: 1 }, true],
  ])('%o: %s', (fields, expected) => {
    expect(dependsOnStartDate(t(fields))).toBe(expected);
  });
});

describe('repeat labels', () => {
  const english = (key: string, ...args: (string | number)[]) => localizeIn({ ko, en, ja: {} }, 'en', key, args);
  const korean = (key: string, ...args: (string | number)[]) => localizeIn({ ko, en, ja: {} }, 'ko', key, args);

  it('lists the rules in order', () => {
    expect(repeatRules).toEqual(['none', 'daily', 'weekdays', 'weekends', 'weekly', 'biweekly', 'monthly', 'yearly', 'custom']);
  });

  it.each([
    ['Every 2 [weeks]', 2, { before: 'Every', unit: 'weeks', after: '', text: 'Every 2 weeks' }],
    ['2 [주] 마다 반복', 2, { before: '', unit: '주', after: '마다 반복', text: '2 주 마다 반복' }],
    ['Every [week]', 1, { before: 'Every', unit: 'week', after: '', text: 'Every week' }],
    ['no brackets 3', 3, { before: 'no brackets', unit: '', after: '', text: 'no brackets 3' }],
    ['\tx [open', 5, { before: 'x', unit: 'open', after: '', text: '\tx open' }],
    ['a ] b [c] d', 9, { before: 'a ] b', unit: 'c', after: 'd', text: 'a  b c d' }],
  ])('splits %j', (label, count, expected) => {
    expect(splitUnitLabel(label, count)).toEqual(expected);
  });

  it('labels custom rules through the lookup', () => {
    expect(customRepeatLabel('week', 2, english)).toEqual({ before: 'Every', unit: 'weeks', after: '', text: 'Every 2 weeks' });
    expect(customRepeatLabel('month', 1, english)).toEqual({ before: 'Every', unit: 'month', after: '', text: 'Every month' });
    expect(customRepeatLabel('year', 3, korean)).toEqual({ before: '', unit: '년', after: '마다 반복', text: '3 년 마다 반복' });
  });
});
