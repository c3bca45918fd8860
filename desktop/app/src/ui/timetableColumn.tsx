// One day's column of a timetable, shared by the day and the week view: its blocks, the lifted
// preview and the now line. Columns and blocks are memoised, so a drag frame, a clock tick or
// one task's edit re-renders only the column and the blocks it changes.
import { memo, useMemo, useRef } from 'react';
import { isDoneOn } from '../model/occurrence';
import type { Task } from '../model/records';
import { findTask } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import type { DayKey, Instant } from '../time';
import type { DayLayout, PlannedTask } from './dayLayout';
import type { OpenTaskMenu } from './taskMenu';
import { EventBlock, TaskBlock } from './timeline';
import type { GridDrag } from './timelineHooks';
import { createMinuteAt, type BlockVariant, type GridBlock, type GridMove } from './timelineModel';
import { dateAtMinute, timeContext, type SystemFormatsLike, type TimeContext } from './timeHelpers';

/** What the blocks of a column do; one object for the view's whole life. */
export interface ColumnActions {
  open(taskID: string, dayKey: DayKey): void;
  /** The completion toggle; the week's blocks have none. */
  toggle: ((task: Task, day: Instant) => void) | undefined;
  toggleSub(task: Task, subtaskID: string, day: Instant): void;
  createAt(dayKey: DayKey, minute: number): void;
  menu: OpenTaskMenu | undefined;
  columnRef(dayKey: DayKey): (element: HTMLElement | null) => void;
  blockProps: GridDrag['blockProps'];
  keyProps: GridDrag['keyProps'];
}

export interface ColumnHandlers {
  onOpenTask: (taskID: string, dayKey: DayKey) => void;
  onToggle?: (task: Task, day: Instant) => void;
  onCreateAt: (dayKey: DayKey, minute: number) => void;
  onTaskMenu?: OpenTaskMenu | undefined;
  grid: GridDrag;
}

/** Stable actions that always call the latest handlers. */
export function useColumnActions(store: PlannerStore, handlers: ColumnHandlers): ColumnActions {
  const latest = useRef(handlers);
  latest.current = handlers;
  const hasToggle = handlers.onToggle !== undefined;
  const hasMenu = handlers.onTaskMenu !== undefined;
  return useMemo<ColumnActions>(
    () => ({
      open: (taskID, dayKey) => latest.current.onOpenTask(taskID, dayKey),
      toggle: hasToggle ? (task, day) => latest.current.onToggle?.(task, day) : undefined,
      toggleSub: (task, subtaskID, day) => store.toggleSub(task, subtaskID, day),
      createAt: (dayKey, minute) => latest.current.onCreateAt(dayKey, minute),
      menu: hasMenu ? (request) => latest.current.onTaskMenu?.(request) : undefined,
      columnRef: (dayKey) => latest.current.grid.columnRef(dayKey),
      blockProps: (block) => latest.current.grid.blockProps(block),
      keyProps: (block, describedBy) => latest.current.grid.keyProps(block, describedBy),
    }),
    [store, hasToggle, hasMenu],
  );
}

/** The views' time context, the same object while its locale, clock and zone stay. */
export function useTimeContext(store: PlannerStore, formats: SystemFormatsLike | null): TimeContext {
  const ctx = timeContext(store, formats);
  return useMemo(() => ctx, [ctx.locale.identifier, ctx.setting, ctx.zone]);
}

export function solvedCount(task: Task, dayKey: DayKey): number {
  return task.subtasks.filter((sub) => sub.doneDays.includes(dayKey)).length;
}

interface ColumnBlockProps {
  store: PlannerStore;
  planned: PlannedTask;
  day: Instant;
  dayKey: DayKey;
  variant: BlockVariant;
  hourHeight: number;
  ctx: TimeContext;
  selected: boolean;
  ghost: boolean;
  timeHint: string;
  actions: ColumnActions;
}

/** A new layout keeps a block still when its task and place are the same. */
function samePlanned(a: PlannedTask, b: PlannedTask): boolean {
  if (a === b) return true;
  return (
    a.task === b.task &&
    a.start === b.start &&
    a.end === b.end &&
    a.lane.lane === b.lane.lane &&
    a.lane.lanes === b.lane.lanes &&
    a.item.start === b.item.start &&
    a.item.end === b.item.end
  );
}

function sameBlockProps(a: ColumnBlockProps, b: ColumnBlockProps): boolean {
  const { planned: pa, ...ra } = a;
  const { planned: pb, ...rb } = b;
  if (!samePlanned(pa, pb)) return false;
  return (Object.keys(ra) as (keyof typeof ra)[]).every((key) => ra[key] === rb[key]);
}

const ColumnBlock = memo(function ColumnBlock({ store, planned, day, dayKey, variant, hourHeight, ctx, selected, ghost, timeHint, actions }: ColumnBlockProps) {
  const { task } = planned;
  const done = isDoneOn(task, day, store.clock.calendar);
  const block: GridBlock = { taskID: task.id, from: dayKey, slot: 'time', start: task.startMinute, minutes: task.minutes };
  const { toggle } = actions;
  return (
    <TaskBlock
      task={task}
      start={planned.start}
      end={planned.end}
      startAt={planned.item.start ?? day}
      endAt={planned.item.end}
      lane={planned.lane}
      hourHeight={hourHeight}
      clock={ctx}
      done={done}
      variant={variant}
      selected={selected}
      ghost={ghost}
      solved={solvedCount(task, dayKey)}
      onOpen={() => actions.open(task.id, dayKey)}
      onToggle={toggle === undefined ? undefined : () => toggle(task, day)}
      menu={{ open: actions.menu, day: dayKey }}
      subs={{ dayKey, onToggle: (subtaskID) => actions.toggleSub(task, subtaskID, day) }}
      blockProps={done ? undefined : actions.blockProps(block)}
      openProps={done ? undefined : actions.keyProps(block, timeHint)}
    />
  );
}, sameBlockProps);

interface LiftedBlockProps {
  store: PlannerStore;
  move: GridMove;
  day: Instant;
  ctx: TimeContext;
  variant: BlockVariant;
  hourHeight: number;
}

function LiftedBlock({ store, move, day, ctx, variant, hourHeight }: LiftedBlockProps) {
  const task = findTask(store.profile, move.taskID);
  if (task === undefined) return null;
  const cal = store.clock.calendar;
  const minutes = move.minutes ?? task.minutes;
  return (
    <TaskBlock
      task={task}
      start={move.start}
      end={Math.min(1440, move.start + minutes)}
      startAt={dateAtMinute(cal, day, move.start)}
      // The week's preview prints only its start.
      endAt={variant === 'week' ? null : dateAtMinute(cal, day, move.start + minutes)}
      lane={{ lane: 0, lanes: 1 }}
      hourHeight={hourHeight}
      clock={ctx}
      done={false}
      variant={variant}
      lifted
    />
  );
}

export interface TimetableColumnProps {
  store: PlannerStore;
  variant: BlockVariant;
  day: Instant;
  dayKey: DayKey;
  index: number;
  layout: DayLayout;
  hourHeight: number;
  ctx: TimeContext;
  actions: ColumnActions;
  timeHint: string;
  selectedTaskID: string | null;
  /** The task being moved away from this day, drawn as a ghost. */
  ghostTaskID: string | null;
  /** The lifted preview when it stands on this day. */
  lifted: GridMove | null;
  /** The now line's offset on today's column. */
  nowOffset: number | null;
}

/** One day of a timetable; a click on the bare column asks to create a task at its half hour. */
export const TimetableColumn = memo(function TimetableColumn(props: TimetableColumnProps) {
  const { store, variant, day, dayKey, index, layout, hourHeight, ctx, actions, timeHint, selectedTaskID, ghostTaskID, lifted, nowOffset } = props;
  const pressedBare = useRef(false);
  return (
    <div
      ref={actions.columnRef(dayKey)}
      className={lifted !== null ? 'col target' : 'col'}
      data-day={dayKey}
      data-index={index}
      data-list-drop="time"
      data-hour-height={hourHeight}
      onPointerDown={(event) => {
        pressedBare.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        const bare = pressedBare.current && event.target === event.currentTarget;
        pressedBare.current = false;
        if (!bare) return;
        actions.createAt(dayKey, createMinuteAt(event.clientY - event.currentTarget.getBoundingClientRect().top, hourHeight));
      }}
    >
      {layout.events.map((planned) => (
        <EventBlock key={planned.event.id} planned={planned} variant={variant} hourHeight={hourHeight} clock={ctx} />
      ))}
      {layout.planned.map((planned) => (
        <ColumnBlock
          key={planned.task.id}
          store={store}
          planned={planned}
          day={day}
          dayKey={dayKey}
          variant={variant}
          hourHeight={hourHeight}
          ctx={ctx}
          selected={selectedTaskID === planned.task.id}
          ghost={ghostTaskID === planned.task.id}
          timeHint={timeHint}
          actions={actions}
        />
      ))}
      {lifted !== null && <LiftedBlock store={store} move={lifted} day={day} ctx={ctx} variant={variant} hourHeight={hourHeight} />}
      {nowOffset !== null && <div className="nowline" style={{ top: `${nowOffset}px` }} />}
    </div>
  );
});
