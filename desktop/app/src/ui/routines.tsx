// Adding a built-in work routine as a repeating timed task with its steps.
import { useId, useState } from 'react';
import { localeIdentifier, localize } from '../i18n';
import { activeProfileOf } from '../model/activity';
import { RoutineTemplates, type RoutineTemplate } from '../model/routines';
import type { PlannerStore } from '../store';
import { ConfirmDialog } from './confirmDialog';
import { useStoreData } from './hooks';
import { Sheet } from './sheet';

/** Monday first, Sunday last (weekday 1 is Sunday). */
export const routineDayOrder: readonly number[] = [2, 3, 4, 5, 6, 7, 1];

const two = (n: number) => String(n).padStart(2, '0');

export function formatHourMinute(minutes: number): string {
  return `${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`;
}

/** Minutes of "HH:MM" (hours below 24, minutes below 60), else null. */
export function parseHourMinute(text: string): number | null {
  const match = /^(\d\d):(\d\d)$/.exec(text);
  if (match === null) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours >= 24 || minutes >= 60) return null;
  return hours * 60 + minutes;
}

// Sunday 29 November 2026, in UTC.
const A_SUNDAY = Date.UTC(2026, 10, 29);

/** The short and long names of a weekday (1 = Sunday) in the locale. */
export function weekdayNames(weekday: number, locale: string): { short: string; long: string } {
  const day = new Date(A_SUNDAY + (weekday - 1) * 86_400_000);
  const tag = locale.replace(/_/g, '-');
  return {
    short: day.toLocaleDateString(tag, { weekday: 'short', timeZone: 'UTC' }),
    long: day.toLocaleDateString(tag, { weekday: 'long', timeZone: 'UTC' }),
  };
}

export interface RoutinesSheetProps {
  store: PlannerStore;
  onClose: (taskID: string | null) => void;
}

export function RoutinesSheet({ store, onClose }: RoutinesSheetProps) {
  useStoreData(store);
  const templates = RoutineTemplates.templates(localize);
  const [chosen, setChosen] = useState<RoutineTemplate>(templates[0]!);
  const [time, setTime] = useState(() => formatHourMinute(templates[0]!.startMinute));
  const [days, setDays] = useState<ReadonlySet<number>>(() => new Set(RoutineTemplates.workdayNumbers));
  const [failed, setFailed] = useState(false);
  const [asking, setAsking] = useState(false);
  const name = useId();
  const daysLabel = useId();
  const locale = localeIdentifier();
  const profile = activeProfileOf(store.data);
  const template = templates.find((t) => t.id === chosen.id) ?? templates[0]!;
  const minutes = parseHourMinute(time);
  const canAdd = minutes !== null && days.size > 0;

  const add = () => {
    setAsking(false);
    const task = minutes === null ? null : RoutineTemplates.apply(store, template, minutes, routineDayOrder.filter((d) => days.has(d)));
    if (task === null) {
      setFailed(true);
      return;
    }
    onClose(task.id);
  };

  const onAdd = () => {
    if (!canAdd) return;
    if (profile !== null && RoutineTemplates.existing(profile, template).length > 0) setAsking(true);
    else add();
  };

  const toggleDay = (day: number) =>
    setDays((was) => {
      const next = new Set(was);
      if (next.has(day)) next.delete(day);
      else next.add(day);
      return next;
    });

  return (
    <>
      <Sheet className="account-sheet routine-sheet" title={localize('업무 루틴')} onClose={() => onClose(null)}>
        <section className="acct-group" role="radiogroup" aria-label={localize('업무 루틴')}>
          {templates.map((t) => {
            const exists = profile !== null && RoutineTemplates.existing(profile, t).length > 0;
            return (
              <label key={t.id} className="acct-row routine-choice">
                <span className="em" aria-hidden="true">
                  {t.emoji}
                </span>
                <span className="routine-copy">
                  <span className="nm">{t.title}</span>
                  {exists && <span className="badge">{localize('이미 있어요')}</span>}
                  <span className="t-meta">{t.steps.map((step) => step.title).join(' · ')}</span>
                </span>
                <input
                  type="radio"
                  name={name}
                  checked={t.id === template.id}
                  onChange={() => {
                    setChosen(t);
                    setTime(formatHourMinute(t.startMinute));
                  }}
                />
              </label>
            );
          })}
        </section>
        <section className="acct-group">
          <label className="acct-row">
            <span>{localize('시작 시간')}</span>
            <input type="time" value={time} onChange={(event) => setTime(event.currentTarget.value)} />
          </label>
          <p className="acct-label" id={daysLabel}>
            {localize('요일')}
          </p>
          <div className="routine-days" role="group" aria-labelledby={daysLabel}>
            {routineDayOrder.map((day) => {
              const names = weekdayNames(day, locale);
              return (
                <button key={day} type="button" aria-pressed={days.has(day)} onClick={() => toggleDay(day)}>
                  <span aria-hidden="true">{names.short}</span>
                  <span className="sr-only">{names.long}</span>
                </button>
              );
            })}
          </div>
          {days.size === 0 && (
            <p className="acct-note" role="status">
              {localize('요일을 하나 이상 골라 주세요')}
            </p>
          )}
        </section>
        <p className="acct-note">{localize('평범한 반복 작업으로 추가돼서 휴대폰에서도 보고 바꿀 수 있어요.')}</p>
        {failed && (
          <p className="acct-note warn" role="alert">
            {localize('추가하지 못했어요')}
          </p>
        )}
        <div className="rv-acts">
          <button type="button" className="sheet-pill" disabled={!canAdd} onClick={onAdd}>
            {localize('추가')}
          </button>
        </div>
      </Sheet>
      {asking && (
        <ConfirmDialog
          title={localize('이미 있는 루틴이에요')}
          description={localize('같은 루틴을 하나 더 추가할까요?')}
          actions={[{ label: localize('추가'), onClick: add }]}
          onCancel={() => setAsking(false)}
        />
      )}
    </>
  );
}
