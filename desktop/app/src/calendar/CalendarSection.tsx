import { useEffect, useId, useReducer, useState } from 'react';
import { localize } from '../i18n';
import type { CalendarPermission, DeviceCalendars } from './deviceCalendars';
import type { CalendarInfo } from './events';

export interface CalendarSectionProps {
  calendars: DeviceCalendars;
}

function Toggle({ on }: { on: boolean }) {
  return <span className={on ? 'toggle on' : 'toggle'} aria-hidden="true" />;
}

/** The calendar section of the desktop settings: access, then the switches. */
export function CalendarSection({ calendars }: CalendarSectionProps) {
  const [permission, setPermission] = useState<CalendarPermission | null>(null);
  const [list, setList] = useState<CalendarInfo[]>([]);
  const [busy, setBusy] = useState(false);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const titleId = useId();
  const groupId = useId();

  useEffect(() => {
    let active = true;
    let latest = 0;
    let stopListening: (() => void) | null = null;
    const load = async () => {
      const request = ++latest;
      const word = await calendars.permission();
      const found = word === 'granted' ? await calendars.calendars() : [];
      if (!active || request !== latest) return;
      setPermission(word);
      setList(found);
    };
    void load();
    const unsubscribe = calendars.subscribe(() => {
      rerender();
      void load();
    });
    calendars.onMacChange(() => void load()).then(
      (stop) => {
        if (active) stopListening = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      active = false;
      unsubscribe();
      stopListening?.();
    };
  }, [calendars]);

  const requestAccess = () => {
    setBusy(true);
    calendars.requestAccess().finally(() => setBusy(false));
  };

  return (
    <section className="acct-group" aria-labelledby={titleId}>
      <p className="acct-label" id={titleId}>
        {localize('캘린더')}
      </p>
      <p className="acct-note">
        {localize('플래너에 보여 드리고 회의 전에 알려 드리려고 캘린더 일정을 읽어요. 이 Mac 안에서만 읽어요.')}
      </p>
      {permission === 'notDetermined' && (
        <button type="button" className="acct-action" disabled={busy} aria-busy={busy || undefined} onClick={requestAccess}>
          {localize('캘린더 접근 허용')}
        </button>
      )}
      {permission === 'denied' && (
        <p className="acct-note warn" role="status">
          {localize('시스템 설정에서 캘린더 접근을 허용해 주세요')}
        </p>
      )}
      {permission === 'restricted' && (
        <p className="acct-note warn" role="status">
          {localize('캘린더를 읽을 수 없어요. 이 Mac의 관리 설정이 캘린더 접근을 막고 있어요.')}
        </p>
      )}
      {permission === 'granted' && (
        <>
          <button
            type="button"
            className="acct-row acct-switch"
            role="switch"
            aria-checked={calendars.eventsShown}
            onClick={() => calendars.setEventsShown(!calendars.eventsShown)}
          >
            <span>{localize('캘린더 일정 보기')}</span>
            <Toggle on={calendars.eventsShown} />
          </button>
          <div role="group" aria-labelledby={groupId}>
            <p className="acct-label" id={groupId}>
              {localize('보여 줄 캘린더')}
            </p>
            {list.length === 0 ? (
              <p className="acct-note">{localize('이 Mac에 캘린더가 없어요')}</p>
            ) : (
              list.map((calendar) => {
                const on = calendars.isShown(calendar.id);
                return (
                  <button
                    key={calendar.id}
                    type="button"
                    className="acct-row acct-switch cal-row"
                    role="switch"
                    aria-checked={on}
                    onClick={() => calendars.setShown(calendar.id, !on, list)}
                  >
                    <span className="cal-label">
                      <span className="cal-dot" style={{ background: calendar.colorHex }} aria-hidden="true" />
                      <span className="cal-name">
                        <span className="cal-title">{calendar.title}</span>
                        {calendar.source !== '' && <span className="cal-source">{calendar.source}</span>}
                      </span>
                    </span>
                    <Toggle on={on} />
                  </button>
                );
              })
            )}
          </div>
        </>
      )}
    </section>
  );
}
