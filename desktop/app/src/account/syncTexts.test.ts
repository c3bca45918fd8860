import { describe, expect, it } from 'vitest';
import { localize, setLanguage } from '../i18n';
import { AppCalendar } from '../time/calendar';
import { shortDateText, SyncStatusText, syncedAgoText } from './syncTexts';

const t = (key: string, ...values: readonly (string | number)[]): string => (values.length ? `${key}|${values.join(',')}` : key);
const calendar = new AppCalendar('UTC', 1);
const now = Date.UTC(2027, 8, 10, 12);

describe('synced-time texts', () => {
  it.each([
    [59, '방금 동기화됨'],
    [60, '%lld분 전 동기화됨|1'],
    [3_599, '%lld분 전 동기화됨|59'],
    [3_600, '%lld시간 전 동기화됨|1'],
    [86_400, '%@ 동기화됨|Sep 9'],
    [-30, '방금 동기화됨'],
  ])('%i s ago reads %s', (age, text) => {
    expect(syncedAgoText(now - age * 1000, now, t, 'en_US', calendar)).toBe(text);
  });

  it.each([
    ['ko_KR', '9월 5일'],
    ['ja_JP', '9月5日'],
    ['en_GB', '5 Sept'],
    ['en-GB@calendar=gregorian', '5 Sept'],
    ['en_US', 'Sep 5'],
    ['fr', 'Sep 5'],
  ])('%s writes the fifth of September as %s', (locale, text) => {
    expect(shortDateText(Date.UTC(2027, 8, 5, 10), locale, 'UTC')).toBe(text);
  });

  it('uses the calendar zone for the date', () => {
    expect(shortDateText(Date.UTC(2027, 8, 5, 20), 'en_US', 'Asia/Seoul')).toBe('Sep 6');
  });

  it('titles each status', () => {
    expect(SyncStatusText.title({ type: 'off' }, now, t, 'en', calendar)).toBe('동기화 꺼짐');
    expect(SyncStatusText.title({ type: 'syncing' }, now, t, 'en', calendar)).toBe('동기화 중…');
    expect(SyncStatusText.title({ type: 'failed', lastSuccess: null }, now, t, 'en', calendar)).toBe('동기화하지 못했어요. 네트워크를 확인해 주세요.');
    expect(SyncStatusText.title({ type: 'failed', lastSuccess: now - 120_000 }, now, t, 'en', calendar)).toBe(
      '동기화하지 못했어요. 마지막 동기화: %@|%lld분 전 동기화됨|2',
    );
    expect(SyncStatusText.updateNotice(0, t)).toBeNull();
    expect(SyncStatusText.updateNotice(2, t)).toBe('일부 항목은 앱을 업데이트해야 동기화돼요.');
    expect(SyncStatusText.failedNotice(1, t)).toBe('일부 항목을 동기화하지 못했어요.');
  });

  it.each([
    ['en', 'en_US', "Couldn't sync. Last synced 2 min ago"] as const,
    ['ko', 'ko_KR', '동기화하지 못했어요. 마지막 동기화: 2분 전 동기화됨'] as const,
  ])('a failed sync names the last one as one phrase in %s', (language, locale, text) => {
    setLanguage(language);
    try {
      expect(SyncStatusText.title({ type: 'failed', lastSuccess: now - 120_000 }, now, localize, locale, calendar)).toBe(text);
    } finally {
      setLanguage('ko');
    }
  });
});
