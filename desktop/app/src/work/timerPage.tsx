import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { desktopBridge, type DesktopBridge } from '../bridge';
import { localize } from '../i18n';
import { Icon } from '../ui/icon';
import type { FloatingTimerClient } from './links';
import { formatCountdown, formatStartsIn, type TimerActionName, type TimerView } from './session';

export const STALE_MS = 3_000;
/** The empty-valued attribute that marks where a press starts a window drag. */
export const DRAG_REGION = 'data-drag-region';
export const START_DRAG_COMMAND = 'shell:start_dragging';

const dragRegion = { [DRAG_REGION]: '' } as Record<string, string>;

type TimerLink = Pick<FloatingTimerClient, 'onState' | 'act' | 'openPlanner' | 'hide'>;

const ignore = () => {};

/** A primary press on the face (not on a button) moves the window. */
export function startDragFrom(event: MouseEvent<HTMLElement>, bridge: DesktopBridge = desktopBridge): void {
  if (event.button !== 0 || !bridge.isDesktop()) return;
  const target = event.target as Element | null;
  if (target === null || target.closest('button') !== null || target.closest(`[${DRAG_REGION}]`) === null) return;
  bridge.invoke(START_DRAG_COMMAND, {}).catch(ignore);
}

export function FloatingTimerWindow({ link, bridge }: { link: TimerLink; bridge?: DesktopBridge }) {
  const [view, setView] = useState<TimerView | null>(null);
  const [stale, setStale] = useState(false);

  useEffect(() => {
    let active = true;
    let timer = setTimeout(() => setStale(true), STALE_MS);
    let unlisten: (() => void) | null = null;
    link
      .onState((next) => {
        if (!active) return;
        setView(next);
        setStale(false);
        clearTimeout(timer);
        timer = setTimeout(() => setStale(true), STALE_MS);
      })
      .then(
        (remove) => {
          if (active) unlisten = remove;
          else remove();
        },
        ignore,
      );
    return () => {
      active = false;
      clearTimeout(timer);
      unlisten?.();
    };
  }, [link]);

  const shown: TimerView | null = stale ? { kind: 'off' } : view;
  const hide = localize('타이머 숨기기');
  return (
    <main
      className="ftimer"
      data-window="timer"
      aria-busy={shown === null ? 'true' : undefined}
      onMouseDown={(event) => startDragFrom(event, bridge)}
      {...dragRegion}
    >
      {shown !== null && <FloatingTimerView view={shown} link={link} />}
      <button type="button" className="ft-hide" aria-label={hide} title={hide} onClick={() => void link.hide().catch(ignore)}>
        <Icon name="close" size="xs" />
      </button>
    </main>
  );
}

export function TimerTitle({ emoji, icon, title, children }: { emoji: string; icon?: string; title: string; children?: ReactNode }) {
  return (
    <>
      <p className="ft-title" {...dragRegion}>
        {emoji !== '' ? (
          <span className="ft-emoji" aria-hidden="true" {...dragRegion}>
            {emoji}
          </span>
        ) : icon !== undefined ? (
          <Icon name={icon} size="s" />
        ) : null}
        <span className="ft-name" {...dragRegion}>
          {title}
        </span>
      </p>
      <div className="ft-row" {...dragRegion}>
        {children}
      </div>
    </>
  );
}

export function TimerDigits({ seconds, faint = false }: { seconds: number; faint?: boolean }) {
  return (
    <span className={faint ? 'ft-digits faint' : 'ft-digits'} role="timer" {...dragRegion}>
      {formatCountdown(seconds)}
    </span>
  );
}

export function TimerIconButton({ icon, label, onClick }: { icon: string; label: string; onClick: () => void }) {
  return (
    <button type="button" className="ft-btn icon" aria-label={label} title={label} onClick={onClick}>
      <Icon name={icon} size="s" />
    </button>
  );
}

export function TimerTextButton({
  label,
  name,
  solid = false,
  onClick,
}: {
  label: string;
  name: string;
  solid?: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" className={solid ? 'ft-btn text solid' : 'ft-btn text'} aria-label={name} title={name} onClick={onClick}>
      {label}
    </button>
  );
}

function Note({ children }: { children: ReactNode }) {
  return (
    <p className="ft-note" {...dragRegion}>
      {children}
    </p>
  );
}

export function FloatingTimerView({ view, link }: { view: TimerView; link: TimerLink }) {
  const press = (action: TimerActionName) => () => {
    if (!('taskID' in view)) return;
    // The planner refuses a press that no longer fits; the next state shows the truth.
    link.act({ action, taskID: view.taskID, day: view.day }).catch(ignore);
  };
  const t = localize;
  switch (view.kind) {
    case 'focus':
      return (
        <TimerTitle emoji={view.emoji} title={view.title}>
          <TimerDigits seconds={view.seconds} faint={view.paused} />
          <div className="ft-actions">
            {view.paused ? (
              <TimerIconButton icon="play" label={t('focus.resume')} onClick={press('pauseResume')} />
            ) : (
              <TimerIconButton icon="pause" label={t('focus.pause')} onClick={press('pauseResume')} />
            )}
            {view.addMinute && <TimerTextButton label={t('+1분')} name={t('1분 추가')} onClick={press('addMinute')} />}
            <TimerIconButton icon="check" label={t('완료하기')} onClick={press('finish')} />
          </div>
        </TimerTitle>
      );
    case 'timeUp':
      return (
        <TimerTitle emoji={view.emoji} title={view.title}>
          <Note>{t('집중 시간이 끝났어요')}</Note>
          <div className="ft-actions">
            <TimerTextButton label={t('완료')} name={t('완료')} solid onClick={press('completeExpired')} />
            <TimerTextButton label={t('5분 더')} name={t('5분 더')} onClick={press('extend5')} />
            <TimerIconButton icon="close" label={t('닫기')} onClick={press('dismiss')} />
          </div>
        </TimerTitle>
      );
    case 'task':
      return (
        <TimerTitle emoji={view.emoji} title={view.title}>
          <TimerDigits seconds={view.seconds} faint />
          <div className="ft-actions">
            <TimerIconButton icon="play" label={t('집중 시작')} onClick={press('start')} />
            <TimerIconButton icon="check" label={t('완료하기')} onClick={press('complete')} />
          </div>
        </TimerTitle>
      );
    case 'meeting':
      return (
        <TimerTitle emoji="" icon="calendar" title={view.title}>
          <TimerDigits seconds={view.seconds} />
        </TimerTitle>
      );
    case 'next':
      return (
        <TimerTitle emoji={view.emoji} icon="calendar" title={view.title}>
          <Note>{formatStartsIn(view.seconds * 1000)}</Note>
        </TimerTitle>
      );
    case 'none':
      return (
        <p className="ft-empty" {...dragRegion}>
          {t('지금 할 일이 없어요')}
        </p>
      );
    case 'off':
      return (
        <div className="ft-off" {...dragRegion}>
          <span className="ft-brand" {...dragRegion}>
            Dovrane
          </span>
          <TimerTextButton label={t('계획 열기')} name={t('계획 열기')} onClick={() => void link.openPlanner().catch(ignore)} />
        </div>
      );
  }
}
