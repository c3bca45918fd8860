import { describe, expect, it } from 'vitest';
import { tables } from '../i18n';
import { localizeIn } from '../i18n/lookup';
import { AppCalendar, DateFormatter } from '../time';
import {
  dateAtMinute,
  dayPeriodOf,
  effectiveTimeFormat,
  formatDuration,
  formatTimeRange,
  hourLabel,
  minuteOfDay,
  timeContext,
  weekCalendar,
  weekRangeLabel,
  type TimeContext,
  type TimeSetting,
} from './timeHelpers';

const utc = new AppCalendar('UTC');
const at = (iso: string) => Date.parse(iso);

function ctx(identifier: string, setting: TimeSetting, zone = 'UTC'): TimeContext {
  return { locale: DateFormatter.locale(identifier, setting), setting, zone };
}

const store = (prefs: Record<string, unknown>, calendar: AppCalendar = utc) => ({ prefs, clock: { calendar } });

describe('effective time format and week calendar', () => {
  it.each([
    [{ timeFormat: '12' }, { hour24: true, firstWeekday: 1 }, '12'],
    [{ timeFormat: '24' }, null, '24'],
    [{ timeFormat: 'system' }, { hour24: true, firstWeekday: 1 }, '24'],
    [{ timeFormat: 'system' }, { hour24: false, firstWeekday: 1 }, '12'],
    [{}, null, 'system'],
  ] as const)('%o with system formats %o is %s', (prefs, formats, expected) => {
    expect(effectiveTimeFormat(store(prefs), formats)).toBe(expected);
  });

  it.each([
    [{ firstWeekday: 2 }, { hour24: true, firstWeekday: 7 }, 2],
    [{ firstWeekday: 1 }, null, 1],
    [{ firstWeekday: 5 }, { hour24: true, firstWeekday: 7 }, 7],
    [{}, null, 3],
  ] as const)('week start of %o with %o is %i', (prefs, formats, expected) => {
    expect(weekCalendar(store(prefs, new AppCalendar('UTC', 3)), formats).firstWeekday).toBe(expected);
  });

  it('a context carries the locale with the hour cycle of the setting', () => {
    const made = timeContext(store({ timeFormat: '24' }), null, 'en_US');
    expect(made).toMatchObject({ setting: '24', zone: 'UTC' });
    expect(made.locale.identifier).toBe('en_US@hours=h23');
  });
});

describe('time labels', () => {
  const afternoon = at('2026-03-04T14:00:00Z');
  const later = at('2026-03-04T15:30:00Z');
  const morning = at('2026-03-04T11:30:00Z');

  it.each([
    ['ko_KR', '12', '오후'],
    ['ja_JP', '12', '午後'],
    ['en_US', '12', 'PM'],
    ['en_GB', '24', null],
  ] as const)('the day period in %s %s is %s', (locale, setting, period) => {
    expect(dayPeriodOf(afternoon, ctx(locale, setting))).toBe(period);
  });

  it.each([
    ['ko_KR', '12', '오후 2시'],
    ['ja_JP', '12', '午後2時'],
    ['en_US', '12', '2\u202FPM'],
    ['en_US', '24', '14:00'],
    ['ja_JP', '24', '14:00'],
  ] as const)('an hour line in %s %s reads %s', (locale, setting, text) => {
    expect(hourLabel(afternoon, ctx(locale, setting))).toBe(text);
  });

  it.each([
    ['ko_KR', afternoon, later, '오후 2:00–3:30'],
    ['en_US', afternoon, later, '2:00–3:30\u202FPM'],
    ['ja_JP', afternoon, later, '午後2:00–3:30'],
    ['ko_KR', morning, afternoon, '오전 11:30–오후 2:00'],
    ['en_US', morning, afternoon, '11:30\u202FAM–2:00\u202FPM'],
  ] as const)('a range in %s', (locale, a, b, text) => {
    expect(formatTimeRange(a, b, ctx(locale, '12'))).toBe(text);
  });

  it('a 24-hour range writes both ends in full', () => {
    expect(formatTimeRange(afternoon, later, ctx('en_GB', '24'))).toBe('14:00–15:30');
  });

  it.each([
    [45, '45 min'],
    [60, '1 hr'],
    [120, '2 hr'],
    [95, '1 hr 35 min'],
  ])('%i minutes last %s', (minutes, text) => {
    expect(formatDuration(minutes, (key, ...args) => localizeIn(tables, 'en', key, args))).toBe(text);
  });

  it('the week range label joins the first and seventh day', () => {
    const start = at('2026-03-02T00:00:00Z');
    expect(weekRangeLabel(utc, start, 'en_US')).toBe('Mar 2 – Mar 8');
    expect(weekRangeLabel(utc, start, 'ko_KR')).toBe('3월 2일 – 3월 8일');
  });
});

describe('minutes of a day', () => {
  const day = at('2026-03-04T00:00:00Z');

  it.each([
    ['2026-03-03T23:00:00Z', 0],
    ['2026-03-04T09:45:00Z', 585],
    ['2026-03-05T00:00:00Z', 1440],
    ['2026-03-06T10:00:00Z', 1440],
  ])('%s is minute %i', (iso, minute) => {
    expect(minuteOfDay(utc, day, at(iso))).toBe(minute);
  });

  it.each([
    [570, '2026-03-04T09:30:00.000Z'],
    [1440, '2026-03-05T00:00:00.000Z'],
    [1500, '2026-03-05T01:00:00.000Z'],
    [2880 + 15, '2026-03-06T00:15:00.000Z'],
  ])('minute %i is %s', (minute, iso) => {
    expect(new Date(dateAtMinute(utc, day, minute)).toISOString()).toBe(iso);
  });

  it('a time that a clock change skips lands after the gap', () => {
    const ny = new AppCalendar('America/New_York');
    const sunday = ny.date(2026, 3, 8);
    // 2:30 does not exist on that day; the wall clock jumps from 2:00 to 3:00.
    expect(new Date(dateAtMinute(ny, sunday, 150)).toISOString()).toBe('2026-03-08T07:00:00.000Z');
    expect(ny.hour(dateAtMinute(ny, sunday, 600))).toBe(10);
  });
});
