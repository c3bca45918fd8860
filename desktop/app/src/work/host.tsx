import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { DeviceCalendars } from '../calendar/deviceCalendars';
import { useMeetings } from '../calendar/hooks';
import { captureHandler } from '../capture/inbox';
import { localize } from '../i18n';
import type { Meeting } from '../model/calendarEvents';
import type { PlannerStore } from '../store/plannerStore';
import type { DayKey } from '../time';
import { ConfirmDialog } from '../ui/confirmDialog';
import { useNow, useStoreData } from '../ui/hooks';
import { Sheet } from '../ui/sheet';
import type { WorkAlert } from './alerts';
import type { WorkBundle } from './links';
import { timeUpTask, WorkSession, type TimerActionName, type WorkAnswer, type WorkSessionHandle } from './session';

export const HOST_NOW_MS = 60_000;

type Unsubscribe = () => void;

/** Keeps a subscription that resolves later; one that resolves after the owner left is undone at once. */
export function deferredUnsubscribe(pending: Promise<Unsubscribe>): Unsubscribe {
  let done = false;
  let remove: Unsubscribe | null = null;
  pending.then(
    (fn) => {
      if (done) fn();
      else remove = fn;
    },
    () => {},
  );
  return () => {
    done = true;
    remove?.();
    remove = null;
  };
}

export interface WorkSessionHostProps {
  store: PlannerStore;
  calendars: DeviceCalendars;
  work: WorkBundle;
  onOpenSettings: () => void;
  onOpenTask: (taskID: string, day: DayKey) => void;
}

/** Connects the planner's work session to the desktop links while the planner is mounted. */
export function WorkSessionHost({ store, calendars, work, onOpenSettings, onOpenTask }: WorkSessionHostProps) {
  useStoreData(store);
  const now = useNow(store, HOST_NOW_MS);
  const calendar = store.clock.calendar;
  const today = calendar.startOfDay(now);
  const range = {
    start: calendar.startOfDay(calendar.addingDays(-1, today)),
    end: calendar.startOfDay(calendar.addingDays(2, today)),
  };
  const meetings = useMeetings(range, calendars);
  const latest = useRef<readonly Meeting[]>(meetings);
  latest.current = meetings;
  const timerVisible = useSyncExternalStore(work.floatingTimer.subscribe, work.floatingTimer.snapshot);
  const [question, setQuestion] = useState<WorkAlert | null>(null);
  const session = useRef<WorkSessionHandle | null>(null);
  const callbacks = useRef({ onOpenSettings, onOpenTask });
  callbacks.current = { onOpenSettings, onOpenTask };

  useEffect(() => {
    work.activity(true);
    const running = WorkSession(
      store,
      () => latest.current,
      store.clock,
      () => work.settings.value,
      {
        tray: (title, tooltip) => work.menuBar.set(title, tooltip),
        alert: (alert) => work.notifier.show(alert),
        timer: (view) => work.timer.show(view),
      },
      { canRun: work.canRun, ticker: work.ticker },
    );
    session.current = running;
    const subscriptions = [
      deferredUnsubscribe(
        work.notifier.onAction((alert, action) => {
          if (action === 'tap') {
            if (alert.kind === 'overwork' && alert.answerKey !== undefined) setQuestion(alert);
            else if (alert.task !== undefined) callbacks.current.onOpenTask(alert.task.taskID, alert.task.day);
            return;
          }
          if (alert.answerKey !== undefined) running.answer(alert.answerKey, action);
        }),
      ),
      deferredUnsubscribe(
        work.menuBar.onMenu((id) => {
          if (id === 'settings') callbacks.current.onOpenSettings();
        }),
      ),
      deferredUnsubscribe(work.timer.onAction((press) => running.act(press))),
      work.capture.setHandler(captureHandler(store, work.canRun)),
    ];
    return () => {
      running();
      if (session.current === running) session.current = null;
      for (const remove of subscriptions) remove();
      work.activity(false);
    };
  }, [store, work]);

  const up = timerVisible ? null : timeUpTask(store, now);
  if (up !== null) {
    const press = (action: TimerActionName) => () => session.current?.act({ action, taskID: up.taskID, day: up.day });
    const title = up.task.title.trim();
    return (
      <ConfirmDialog
        title={localize('시간이 다 됐어요')}
        emoji={up.task.emoji}
        description={title === '' ? localize('집중') : title}
        actions={[
          { label: localize('완료'), onClick: press('completeExpired') },
          { label: localize('5분 더'), onClick: press('extend5') },
        ]}
        cancelLabel={localize('닫기')}
        unasked
        onCancel={press('dismiss')}
      />
    );
  }
  if (question !== null && question.answerKey !== undefined) {
    const key = question.answerKey;
    const answer = (action: WorkAnswer) => () => {
      setQuestion(null);
      session.current?.answer(key, action);
    };
    return (
      <ConfirmDialog
        title={question.title}
        description={question.body}
        actions={[
          { label: localize('끝냈어요'), onClick: answer('done') },
          { label: localize('잠시 멈춤'), onClick: answer('pause') },
        ]}
        cancelLabel={localize('계속')}
        onCancel={answer('continue')}
      />
    );
  }
  return null;
}

export const quickTimerPresets: readonly number[] = Object.freeze([5, 10, 15, 30, 45, 60]);

export function QuickTimerSheet({ onStart, onClose }: { onStart: (minutes: number) => void; onClose: () => void }) {
  const [minutes, setMinutes] = useState(15);
  const [custom, setCustom] = useState(false);
  const t = localize;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return (
    <Sheet title={t('얼마나 집중할까요?')} className="quick-timer" onClose={onClose}>
      <div className="qt-time">
        <p aria-live="polite">
          <span className="qt-digits">{minutes}</span> {t('분')}
        </p>
        <button type="button" className="sheet-pill" disabled={minutes === 0} onClick={() => onStart(minutes)}>
          {t('시작하기')}
        </button>
      </div>
      <div className="qt-presets">
        {quickTimerPresets.map((preset) => (
          <button
            key={preset}
            type="button"
            aria-label={t('%lld분', preset)}
            aria-pressed={!custom && minutes === preset}
            onClick={() => {
              setCustom(false);
              setMinutes(preset);
            }}
          >
            {preset}
          </button>
        ))}
        <button type="button" aria-pressed={custom} onClick={() => setCustom(true)}>
          {t('직접 정하기')}
        </button>
      </div>
      {custom && (
        <div className="qt-custom">
          <select aria-label={t('시간')} value={hours} onChange={(event) => setMinutes(Number(event.target.value) * 60 + rest)}>
            {Array.from({ length: 24 }, (_, h) => (
              <option key={h} value={h}>
                {t('%lld시간', h)}
              </option>
            ))}
          </select>
          <select aria-label={t('분')} value={rest} onChange={(event) => setMinutes(hours * 60 + Number(event.target.value))}>
            {Array.from({ length: 12 }, (_, i) => i * 5).map((m) => (
              <option key={m} value={m}>
                {t('%lld분', m)}
              </option>
            ))}
          </select>
        </div>
      )}
    </Sheet>
  );
}
