// Seven days side by side: day buttons, the untimed bands as chips, and a 24-hour timetable.
import { useId, useLayoutEffect, useMemo, useRef, type CSSProperties } from 'react';
import { localeIdentifier, localize } from '../i18n';
import { DayTimeline } from '../model/dayRows';
import { isDoneOn } from '../model/occurrence';
import type { Task } from '../model/records';
import { findTask } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import { DateFormatter, type DayKey, type Instant } from '../time';
import { BAND_HINT, UNTIMED_LABEL } from './dayView';
import { dayLayout, type CalendarEvent, type DayLayout } from './dayLayout';
import { useNow, useStoreData } from './hooks';
import { contextMenuProps, TaskMoreButton, type OpenTaskMenu } from './taskMenu';
import { AllDayEventRow, BandLabel, CarriedChip, SubtaskChecklist, SubtaskToggle, TimeRuler, useOpenSet } from './timeline';
import { useGridDrag, useRevealMove, useScopedMove, useScrollAnchor, type WithoutEditor } from './timelineHooks';
import {
  bandOpenedStyle,
  canMoveOccurrence,
  dropTargetLabel,
  firstScrollOffset,
  incomingPreview,
  viewDay,
  visibleBands,
  WEEK_HOUR_HEIGHT,
  type GridBlock,
  type GridMove,
  type ScheduleDrop,
} from './timelineModel';
import { minuteOfDay, weekRangeLabel, type SystemFormatsLike, type TimeContext } from './timeHelpers';
import { TimetableColumn, useColumnActions, useTimeContext } from './timetableColumn';

export const WEEK_TIME_HINT = '방향키로 15분, 하루씩 옮기고 Enter로 놓아요. Esc를 누르면 취소돼요.';
export const WEEK_TIME_HINT_SHIFT = 'Shift와 위 방향키를 누르면 시간이 없어져요.';

const HOUR = WEEK_HOUR_HEIGHT;
const NO_EVENTS: readonly CalendarEvent[] = [];

export interface WeekViewProps {
  store: PlannerStore;
  /** Day key of the week's first day. */
  weekStart: DayKey;
  onOpenTask: (taskID: string, dayKey: DayKey) => void;
  onTaskMenu?: OpenTaskMenu;
  onCreateAt: (dayKey: DayKey, minute: number) => void;
  onSelectDate: (dayKey: DayKey) => void;
  selectedTaskID?: string | null;
  incoming?: ScheduleDrop | null;
  events?: readonly CalendarEvent[];
  withoutEditor: WithoutEditor;
  formats?: SystemFormatsLike | null;
}

interface WeekDay {
  day: Instant;
  key: DayKey;
  layout: DayLayout;
}

/** The earliest first planned block of the week, or null. */
function earliestStart(days: readonly WeekDay[]): number | null {
  let first: number | null = null;
  for (const { layout } of days) {
    const start = layout.planned[0]?.start;
    if (start !== undefined && (first === null || start < first)) first = start;
  }
  return first;
}

export function WeekView(props: WeekViewProps) {
  const { store, weekStart, onOpenTask, onTaskMenu, onCreateAt, onSelectDate, selectedTaskID = null, incoming = null } = props;
  const { events = NO_EVENTS, withoutEditor, formats = null } = props;
  const data = useStoreData(store);
  const now = useNow(store);
  const cal = store.clock.calendar;
  const first = viewDay(cal, weekStart, now);
  // Laid out again only when the plan, the week or the events change, not on every drag frame.
  const days: WeekDay[] = useMemo(
    () =>
      Array.from({ length: 7 }, (_, i) => {
        const day = cal.startOfDay(cal.addingDays(i, first));
        return { day, key: cal.dayKey(day), layout: dayLayout(store, day, events, HOUR) };
      }),
    [store, data, first, events, cal.zone],
  );
  const keys = days.map((d) => d.key);
  const layouts = days.map((d) => d.layout);
  const ctx = useTimeContext(store, formats);
  const locale = localeIdentifier();
  const todayIndex = days.findIndex((d) => cal.isSameDay(d.day, now));
  const today = todayIndex < 0 ? null : days[todayIndex]!;
  const nowOffset = today === null ? 0 : (minuteOfDay(cal, today.day, now) * HOUR) / 60;

  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const band = useRef<HTMLElement>(null);
  const timeHint = useId();
  const bandHint = useId();
  const chipSubs = useOpenSet();

  const scoped = useScopedMove(store, (move) => dropTargetLabel(cal, move, ctx, locale), scroller, withoutEditor);
  const grid = useGridDrag({
    hourHeight: HOUR,
    days: keys,
    slots: visibleBands(layouts, true),
    scroller,
    band,
    canMove: (taskID, from) => canMoveOccurrence(store, taskID, from),
    onDrop: scoped.drop,
  });
  const actions = useColumnActions(store, { onOpenTask, onCreateAt, onTaskMenu, grid });
  const preview = scoped.preview(grid.moving);
  const incomingView = incomingPreview(store, incoming, keys);
  const lifted = preview !== null ? (preview.slot === 'time' ? preview : null) : incomingView.moving;
  const onBands = preview !== null && preview.slot !== 'time';
  const bands = visibleBands(layouts, onBands);
  const shownAnyway = new Set(visibleBands(layouts, false));
  useScrollAnchor(scroller, bands.length);
  useRevealMove(preview, root);

  const firstStart = earliestStart(days);
  const hasPlanned = firstStart !== null;
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element === null) return;
    element.scrollTop = firstScrollOffset({
      firstStart,
      hourHeight: HOUR,
      nowOffset: today === null ? null : nowOffset,
      visibleHeight: element.clientHeight,
    });
    // A new week or its first block moves the timetable; later changes leave it where the user put it.
  }, [weekStart, hasPlanned]);

  // A repeating task shows on several days: only the day it leaves is a ghost.
  const ghostOf = (taskID: string, key: DayKey) => preview !== null && preview.taskID === taskID && preview.from === key;
  const keyboardMove = grid.moving !== null && grid.moving.via === 'keyboard' ? grid.moving : null;
  const carried = grid.moving !== null && grid.moving.via === 'pointer' && onBands ? findTask(store.profile, grid.moving.taskID) : undefined;

  const renderChip = (task: Task, { day, key }: WeekDay, slot: string) => {
    const done = isDoneOn(task, day, cal);
    const block: GridBlock = { taskID: task.id, from: key, slot, start: task.startMinute, minutes: task.minutes };
    const open = `${task.id}-${key}`;
    const subsID = `subs-chip-${open}`;
    const hasSubs = task.subtasks.length > 0;
    let className = 'chip-row';
    if (done) className += ' done';
    if (ghostOf(task.id, key)) className += ' ghost';
    return (
      <div key={task.id}>
        <div className={className} data-task={task.id} {...(done ? {} : grid.blockProps(block))} {...contextMenuProps(onTaskMenu, task.id, key)}>
          <button type="button" className="row-open" onClick={() => onOpenTask(task.id, key)} {...(done ? {} : grid.keyProps(block, bandHint))}>
            <span className="em" aria-hidden="true">
              {task.emoji}
            </span>
            <span className="nm">{task.title}</span>
          </button>
          <TaskMoreButton open={onTaskMenu} task={task} day={key} />
          {hasSubs && <SubtaskToggle id={subsID} task={task} open={chipSubs.isOpen(open)} onToggle={() => chipSubs.toggle(open)} />}
        </div>
        {hasSubs && chipSubs.isOpen(open) && (
          <SubtaskChecklist id={subsID} task={task} dayKey={key} onToggle={(subtaskID) => store.toggleSub(task, subtaskID, day)} />
        )}
      </div>
    );
  };

  return (
    <div ref={root} className="weekview">
      <nav className="wk-head" aria-label={weekRangeLabel(cal, first, locale)}>
        <span aria-hidden="true" />
        {days.map(({ day, key }, index) => (
          <button
            key={key}
            type="button"
            className={index === todayIndex ? 'day now' : 'day'}
            aria-current={index === todayIndex ? 'date' : undefined}
            onClick={() => onSelectDate(key)}
          >
            <span className="wd" aria-hidden="true">
              {DayTimeline.weekdaySymbol(day, locale, cal.zone)}
            </span>
            <span className="dn" aria-hidden="true">
              {cal.day(day)}
            </span>
            <span className="sr-only">{DateFormatter.day(day, 'MMMMdEEEE', locale, cal.zone)}</span>
          </button>
        ))}
      </nav>
      <section ref={band} className="wk-band" aria-label={localize(UNTIMED_LABEL)} style={bandOpenedStyle(layouts, onBands)}>
        {bands.map((slot) => (
          <div key={slot} className={shownAnyway.has(slot) ? 'ut-row' : 'ut-row opened'} data-slot={slot}>
            <BandLabel slot={slot} />
            {days.map((weekDay) => {
              const { key, layout } = weekDay;
              const target = incomingView.bandDay === key || (preview !== null && preview.slot === slot && preview.to === key);
              const tasks = layout.bands.find((b) => b.slot === slot)?.tasks ?? [];
              return (
                <div key={key} className={target ? 'wk-cell target' : 'wk-cell'} data-day={key} data-slot={slot} data-list-drop="day">
                  {slot === 'allday' && layout.allDayEvents.map((event) => <AllDayEventRow key={event.id} event={event} />)}
                  {tasks.map((task) => renderChip(task, weekDay, slot))}
                </div>
              );
            })}
          </div>
        ))}
      </section>
      {/* Focusable so that an empty week still scrolls by keyboard. */}
      <div ref={scroller} className="grid-wrap wk" tabIndex={0}>
        <div className="grid" style={{ '--hour': `${HOUR}px` } as CSSProperties}>
          <Ruler store={store} first={first} lifted={lifted} ctx={ctx} today={today} now={now} nowOffset={nowOffset} days={days} />
          <div className="cols wk-cols">
            {days.map(({ day, key, layout }, index) => (
              <TimetableColumn
                key={key}
                store={store}
                variant="week"
                day={day}
                dayKey={key}
                index={index}
                layout={layout}
                hourHeight={HOUR}
                ctx={ctx}
                actions={actions}
                timeHint={timeHint}
                selectedTaskID={selectedTaskID}
                ghostTaskID={preview !== null && preview.from === key ? preview.taskID : null}
                lifted={lifted !== null && lifted.to === key ? lifted : null}
                nowOffset={index === todayIndex ? nowOffset : null}
              />
            ))}
          </div>
        </div>
      </div>
      <p id={timeHint} className="sr-only">{`${localize(WEEK_TIME_HINT)} ${localize(WEEK_TIME_HINT_SHIFT)}`}</p>
      <p id={bandHint} className="sr-only">
        {localize(BAND_HINT)}
      </p>
      <p className="sr-only" role="status">
        {keyboardMove === null ? '' : dropTargetLabel(cal, keyboardMove, ctx, locale)}
      </p>
      {carried !== undefined && <CarriedChip task={carried} at={grid.carriedRef} />}
      {scoped.dialog}
    </div>
  );
}

interface RulerProps {
  store: PlannerStore;
  first: Instant;
  days: readonly WeekDay[];
  lifted: GridMove | null;
  ctx: TimeContext;
  today: WeekDay | null;
  now: Instant;
  nowOffset: number;
}

function Ruler({ store, first, days, lifted, ctx, today, now, nowOffset }: RulerProps) {
  // Target labels read as times on the lifted block's own day.
  const targetDay = lifted === null ? first : (days.find((d) => d.key === lifted.to)?.day ?? first);
  return (
    <TimeRuler
      calendar={store.clock.calendar}
      marksDay={first}
      targetDay={targetDay}
      ctx={ctx}
      hourHeight={HOUR}
      nowOffset={today !== null ? nowOffset : null}
      now={now}
      lifted={lifted}
    />
  );
}
