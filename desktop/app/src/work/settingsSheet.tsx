import { useId, useSyncExternalStore } from 'react';
import type { DeviceCalendars } from '../calendar/deviceCalendars';
import { CalendarSection } from '../calendar/CalendarSection';
import { CaptureShortcutSection } from '../capture/CaptureShortcutSection';
import type { CaptureShortcutSetting } from '../capture/shortcut';
import { localize } from '../i18n';
import { ChoiceRow } from '../ui/choiceRow';
import type { PlannerStore } from '../store/plannerStore';
import { DisplaySection } from '../ui/displaySection';
import { Sheet } from '../ui/sheet';
import { UpdateSection } from '../update/views';
import type { UpdaterClient } from '../update/updaterClient';
import type { FloatingTimerSetting } from './links';
import { overworkIntervals, taskEndLeadChoices, type WorkSettings } from './settings';

export const SHOW_TIMER_FAILED_LOG = 'Dovrane could not show the timer';

function Toggle({ on }: { on: boolean }) {
  return <span className={on ? 'toggle on' : 'toggle'} aria-hidden="true" />;
}

function SwitchRow({ label, on, onClick }: { label: string; on: boolean; onClick: () => void }) {
  return (
    <button type="button" className="acct-row acct-switch" role="switch" aria-checked={on} onClick={onClick}>
      <span>{label}</span>
      <Toggle on={on} />
    </button>
  );
}

/** The lead choices with the current one, ascending and without repeats. */
export function leadOptions(current: number): number[] {
  return [...new Set([...taskEndLeadChoices, current])].sort((a, b) => a - b);
}

export function WorkAlertSection({ work }: { work: WorkSettings }) {
  const value = useSyncExternalStore(work.subscribe, work.snapshot);
  const titleId = useId();
  const t = localize;
  return (
    <section className="acct-group" aria-labelledby={titleId}>
      <p className="acct-label" id={titleId}>
        {t('알림')}
      </p>
      <SwitchRow label={t('이 Mac에서 작업 알림 받기')} on={value.enabled} onClick={() => work.update({ enabled: !value.enabled })} />
      {value.enabled && (
        <>
          <ChoiceRow
            label={t('작업이 끝나기 전')}
            value={String(value.taskEndLeadMinutes)}
            options={leadOptions(value.taskEndLeadMinutes).map((m) => [String(m), m === 0 ? t('끝날 때') : t('%lld분 전', m)] as const)}
            onChange={(choice) => work.update({ taskEndLeadMinutes: Number(choice) })}
          />
          <ChoiceRow
            label={t('회의 전 알림')}
            value={value.meetingAlerts ? 'on' : 'off'}
            options={[
              ['on', t('10분·2분 전')],
              ['off', t('끄기')],
            ]}
            onChange={(choice) => work.update({ meetingAlerts: choice === 'on' })}
          />
          <ChoiceRow
            label={t('과몰입 확인 간격')}
            value={value.overworkMinutes === null ? 'off' : String(value.overworkMinutes)}
            options={[...overworkIntervals.map((m) => [String(m), t('%lld분마다', m)] as const), ['off', t('끄기')] as const]}
            onChange={(choice) => work.update({ overworkMinutes: choice === 'off' ? null : Number(choice) })}
          />
          <p className="acct-note">{t('한 가지 일을 오래 하고 있으면 이 간격마다 아직 하고 있는지 물어요.')}</p>
        </>
      )}
    </section>
  );
}

export function FloatingTimerSection({ setting }: { setting: FloatingTimerSetting }) {
  const visible = useSyncExternalStore(setting.subscribe, setting.snapshot);
  const titleId = useId();
  return (
    <section className="acct-group" aria-labelledby={titleId}>
      <p className="acct-label" id={titleId}>
        {localize('집중')}
      </p>
      <SwitchRow
        label={localize('떠 있는 타이머 보이기')}
        on={visible}
        onClick={() => {
          setting.set(!visible).catch((error: unknown) => console.error(SHOW_TIMER_FAILED_LOG, error));
        }}
      />
    </section>
  );
}

export interface SettingsSheetProps {
  calendars: DeviceCalendars;
  store?: PlannerStore;
  work?: WorkSettings;
  floatingTimer?: FloatingTimerSetting;
  captureShortcut?: CaptureShortcutSetting;
  updater?: UpdaterClient;
  onClose: () => void;
}

/** The desktop's Settings sheet, its sections in a fixed order. */
export function SettingsSheet({ calendars, store, work, floatingTimer, captureShortcut, updater, onClose }: SettingsSheetProps) {
  return (
    <Sheet title={localize('설정')} className="account-sheet mac-settings" onClose={onClose}>
      {work !== undefined && <WorkAlertSection work={work} />}
      {floatingTimer !== undefined && <FloatingTimerSection setting={floatingTimer} />}
      {captureShortcut !== undefined && <CaptureShortcutSection setting={captureShortcut} />}
      {store !== undefined && <DisplaySection store={store} />}
      <CalendarSection calendars={calendars} />
      {updater !== undefined && <UpdateSection updater={updater} />}
    </Sheet>
  );
}
