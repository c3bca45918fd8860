import { afterEach, describe, expect, it } from 'vitest';
import { AppCalendar, dateFromDayKey, dayKeyOf, systemCalendar, systemFirstWeekday } from './calendar';
import { AppClock } from './clock';
import { ReferenceDate, secondsBetween } from './reference';

const ms = (iso: string) => Date.parse(iso);
const berlin = new AppCalendar('Europe/Berlin');
const seoul = new AppCalendar('Asia/Seoul');
const utc = new AppCalendar('UTC');

describe('dayKeyOf', () => {
  it.each([
    [0, 'UTC', '1970-01-01'],
    [0, 'Asia/Seoul', '1970-01-01'],
    [ms('2025-01-01T15:30:00Z'), 'Asia/Seoul', '2025-01-02'],
    [ms('2025-01-01T15:30:00Z'), 'UTC', '2025-01-01'],
    [ms('2025-01-01T04:59:59Z'), 'America/New_York', '2024-12-31'],
    [ms('0900-06-01T12:00:00Z'), 'UTC', '0900-06-01'],
  ])('%s in %s is %s', (instant, zone, key) => {
    expect(dayKeyOf(instant, zone)).toBe(key);
  });
});

describe('dateFromDayKey', () => {
  const fallback = 12345;
  it.each([
    ['2025-01-05', '2025-01-05T00:00:00+09:00'],
    ['2025-1-5', '2025-01-05T00:00:00+09:00'],
    ['+2025-01-05', '2025-01-05T00:00:00+09:00'],
    ['2025-01-05-x', '2025-01-05T00:00:00+09:00'],
    ['2025--01--05', '2025-01-05T00:00:00+09:00'],
    ['2025-02-29', '2025-03-01T00:00:00+09:00'],
    ['2025-02-31', '2025-03-03T00:00:00+09:00'],
    ['2025-13-01', '2026-01-01T00:00:00+09:00'],
    ['2025-00-10', '2024-12-10T00:00:00+09:00'],
    ['2025-01-00', '2024-12-31T00:00:00+09:00'],
  ])('%s starts at %s', (key, start) => {
    expect(dateFromDayKey(seoul, key, fallback)).toBe(ms(start));
  });

  it.each(['2025-01-05-7', 'abc', '', '2025-01', '2025-01-+', '2025-01-2147483648', '2147483647-01-01', '2025-01-05.5'])(
    '%j gives the fallback',
    (key) => {
      expect(dateFromDayKey(seoul, key, fallback)).toBe(fallback);
    },
  );

  it('drops a piece above the 32-bit limit before counting', () => {
    expect(dateFromDayKey(utc, '2025-01-05-2147483648', fallback)).toBe(ms('2025-01-05T00:00:00Z'));
  });

  it('gives the first instant after a jump over midnight', () => {
    // Sao Paulo skipped 2018-11-04 00:00-01:00.
    const saoPaulo = new AppCalendar('America/Sao_Paulo');
    expect(dateFromDayKey(saoPaulo, '2018-11-04', fallback)).toBe(ms('2018-11-04T03:00:00Z'));
    // Santiago skipped 2022-09-11 00:00-01:00 and repeated 23:00 on 2023-04-01.
    const santiago = new AppCalendar('America/Santiago');
    expect(dateFromDayKey(santiago, '2022-09-11', fallback)).toBe(ms('2022-09-11T04:00:00Z'));
    expect(dateFromDayKey(santiago, '2023-04-02', fallback)).toBe(ms('2023-04-02T04:00:00Z'));
  });

  it('uses the current time as the default fallback', () => {
    const before = Date.now();
    const got = dateFromDayKey(utc, 'nonsense');
    expect(got).toBeGreaterThanOrEqual(before);
    expect(got).toBeLessThanOrEqual(Date.now());
  });
});

describe('AppCalendar', () => {
  it.each([[0], [8], [2.5], [Number.NaN], [-1]])('rejects the first weekday %s', (n) => {
    expect(() => new AppCalendar('UTC', n)).toThrow(new RangeError(`firstWeekday must be 1...7, was ${String(n)}`));
  });

  it('rejects an unknown zone with a range error', () => {
    expect(() => new AppCalendar('Mars/Olympus')).toThrow(RangeError);
  });

  it('has a text form and value equality', () => {
    expect(String(new AppCalendar('Asia/Seoul', 2))).toBe('AppCalendar(Asia/Seoul, firstWeekday=2)');
    expect(new AppCalendar('UTC').firstWeekday).toBe(1);
    expect(new AppCalendar('UTC', 2).equals(utc.withFirstWeekday(2))).toBe(true);
    expect(utc.equals(seoul)).toBe(false);
    expect(utc.equals(utc.withFirstWeekday(3))).toBe(false);
  });

  describe('resolve and dateBySetting', () => {
    const springDay = ms('2024-03-31T10:00:00Z');
    const autumnDay = ms('2024-10-27T10:00:00Z');
    it.each([
      ['skipped time moves to the end of the gap', springDay, 2, 30, 0, '2024-03-31T01:00:00Z'],
      ['start of the gap', springDay, 2, 0, 0, '2024-03-31T01:00:00Z'],
      ['after the gap', springDay, 3, 0, 0, '2024-03-31T01:00:00Z'],
      ['before the gap', springDay, 1, 59, 59, '2024-03-31T00:59:59Z'],
      ['repeated time takes the earlier', autumnDay, 2, 30, 0, '2024-10-27T00:30:00Z'],
      ['plain time', autumnDay, 13, 5, 0, '2024-10-27T12:05:00Z'],
    ])('%s', (_name, day, h, m, s, expected) => {
      expect(berlin.dateBySetting(h, m, s, day)).toBe(ms(expected));
    });

    it.each([
      [24, 0, 0], [-1, 0, 0], [2, 60, 0], [2, 0, 60], [2.5, 0, 0], [2, Number.NaN, 0],
    ])('answers null for %s:%s:%s', (h, m, s) => {
      expect(berlin.dateBySetting(h, m, s, springDay)).toBeNull();
    });

    it('resolves plain fields', () => {
      expect(berlin.resolve({ year: 2024, month: 3, day: 31, hour: 2, minute: 30 })).toBe(ms('2024-03-31T01:00:00Z'));
      expect(berlin.date(2024, 10, 27, 2, 30)).toBe(ms('2024-10-27T00:30:00Z'));
      expect(berlin.date(2024, 3, 31, 2, 30)).toBe(ms('2024-03-31T01:00:00Z'));
    });

    it('rolls hours and minutes over as elapsed wall-clock time', () => {
      expect(utc.date(2025, 1, 1, 25, 61)).toBe(ms('2025-01-02T02:01:00Z'));
    });

    it('fails with a range error for a year outside the library', () => {
      expect(() => utc.date(300000, 1, 1)).toThrow(RangeError);
    });
  });

  it('adds days keeping the wall-clock time, with the library result in a gap', () => {
    const before = ms('2024-03-30T01:30:00Z'); // 02:30 local
    expect(berlin.addingDays(1, before)).toBe(ms('2024-03-31T01:30:00Z')); // 03:30 CEST
    expect(berlin.addingDays(1, ms('2024-03-30T11:00:00Z'))).toBe(ms('2024-03-31T10:00:00Z'));
    expect(berlin.addingDays(-1, ms('2024-10-28T01:30:00Z'))).toBe(ms('2024-10-27T00:30:00Z'));
    expect(berlin.addingMinutes(90, before)).toBe(before + 5_400_000);
  });

  it.each([
    ['2024-03-29T23:00:00Z', '2024-03-31T22:00:00Z', 2],
    ['2024-03-30T09:00:00Z', '2024-03-31T07:00:00Z', 0],
    ['2024-03-31T07:00:00Z', '2024-03-30T09:00:00Z', 0],
    ['2024-04-01T08:00:00Z', '2024-03-30T09:00:00Z', -2],
    ['2024-03-31T22:00:00Z', '2024-03-29T23:00:00Z', -2],
  ])('counts whole wall-clock days from %s to %s', (a, b, days) => {
    expect(berlin.daysBetween(ms(a), ms(b))).toBe(days);
  });

  it.each([
    ['2024-01-07T00:00:00Z', 1], ['2024-01-07T23:59:00Z', 1], ['2024-01-08T12:00:00Z', 2], ['2024-01-13T12:00:00Z', 7],
  ])('weekday of %s is %s', (iso, wd) => {
    expect(utc.weekday(ms(iso))).toBe(wd);
  });

  it.each([
    [1, '2025-09-07'], [2, '2025-09-08'], [4, '2025-09-10'], [6, '2025-09-12'], [7, '2025-09-06'],
  ])('week with first weekday %s of Friday 2025-09-12 starts on %s', (first, key) => {
    const cal = seoul.withFirstWeekday(first);
    const start = cal.startOfWeek(ms('2025-09-12T15:00:00+09:00'));
    expect(cal.dayKey(start)).toBe(key);
    expect(start).toBe(cal.startOfDay(start));
  });

  it('reads local fields and compares days', () => {
    const t = ms('2025-01-01T15:30:00Z');
    expect([seoul.year(t), seoul.month(t), seoul.day(t), seoul.hour(t), seoul.minute(t)]).toEqual([2025, 1, 2, 0, 30]);
    expect(seoul.isSameDay(t, ms('2025-01-02T14:59:59Z'))).toBe(true);
    expect(seoul.isSameDay(t, ms('2025-01-02T15:00:00Z'))).toBe(false);
    expect(seoul.local(t).toString()).toBe('2025-01-02T00:30:00+09:00[Asia/Seoul]');
    expect(seoul.startOfDay(t)).toBe(ms('2025-01-01T15:00:00Z'));
  });

  it('starts a day that skips midnight after the jump', () => {
    const saoPaulo = new AppCalendar('America/Sao_Paulo');
    expect(saoPaulo.startOfDay(ms('2018-11-04T15:00:00Z'))).toBe(ms('2018-11-04T03:00:00Z'));
  });
});

describe('ReferenceDate', () => {
  it('converts both ways with half-up millisecond rounding', () => {
    expect(ReferenceDate.epoch).toBe(978307200000);
    expect(ReferenceDate.seconds(978307200000)).toBe(0);
    expect(ReferenceDate.seconds(978307201500)).toBe(1.5);
    expect(ReferenceDate.instant(0.0005)).toBe(978307200001);
    expect(ReferenceDate.instant(-0.0005)).toBe(978307200000);
    expect(ReferenceDate.instant(-0.0015)).toBe(978307199999);
    expect(ReferenceDate.instant(ReferenceDate.seconds(1757230000123))).toBe(1757230000123);
    expect(ReferenceDate.fromSeconds(12.25)).toBe(12.25);
    expect(secondsBetween(1000, 3500)).toBe(2.5);
    expect(secondsBetween(3500, 1000)).toBe(-2.5);
  });
});

describe('systemCalendar', () => {
  const RealLocale = Intl.Locale;
  afterEach(() => {
    (Intl as { Locale: typeof Intl.Locale }).Locale = RealLocale;
  });

  function fakeLocale(info: object | undefined): void {
    (Intl as unknown as { Locale: unknown }).Locale = function FakeLocale() {
      return info;
    };
  }

  it.each([
    ['getter, Monday', { weekInfo: { firstDay: 1 } }, 2],
    ['method, Monday', { getWeekInfo: () => ({ firstDay: 1 }) }, 2],
    ['method, Sunday', { getWeekInfo: () => ({ firstDay: 7 }) }, 1],
    ['getter, Saturday', { weekInfo: { firstDay: 6 } }, 7],
    ['no week information', {}, 1],
    ['out of range', { weekInfo: { firstDay: 0 } }, 1],
    ['not a number', { weekInfo: { firstDay: '1' } }, 1],
    ['failing method', { getWeekInfo: () => { throw new Error('no'); } }, 1],
  ])('%s', (_name, locale, expected) => {
    fakeLocale(locale);
    expect(systemFirstWeekday()).toBe(expected);
    expect(systemCalendar().firstWeekday).toBe(expected);
  });

  it('follows the zone of the default formatting', () => {
    expect(systemCalendar().zone).toBe(new Intl.DateTimeFormat().resolvedOptions().timeZone);
    expect(systemFirstWeekday('en-GB')).toBe(2);
  });
});

describe('AppClock', () => {
  it('reads both sources afresh on every call', () => {
    let now = ms('2025-01-01T15:30:00Z');
    let zone = 'UTC';
    const clock = new AppClock(() => now, () => new AppCalendar(zone));
    expect(clock.todayKey()).toBe('2025-01-01');
    zone = 'Asia/Seoul';
    expect(clock.todayKey()).toBe('2025-01-02');
    now += 86_400_000;
    expect(clock.now()).toBe(ms('2025-01-02T15:30:00Z'));
    expect(clock.calendar().zone).toBe('Asia/Seoul');
  });

  it('defaults to the platform clock and the system calendar', () => {
    const clock = new AppClock();
    const before = Date.now();
    expect(clock.now()).toBeGreaterThanOrEqual(before);
    expect(clock.calendar()).not.toBe(clock.calendar());
    expect(clock.calendar().equals(systemCalendar())).toBe(true);
  });
});
