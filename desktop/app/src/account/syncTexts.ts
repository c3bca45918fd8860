import type { Localize } from '../i18n';
import type { AppCalendar } from '../time/calendar';
import { localFields } from '../time/fields';
import type { SyncStatus } from '../sync/errors';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function regionOf(locale: string): string | null {
  const parts = locale.split('@')[0]!.split(/[-_]/);
  for (const part of parts.slice(1)) if (/^[A-Za-z]{2}$/.test(part)) return part.toUpperCase();
  return null;
}

/** A short month-and-day text of `at` in the zone. */
export function shortDateText(at: number, locale: string, zone: string): string {
  const { month, day } = localFields(at, zone);
  const lower = locale.toLowerCase();
  if (lower.startsWith('ko')) return `${month}월 ${day}일`;
  if (lower.startsWith('ja')) return `${month}月${day}日`;
  if (regionOf(locale) === 'GB') return `${day} ${month === 9 ? 'Sept' : MONTHS[month - 1]!}`;
  return `${MONTHS[month - 1]!} ${day}`;
}

export function syncedAgoText(at: number, now: number, t: Localize, locale: string, calendar: AppCalendar): string {
  const age = (now - at) / 1000;
  if (age < 60) return t('방금 동기화됨');
  if (age < 3_600) return t('%lld분 전 동기화됨', Math.trunc(age / 60));
  if (age < 86_400) return t('%lld시간 전 동기화됨', Math.trunc(age / 3_600));
  return t('%@ 동기화됨', shortDateText(at, locale, calendar.zone));
}

/** A text that opens a sentence, set inside one ("Last synced 2 min ago"); caseless scripts stay. */
function midSentence(text: string, locale: string): string {
  return text.charAt(0).toLocaleLowerCase(locale.replace('_', '-').split('@')[0]) + text.slice(1);
}

export const SyncStatusText = {
  title(status: SyncStatus, now: number, t: Localize, locale: string, calendar: AppCalendar): string {
    switch (status.type) {
      case 'off':
        return t('동기화 꺼짐');
      case 'syncing':
        return t('동기화 중…');
      case 'upToDate':
        return syncedAgoText(status.at, now, t, locale, calendar);
      case 'failed':
        return status.lastSuccess === null
          ? t('동기화하지 못했어요. 네트워크를 확인해 주세요.')
          : t('동기화하지 못했어요. 마지막 동기화: %@', midSentence(syncedAgoText(status.lastSuccess, now, t, locale, calendar), locale));
    }
  },
  updateNotice: (withheldCount: number, t: Localize): string | null => (withheldCount > 0 ? t('일부 항목은 앱을 업데이트해야 동기화돼요.') : null),
  failedNotice: (failedCount: number, t: Localize): string | null => (failedCount > 0 ? t('일부 항목을 동기화하지 못했어요.') : null),
} as const;
