import { useCallback, useId, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { localeIdentifier, localize, type Localize } from '../i18n';
import { SyncNoticeText } from '../sync/notices';
import type { SyncStatus } from '../sync/errors';
import type { AppCalendar, Instant } from '../time';
import { DisplaySection, type DisplayStore, Sheet } from '../ui/kit';
import {
  enableTaskNotifications,
  notificationPrompt,
  type BrowserNotificationApi,
  type TaskNotificationSetting,
} from '../work/remindersBrowser';
import type { AccountView } from './session';
import { providerLabel } from './SignInScreen';

export const SAVE_FAILED_BROWSER_TEXT = '이 브라우저에 저장하지 못했어요';

/** The words of the sync status, as the account layer gives them. */
export interface SyncStatusTexts {
  title(status: SyncStatus, now: Instant, t: Localize, locale: string, calendar: AppCalendar): string;
  updateNotice(withheldCount: number, t: Localize): string | null;
  failedNotice(failedCount: number, t: Localize): string | null;
}

/** The browser planner's notification services. */
export interface BrowserNotifications {
  setting: TaskNotificationSetting;
  api: BrowserNotificationApi;
  canFire?: () => boolean;
}

export interface AccountSheetProps {
  account: AccountView;
  now: Instant;
  calendar: AppCalendar;
  saveFailed: boolean;
  notifications?: BrowserNotifications | null;
  /** Only outside the shell: the display settings live in the desktop settings sheet there. */
  store?: DisplayStore | null;
  statusText: SyncStatusTexts;
  onSignOut: () => void;
  onClose: () => void;
}

function Group({ label, children }: { label: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="acct-group" aria-labelledby={id}>
      <p className="acct-label" id={id}>
        {label}
      </p>
      {children}
    </section>
  );
}

export function AccountSheet({ account, now, calendar, saveFailed, notifications = null, store = null, statusText, onSignOut, onClose }: AccountSheetProps) {
  const t = localize;
  const status = statusText.title(account.status, now, t, localeIdentifier(), calendar);
  const warnings = [
    statusText.updateNotice(account.withheldCount, t),
    statusText.failedNotice(account.failedCount, t),
    saveFailed ? t(SAVE_FAILED_BROWSER_TEXT) : null,
  ].filter((text): text is string => text !== null && text !== '');
  const linked = account.providers.flatMap((id) => {
    const label = providerLabel(id);
    return label === null ? [] : [{ id, label }];
  });
  return (
    <Sheet title={t('계정')} className="account-sheet" onClose={onClose}>
      <p className="acct-email">{account.email ?? t('로그인됨')}</p>
      {linked.length > 0 ? (
        <Group label={t('연결된 로그인')}>
          {linked.map(({ id, label }) => (
            <div className="acct-row" key={id}>
              <span>{label}</span>
              <span className="acct-value">{t('연결됨')}</span>
            </div>
          ))}
        </Group>
      ) : null}
      <Group label={t('동기화')}>
        <div className="acct-row">
          <span>{t('상태')}</span>
          <span className="acct-value" data-testid="sync-status" aria-live="polite">
            {status}
          </span>
        </div>
        {warnings.map((text) => (
          <p className="acct-note warn" key={text}>
            {text}
          </p>
        ))}
        {account.replacementPending ? <p className="acct-note">{SyncNoticeText.replacementPending(t)}</p> : null}
        <p className="acct-note">{SyncNoticeText.footer(t)}</p>
        <button type="button" className="acct-action" disabled={account.status.type === 'syncing'} onClick={() => account.syncNow()}>
          {t('지금 동기화')}
        </button>
      </Group>
      {notifications !== null ? <BrowserNotificationSection setting={notifications.setting} api={notifications.api} /> : null}
      {store !== null ? <DisplaySection store={store} /> : null}
      <section className="acct-group">
        <button type="button" className="acct-action" onClick={onSignOut}>
          {t('로그아웃')}
        </button>
      </section>
    </Sheet>
  );
}

export interface BrowserNotificationSectionProps {
  setting: TaskNotificationSetting;
  api: BrowserNotificationApi;
  canFire?: () => boolean;
}

function useSettingUpdates(setting: TaskNotificationSetting): number {
  const count = useRef(0);
  const subscribe = useCallback(
    (notify: () => void) =>
      setting.observe(() => {
        count.current += 1;
        notify();
      }),
    [setting],
  );
  return useSyncExternalStore(subscribe, () => count.current);
}

export function BrowserNotificationSection({ setting, api }: BrowserNotificationSectionProps) {
  useSettingUpdates(setting);
  const t = localize;
  const on = setting.enabled;
  const enable = () => {
    void enableTaskNotifications(setting, api);
  };
  const prompt = notificationPrompt(setting, api);
  return (
    <Group label={t('알림')}>
      <button
        type="button"
        className="acct-row acct-switch"
        role="switch"
        aria-checked={on}
        onClick={() => (on ? setting.setEnabled(false) : enable())}
      >
        <span>{t('이 기기에서 작업 알림 받기')}</span>
        <span className={on ? 'toggle on' : 'toggle'} aria-hidden="true" />
      </button>
      <p className="acct-note">{t('이 탭이 열려 있는 동안 시작 알림을 켠 작업을 알려 드려요.')}</p>
      {prompt === 'ask' ? (
        <button type="button" className="acct-action" onClick={enable}>
          {t('알림 허용')}
        </button>
      ) : null}
      {prompt === 'denied' ? (
        <p className="acct-note warn" role="status">
          {t('브라우저 설정에서 알림을 허용해 주세요')}
        </p>
      ) : null}
      {prompt === 'unsupported' ? (
        <p className="acct-note warn" role="status">
          {t('이 브라우저에서는 알림을 받을 수 없어요')}
        </p>
      ) : null}
    </Group>
  );
}
