import { describe, expect, it } from 'vitest';
import { AppCalendar } from './calendar';
import { DateFormatter, datePattern, formatPattern, type DateTemplate } from './format';
import { AppLocale, languageOf, localeFamily } from './locale';
import { dateNamesFor } from './names';

const N = '\u202F';
const SEOUL = 'Asia/Seoul';
const at = (iso: string) => Date.parse(iso);
const afternoon = at('2025-03-09T13:05:00+09:00');
const morning = at('2025-03-09T09:07:00+09:00');
const midnight = at('2025-03-09T00:00:00+09:00');
const noon = at('2025-03-09T12:00:00+09:00');

describe('time', () => {
  it.each([
    ['ko_KR', '12', afternoon, '오후 1:05'],
    ['ko_KR', '24', afternoon, '13:05'],
    ['ja_JP', '12', afternoon, '午後1:05'],
    ['ja_JP', '24', afternoon, '13:05'],
    ['en_US', '12', afternoon, `1:05${N}PM`],
    ['en_GB', '12', afternoon, `1:05${N}pm`],
    ['en_US', '24', afternoon, '13:05'],
    ['en_GB', '24', afternoon, '13:05'],
    ['ko_KR', '12', morning, '오전 9:07'],
    ['ko_KR', '24', morning, '09:07'],
    ['ja_JP', '12', morning, '午前9:07'],
    ['ja_JP', '24', morning, '9:07'],
    ['en_US', '12', morning, `9:07${N}AM`],
    ['en_US', '24', morning, '09:07'],
    ['en_GB', '12', morning, `9:07${N}am`],
    ['en_GB', '24', morning, '09:07'],
    ['ko_KR', '12', midnight, '오전 12:00'],
    ['ko_KR', '24', midnight, '00:00'],
    ['ja_JP', '12', midnight, '午前0:00'],
    ['ja_JP', '24', midnight, '0:00'],
    ['en_US', '12', midnight, `12:00${N}AM`],
    ['en_US', '24', midnight, '00:00'],
    ['en_GB', '12', midnight, `12:00${N}am`],
    ['en_GB', '24', midnight, '00:00'],
    ['ko_KR', '12', noon, '오후 12:00'],
    ['ja_JP', '12', noon, '午後0:00'],
    ['en_US', '12', noon, `12:00${N}PM`],
  ])('%s with %s at %s is %s', (locale, setting, instant, expected) => {
    expect(DateFormatter.time(instant, setting, DateFormatter.locale(locale, setting), SEOUL)).toBe(expected);
  });

  it.each([
    ['ko_KR', '오후 1:05'], ['en_US', `1:05${N}PM`], ['en_GB', '13:05'], ['ja_JP', '13:05'],
    ['en_GB@hours=h12', `1:05${N}pm`], ['ko_KR@hours=h23', '13:05'], ['ja_JP@hours=h11', '午後1:05'], ['en_US@hours=h24', '13:05'],
    ['en_US@hours=h25', `1:05${N}PM`],
  ])('follows the locale %s for any other setting', (locale, expected) => {
    for (const setting of ['system', '', null, undefined]) {
      expect(DateFormatter.time(afternoon, setting, DateFormatter.locale(locale, setting), SEOUL)).toBe(expected);
    }
  });

  it('lets the setting win over the locale hour cycle', () => {
    expect(DateFormatter.time(afternoon, '12', 'en_GB@hours=h23', SEOUL)).toBe(`1:05${N}pm`);
    expect(DateFormatter.locale('en_GB@hours=h23', '12').identifier).toBe('en_GB@hours=h12');
    expect(DateFormatter.locale('ko_KR', '24').identifier).toBe('ko_KR@hours=h23');
    expect(DateFormatter.locale('ko_KR', 'x').identifier).toBe('ko_KR');
  });

  it.each([
    ['ko_KR', '12', '1:05'], ['ja_JP', '12', '1:05'], ['en_US', '12', '1:05'], ['en_GB', '12', '1:05'],
    ['ko_KR', '24', '13:05'], ['ja_JP', '24', '13:05'],
  ])('without the day period: %s %s', (locale, setting, expected) => {
    expect(DateFormatter.timeWithoutDayPeriod(afternoon, setting, locale, SEOUL)).toBe(expected);
  });

  it('formats a minute of the day in UTC', () => {
    expect(DateFormatter.time(13 * 60 * 60_000 + 5 * 60_000, '24', 'ja_JP', 'UTC')).toBe('13:05');
    expect(DateFormatter.timeWithoutDayPeriod(midnight, '12', 'ja_JP', SEOUL)).toBe('0:00');
  });

  it('names the time patterns', () => {
    expect(DateFormatter.timePattern('12', 'ko_KR')).toBe('a h:mm');
    expect(DateFormatter.timePattern('12', 'ja_JP')).toBe('aK:mm');
    expect(DateFormatter.timePattern('24', 'ja_JP')).toBe('H:mm');
    expect(DateFormatter.timePattern('', 'en_GB')).toBe('HH:mm');
    expect(DateFormatter.timePattern('', 'en_US')).toBe(`h:mm${N}a`);
  });
});

describe('day templates', () => {
  const sunday = at('2025-09-07T13:05:00+09:00');
  const table: [DateTemplate, string, string, string, string][] = [
    ['EEE', '일', '日', 'Sun', 'Sun'],
    ['EEEE', '일요일', '日曜日', 'Sunday', 'Sunday'],
    ['EEEEd', '7일 일요일', '7日日曜日', 'Sunday 7', 'Sunday 7'],
    ['yMMMM', '2025년 9월', '2025年9月', 'September 2025', 'September 2025'],
    ['yMMMMd', '2025년 9월 7일', '2025年9月7日', 'September 7, 2025', '7 September 2025'],
    ['MMMMdEEEE', '9월 7일 일요일', '9月7日 日曜日', 'Sunday, September 7', 'Sunday 7 September'],
    ['MMMMd', '9월 7일', '9月7日', 'September 7', '7 September'],
    ['yMMMMdEEEE', '2025년 9월 7일 일요일', '2025年9月7日 日曜日', 'Sunday, September 7, 2025', 'Sunday 7 September 2025'],
    ['MMMd', '9월 7일', '9月7日', 'Sep 7', '7 Sept'],
    ['HHmm', '13:05', '13:05', '13:05', '13:05'],
    ['hmma', '오후 1:05', '午後1:05', `1:05${N}PM`, `1:05${N}pm`],
    ['jmm', '오후 1:05', '13:05', `1:05${N}PM`, '13:05'],
  ];
  it.each(table)('%s', (template, ko, ja, us, gb) => {
    expect(DateFormatter.day(sunday, template, 'ko_KR', SEOUL)).toBe(ko);
    expect(DateFormatter.day(sunday, template, 'ja_JP', SEOUL)).toBe(ja);
    expect(DateFormatter.day(sunday, template, 'en_US', SEOUL)).toBe(us);
    expect(DateFormatter.day(sunday, template, 'en_GB', SEOUL)).toBe(gb);
  });

  it('uses the day of the zone', () => {
    expect(DateFormatter.day(at('2025-09-06T16:00:00Z'), 'MMMMd', 'en_US', SEOUL)).toBe('September 7');
    expect(DateFormatter.day(at('2025-09-06T16:00:00Z'), 'MMMMd', 'en_US', 'UTC')).toBe('September 6');
  });

  it('writes the weekday and the day', () => {
    expect(DateFormatter.weekdayAndDay(sunday, 'ko_KR', SEOUL)).toBe('일요일 7일');
    expect(DateFormatter.weekdayAndDay(sunday, 'ja_JP', SEOUL)).toBe('7日日曜日');
    expect(DateFormatter.weekdayAndDay(sunday, 'en_US', SEOUL)).toBe('Sunday 7');
    expect(DateFormatter.weekdayAndDay(sunday, AppLocale.of('en_GB@hours=h23'), SEOUL)).toBe('Sunday 7');
  });

  it('gives a fresh list of short weekdays', () => {
    const list = DateFormatter.shortWeekdays('ja_JP');
    expect(list).toEqual(['日', '月', '火', '水', '木', '金', '土']);
    list.pop();
    expect(DateFormatter.shortWeekdays('ja_JP')).toHaveLength(7);
  });

  it('rejects an unknown template', () => {
    expect(() => datePattern('yMd', 'en_US')).toThrow(new RangeError('Unknown date template: yMd'));
    expect(() => datePattern('toString', 'en_US')).toThrow('Unknown date template: toString');
  });
});

describe('formatPattern', () => {
  const t = at('2025-01-02T03:04:00Z');
  it.each([
    ["h 'o''clock'", '3 oclock'],
    ["HH''mm", "03'04"],
    ["'y' y", 'y 2025'],
    ['y-M-d K a H', '2025-1-2 3 AM 3'],
    ['EEE, MMM', 'Thu, Jan'],
    ['', ''],
  ])('%j gives %j', (pattern, expected) => {
    expect(formatPattern(pattern, t, 'en_US', 'UTC')).toBe(expected);
  });

  it.each([
    ["h 'oops", 'Unterminated literal in h \'oops'],
    ['yy', 'Unsupported pattern field yy in yy'],
    ['d dd', 'Unsupported pattern field dd in d dd'],
    ['H:m', 'Unsupported pattern field m in H:m'],
    ['EE d', 'Unsupported pattern field EE in EE d'],
    ['HHH', 'Unsupported pattern field HHH in HHH'],
    ['z', 'Unsupported pattern field z in z'],
  ])('%j fails', (pattern, message) => {
    expect(() => formatPattern(pattern, t, 'en_US', 'UTC')).toThrow(message);
  });

  it('agrees with the calendar across an offset change', () => {
    const berlin = new AppCalendar('Europe/Berlin');
    for (const iso of ['2024-03-31T00:59:59Z', '2024-03-31T01:00:00Z', '2024-10-27T00:59:00Z', '2024-10-27T01:00:00Z', '2023-06-01T12:00:00Z']) {
      const instant = at(iso);
      const expected = `${berlin.year(instant)}-${berlin.month(instant)}-${berlin.day(instant)} ${berlin.hour(instant)}:${String(berlin.minute(instant)).padStart(2, '0')}`;
      expect(formatPattern('y-M-d H:mm', instant, 'en_US', 'Europe/Berlin')).toBe(expected);
    }
    // Walking backward and forward through transitions must not reuse a stale offset.
    expect(formatPattern('H:mm', at('2024-10-27T00:30:00Z'), 'en_US', 'Europe/Berlin')).toBe('2:30');
    expect(formatPattern('H:mm', at('2024-10-27T01:30:00Z'), 'en_US', 'Europe/Berlin')).toBe('2:30');
    expect(formatPattern('H:mm', at('2024-03-31T00:30:00Z'), 'en_US', 'Europe/Berlin')).toBe('1:30');
    expect(formatPattern('H:mm', at('2024-10-27T00:30:00Z'), 'en_US', 'Europe/Berlin')).toBe('2:30');
  });
});

describe('AppLocale', () => {
  it('reads keywords, region and hour cycle', () => {
    const gb = AppLocale.of('en_GB@hours=h23;x=1');
    expect([gb.base, gb.keywords, gb.language, gb.region, gb.hourCycle]).toEqual(['en_GB', ['hours=h23', 'x=1'], 'en', 'GB', 'h23']);
    expect(gb.withHourCycle(null).identifier).toBe('en_GB@x=1');
    expect(AppLocale.of('ko_KR').withHourCycle('h12').identifier).toBe('ko_KR@hours=h12');
    expect(AppLocale.of('ko_KR@hours=h23;;').withHourCycle(null).identifier).toBe('ko_KR');
    expect(AppLocale.of(gb)).toBe(gb);
  });

  it.each([
    ['ko', 'ko', null, null, []],
    ['zh-Hant-TW', 'zh', 'TW', null, []],
    ['EN_gb', 'en', 'GB', null, []],
    ['en_US@hours=h99', 'en', 'US', null, ['hours=h99']],
    ['en_US@x=1;hours=h11;hours=h23', 'en', 'US', 'h11', ['x=1', 'hours=h11', 'hours=h23']],
    ['ja_JP@', 'ja', 'JP', null, ['']],
  ])('%s', (id, language, region, cycle, keywords) => {
    const locale = AppLocale.of(id);
    expect([locale.language, locale.region, locale.hourCycle, locale.keywords]).toEqual([language, region, cycle, keywords]);
  });

  it.each([
    ['ko_KR', 'ko', 'KO'], ['KO', 'ko', 'KO'], ['ja_JP', 'ja', 'JA'], ['en_US', 'en', 'EN_US'],
    ['en_GB@hours=h23', 'en', 'EN_GB'], ['en', 'en', 'EN_US'], ['fr_FR', 'en', 'EN_US'], ['fr_GB', 'en', 'EN_GB'],
  ])('%s is language %s, family %s', (id, language, family) => {
    expect(languageOf(id)).toBe(language);
    expect(localeFamily(id)).toBe(family);
  });

  it('has the name tables of each family', () => {
    expect(dateNamesFor('ko_KR').shortMonths[11]).toBe('12월');
    expect(dateNamesFor('ja_JP').longWeekdays[6]).toBe('土曜日');
    expect(dateNamesFor('en_US').shortMonths[8]).toBe('Sep');
    expect(dateNamesFor('en_GB').shortMonths[8]).toBe('Sept');
    expect(dateNamesFor('en_GB').longMonths[8]).toBe('September');
  });
});
