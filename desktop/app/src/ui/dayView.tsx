// One day of the active profile: the untimed bands above a 24-hour timetable.
import { memo, useId, useLayoutEffect, useMemo, useRef, type CSSProperties, type ReactNode } from 'react';
import { localeIdentifier, localize } from '../i18n';
import { DaySections } from '../model/dayRows';
import { isDoneOn } from '../model/occurrence';
import type { Task } from '../model/records';
import { findTask } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import type { DayKey, Instant } from '../time';
import { dayLayout, type CalendarEvent, type DayLayout } from './dayLayout';
import { useNow, useStoreData } from './hooks';
import { Icon } from './icon';
import { contextMenuProps, TaskMoreButton, type OpenTaskMenu } from './taskMenu';
import { AllDayEventRow, BandLabel, CarriedChip, CheckButton, SubtaskChecklist, SubtaskToggle, TimeRuler, useOpenSet } from './timeline';
import { useCompletionToggle, useGridDrag, useRevealMove, useScopedMove, useScrollAnchor, type WithoutEditor } from './timelineHooks';
import {
  bandOpenedStyle,
  canMoveOccurrence,
  DAY_HOUR_HEIGHT,
  dropTargetLabel,
  firstScrollOffset,
  incomingPreview,
  viewDay,
  visibleBands,
  type GridBlock,
  type GridMove,
  type ScheduleDrop,
} from './timelineModel';
import { formatDuration, minuteOfDay, type SystemFormatsLike, type TimeContext } from './timeHelpers';
import { solvedCount, TimetableColumn, useColumnActions, useTimeContext, type ColumnActions } from './timetableColumn';
import { WeekStrip } from './weekStrip';

export const TIME_HINT = '방향키로 15분씩 옮기고 Enter로 놓아요. Esc를 누르면 취소돼요.';
export const TIME_HINT_SHIFT = 'Shift와 위 방향키를 누르면 시간이 없어져요.';
export const BAND_HINT = '방향키로 옮기고 Enter로 놓아요. Shift와 아래 방향키를 누르면 시간표로 가요. Esc를 누르면 취소돼요.';
export const UNTIMED_LABEL = '시간 정하지 않은 일';

const HOUR = DAY_HOUR_HEIGHT;

export interface DayViewProps {
  store: PlannerStore;
  /** The shown day's key; an invalid key shows today. */
  date: DayKey;
  onOpenTask: (taskID: string) => void;
  onTaskMenu?: OpenTaskMenu;
  /** A minute on the timetable, or null for the anytime band. */
  onCreateAt: (minute: number | null) => void;
  onSelectDate: (dayKey: DayKey) => void;
  selectedTaskID?: string | null;
  incoming?: ScheduleDrop | null;
  events?: readonly CalendarEvent[];
  withoutEditor: WithoutEditor;
  banner?: ReactNode;
  formats?: SystemFormatsLike | null;
}

const NO_EVENTS: readonly CalendarEvent[] = [];

export function DayView(props: DayViewProps) {
  const { store, date, onOpenTask, onTaskMenu, onCreateAt, onSelectDate, selectedTaskID = null, incoming = null } = props;
  const { events = NO_EVENTS, withoutEditor, banner = null, formats = null } = props;
  const data = useStoreData(store);
  const now = useNow(store);
  const cal = store.clock.calendar;
  const day = viewDay(cal, date, now);
  const key = cal.dayKey(day);
  // Laid out again only when the plan, the day or the events change, not on every drag frame.
  const layout = useMemo(() => dayLayout(store, day, events, HOUR), [store, data, day, events, cal.zone]);
  const ctx = useTimeContext(store, formats);
  const locale = localeIdentifier();
  const isToday = cal.isSameDay(day, now);
  const nowOffset = isToday ? (minuteOfDay(cal, day, now) * HOUR) / 60 : 0;

  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const band = useRef<HTMLElement>(null);
  const timeHint = useId();
  const bandHint = useId();
  const rowSubs = useOpenSet();
  const toggle = useCompletionToggle(store);

  const scoped = useScopedMove(store, (move) => dropTargetLabel(cal, move, ctx, locale), scroller, withoutEditor);
  const grid = useGridDrag({
    hourHeight: HOUR,
    days: [key],
    slots: visibleBands([layout], true),
    scroller,
    band,
    canMove: (taskID, from) => canMoveOccurrence(store, taskID, from),
    onDrop: scoped.drop,
  });
  const actions = useColumnActions(store, {
    onOpenTask: (taskID) => onOpenTask(taskID),
    onToggle: toggle,
    onCreateAt: (_dayKey, minute) => onCreateAt(minute),
    onTaskMenu,
    grid,
  });
  const preview = scoped.preview(grid.moving);
  const incomingView = incomingPreview(store, incoming, [key]);
  const lifted = preview !== null ? (preview.slot === 'time' ? preview : null) : incomingView.moving;
  const onBands = preview !== null && preview.slot !== 'time';
  const bands = visibleBands([layout], onBands);
  const shownAnyway = new Set(visibleBands([layout], false));
  useScrollAnchor(scroller, bands.length);
  useRevealMove(preview, root);

  // The first scroll: when the day changes, or when it gets its first planned block.
  const firstStart = layout.planned[0]?.start ?? null;
  const hasPlanned = firstStart !== null;
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element === null) return;
    element.scrollTop = firstScrollOffset({
      firstStart,
      hourHeight: HOUR,
      nowOffset: isToday ? nowOffset : null,
      visibleHeight: element.clientHeight,
    });
    // Only a new day or its first block moves the timetable; later changes leave it where the user put it.
  }, [key, hasPlanned]);

  const ghostOf = (taskID: string) => preview !== null && preview.taskID === taskID && preview.from === key;
  const keyboardMove = grid.moving !== null && grid.moving.via === 'keyboard' ? grid.moving : null;
  const carried = grid.moving !== null && grid.moving.via === 'pointer' && onBands ? findTask(store.profile, grid.moving.taskID) : undefined;

  return (
    <div ref={root} className="dayview">
      <WeekStrip store={store} day={day} now={now} locale={locale} onSelectDate={onSelectDate} formats={formats} />
      {banner}
      <section
        ref={band}
        className={incomingView.bandDay === key ? 'untimed target' : 'untimed'}
        aria-label={localize(UNTIMED_LABEL)}
        data-list-drop="day"
        data-day={key}
        style={bandOpenedStyle([layout], onBands)}
      >
        {bands.map((slot) => (
          <BandRow
            key={slot}
            slot={slot}
            layout={layout}
            opened={!shownAnyway.has(slot)}
            target={preview !== null && preview.slot === slot && preview.to === key}
            render={(task) => (
              <BandTask
                key={task.id}
                store={store}
                task={task}
                day={day}
                dayKey={key}
                slot={slot}
                ghost={ghostOf(task.id)}
                subsOpen={rowSubs.isOpen(task.id)}
                onSubs={rowSubs.toggle}
                bandHint={bandHint}
                actions={actions}
              />
            )}
            onAdd={() => onCreateAt(null)}
          />
        ))}
      </section>
      {/* Focusable so that a day without timed tasks still scrolls by keyboard. */}
      <div ref={scroller} className="grid-wrap" tabIndex={0}>
        <div className="grid" style={{ '--hour': `${HOUR}px` } as CSSProperties}>
          <Ruler day={day} ctx={ctx} store={store} isToday={isToday} now={now} nowOffset={nowOffset} lifted={lifted} />
          <div className="cols">
            <TimetableColumn
              store={store}
              variant="day"
              day={day}
              dayKey={key}
              index={0}
              layout={layout}
              hourHeight={HOUR}
              ctx={ctx}
              actions={actions}
              timeHint={timeHint}
              selectedTaskID={selectedTaskID}
              ghostTaskID={preview !== null && preview.from === key ? preview.taskID : null}
              lifted={lifted !== null && lifted.to === key ? lifted : null}
              nowOffset={isToday ? nowOffset : null}
            />
          </div>
        </div>
      </div>
      <p id={timeHint} className="sr-only">{`${localize(TIME_HINT)} ${localize(TIME_HINT_SHIFT)}`}</p>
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

interface BandTaskProps {
  store: PlannerStore;
  task: Task;
  day: Instant;
  dayKey: DayKey;
  slot: string;
  ghost: boolean;
  subsOpen: boolean;
  onSubs: (taskID: string) => void;
  bandHint: string;
  actions: ColumnActions;
}

/** A task of an untimed band; memoised like the timetable's blocks. */
const BandTask = memo(function BandTask({ store, task, day, dayKey, slot, ghost, subsOpen, onSubs, bandHint, actions }: BandTaskProps) {
  const done = isDoneOn(task, day, store.clock.calendar);
  const block: GridBlock = { taskID: task.id, from: dayKey, slot, start: task.startMinute, minutes: task.minutes };
  const subsID = `subs-row-${task.id}`;
  const hasSubs = task.subtasks.length > 0;
  let className = 'row';
  if (done) className += ' done';
  if (ghost) className += ' ghost';
  return (
    <div>
      <div className={className} data-task={task.id} {...(done ? {} : actions.blockProps(block))} {...contextMenuProps(actions.menu, task.id, dayKey)}>
        <CheckButton task={task} done={done} onToggle={() => actions.toggle?.(task, day)} />
        <button type="button" className="row-open" onClick={() => actions.open(task.id, dayKey)} {...(done ? {} : actions.keyProps(block, bandHint))}>
          <span className="em" aria-hidden="true">
            {task.emoji}
          </span>
          <span className="t-body">{task.title}</span>
          {slot !== 'allday' && <span className="t-meta">{formatDuration(task.minutes)}</span>}
          {hasSubs && (
            <span className="t-meta st">
              <Icon name="subtasks" size="xs" />
              {`${solvedCount(task, dayKey)}/${task.subtasks.length}`}
            </span>
          )}
        </button>
        <TaskMoreButton open={actions.menu} task={task} day={dayKey} />
        {hasSubs && <SubtaskToggle id={subsID} task={task} open={subsOpen} onToggle={() => onSubs(task.id)} />}
      </div>
      {hasSubs && subsOpen && <SubtaskChecklist id={subsID} task={task} dayKey={dayKey} onToggle={(subtaskID) => actions.toggleSub(task, subtaskID, day)} />}
    </div>
  );
});

interface BandRowProps {
  slot: string;
  layout: DayLayout;
  opened: boolean;
  target: boolean;
  render: (task: Task) => ReactNode;
  onAdd: () => void;
}

function BandRow({ slot, layout, opened, target, render, onAdd }: BandRowProps) {
  const band = layout.bands.find((b) => b.slot === slot);
  const tasks = band?.tasks ?? [];
  const events = slot === 'allday' ? layout.allDayEvents : [];
  let className = 'ut-row';
  if (opened) className += ' opened';
  if (target) className += ' target';
  return (
    <div className={className} data-slot={slot}>
      <BandLabel slot={slot} />
      <div className="ut-items">
        {events.map((event) => (
          <AllDayEventRow key={event.id} event={event} />
        ))}
        {tasks.map(render)}
        {band !== undefined && tasks.length === 0 && events.length === 0 && (
          <button type="button" className="add" onClick={onAdd}>
            {DaySections.emptyTitle(slot, localize)}
          </button>
        )}
      </div>
    </div>
  );
}

interface RulerProps {
  store: PlannerStore;
  day: number;
  ctx: TimeContext;
  isToday: boolean;
  now: number;
  nowOffset: number;
  lifted: GridMove | null;
}

function Ruler({ store, day, ctx, isToday, now, nowOffset, lifted }: RulerProps) {
  return (
    <TimeRuler
      calendar={store.clock.calendar}
      marksDay={day}
      targetDay={day}
      ctx={ctx}
      hourHeight={HOUR}
      nowOffset={isToday ? nowOffset : null}
      now={now}
      lifted={lifted}
    />
  );
}
