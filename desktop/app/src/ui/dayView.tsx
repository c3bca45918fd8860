// One day of the active profile: the untimed bands above a 24-hour timetable.
import { useId, useLayoutEffect, useMemo, useRef, type CSSProperties, type ReactNode } from 'react';
import { localeIdentifier, localize } from '../i18n';
import { DaySections } from '../model/dayRows';
import { isDoneOn } from '../model/occurrence';
import type { Task } from '../model/records';
import { findTask } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import type { DayKey } from '../time';
import { bandLabel, dayLayout, type CalendarEvent, type DayLayout } from './dayLayout';
import { useNow, useStoreData } from './hooks';
import { Icon } from './icon';
import { contextMenuProps, TaskMoreButton, type OpenTaskMenu } from './taskMenu';
import { AllDayEventRow, CarriedChip, CheckButton, EventBlock, SubtaskChecklist, SubtaskToggle, TaskBlock, TimeRuler, useOpenSet } from './timeline';
import { useCompletionToggle, useGridDrag, useRevealMove, useScopedMove, useScrollAnchor, type WithoutEditor } from './timelineHooks';
import {
  bandOpenedStyle,
  canMoveOccurrence,
  createMinuteAt,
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
import { dateAtMinute, formatDuration, minuteOfDay, timeContext, type SystemFormatsLike, type TimeContext } from './timeHelpers';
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

function solvedCount(task: Task, dayKey: DayKey): number {
  return task.subtasks.filter((sub) => sub.doneDays.includes(dayKey)).length;
}

export function DayView(props: DayViewProps) {
  const { store, date, onOpenTask, onTaskMenu, onCreateAt, onSelectDate, selectedTaskID = null, incoming = null } = props;
  const { events = NO_EVENTS, withoutEditor, banner = null, formats = null } = props;
  const data = useStoreData(store);
  const now = useNow(store);
  const cal = store.clock.calendar;
  const day = viewDay(cal, date, now);
  const key = cal.dayKey(day);
  // Laid out again only when the plan, the day or the events change, not on every drag frame.
  const layout = useMemo(() => dayLayout(store, day, events), [store, data, day, events, cal.zone]);
  const ctx = timeContext(store, formats);
  const locale = localeIdentifier();
  const isToday = cal.isSameDay(day, now);
  const nowOffset = isToday ? (minuteOfDay(cal, day, now) * HOUR) / 60 : 0;

  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const band = useRef<HTMLElement>(null);
  const pressedBare = useRef(false);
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
            render={(task) => {
              const done = isDoneOn(task, day, cal);
              const block: GridBlock = { taskID: task.id, from: key, slot, start: task.startMinute, minutes: task.minutes };
              const subsID = `subs-row-${task.id}`;
              const hasSubs = task.subtasks.length > 0;
              let className = 'row';
              if (done) className += ' done';
              if (ghostOf(task.id)) className += ' ghost';
              return (
                <div key={task.id}>
                  <div className={className} data-task={task.id} {...(done ? {} : grid.blockProps(block))} {...contextMenuProps(onTaskMenu, task.id, key)}>
                    <CheckButton task={task} done={done} onToggle={() => toggle(task, day)} />
                    <button type="button" className="row-open" onClick={() => onOpenTask(task.id)} {...(done ? {} : grid.keyProps(block, bandHint))}>
                      <span className="em" aria-hidden="true">
                        {task.emoji}
                      </span>
                      <span className="t-body">{task.title}</span>
                      {slot !== 'allday' && <span className="t-meta">{formatDuration(task.minutes)}</span>}
                      {hasSubs && (
                        <span className="t-meta st">
                          <Icon name="subtasks" size="xs" />
                          {`${solvedCount(task, key)}/${task.subtasks.length}`}
                        </span>
                      )}
                    </button>
                    <TaskMoreButton open={onTaskMenu} task={task} day={key} />
                    {hasSubs && <SubtaskToggle id={subsID} task={task} open={rowSubs.isOpen(task.id)} onToggle={() => rowSubs.toggle(task.id)} />}
                  </div>
                  {hasSubs && rowSubs.isOpen(task.id) && (
                    <SubtaskChecklist id={subsID} task={task} dayKey={key} onToggle={(subtaskID) => store.toggleSub(task, subtaskID, day)} />
                  )}
                </div>
              );
            }}
            onAdd={() => onCreateAt(null)}
          />
        ))}
      </section>
      <div ref={scroller} className="grid-wrap">
        <div className="grid" style={{ '--hour': `${HOUR}px` } as CSSProperties}>
          <Ruler day={day} ctx={ctx} store={store} isToday={isToday} now={now} nowOffset={nowOffset} lifted={lifted} />
          <div className="cols">
            <div
              ref={grid.columnRef(key)}
              className={lifted !== null && lifted.to === key ? 'col target' : 'col'}
              data-day={key}
              data-index={0}
              data-list-drop="time"
              data-hour-height={HOUR}
              onPointerDown={(event) => {
                pressedBare.current = event.target === event.currentTarget;
              }}
              onClick={(event) => {
                const bare = pressedBare.current && event.target === event.currentTarget;
                pressedBare.current = false;
                if (!bare) return;
                onCreateAt(createMinuteAt(event.clientY - event.currentTarget.getBoundingClientRect().top, HOUR));
              }}
            >
              {layout.events.map((planned) => (
                <EventBlock key={planned.event.id} planned={planned} variant="day" hourHeight={HOUR} clock={ctx} />
              ))}
              {layout.planned.map((planned) => {
                const { task } = planned;
                const done = isDoneOn(task, day, cal);
                const block: GridBlock = { taskID: task.id, from: key, slot: 'time', start: task.startMinute, minutes: task.minutes };
                return (
                  <TaskBlock
                    key={task.id}
                    task={task}
                    start={planned.start}
                    end={planned.end}
                    startAt={planned.item.start ?? day}
                    endAt={planned.item.end}
                    lane={planned.lane}
                    hourHeight={HOUR}
                    clock={ctx}
                    done={done}
                    variant="day"
                    selected={selectedTaskID === task.id}
                    ghost={ghostOf(task.id)}
                    solved={solvedCount(task, key)}
                    onOpen={() => onOpenTask(task.id)}
                    onToggle={() => toggle(task, day)}
                    menu={{ open: onTaskMenu, day: key }}
                    subs={{ dayKey: key, onToggle: (subtaskID) => store.toggleSub(task, subtaskID, day) }}
                    blockProps={done ? undefined : grid.blockProps(block)}
                    openProps={done ? undefined : grid.keyProps(block, timeHint)}
                  />
                );
              })}
              {lifted !== null && lifted.to === key && <LiftedBlock store={store} move={lifted} day={day} ctx={ctx} />}
              {isToday && <div className="nowline" style={{ top: `${nowOffset}px` }} />}
            </div>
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
      <span className="ut-label t-micro">{bandLabel(slot)}</span>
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

function LiftedBlock({ store, move, day, ctx }: { store: PlannerStore; move: GridMove; day: number; ctx: TimeContext }) {
  const task = findTask(store.profile, move.taskID);
  if (task === undefined) return null;
  const cal = store.clock.calendar;
  const minutes = move.minutes ?? task.minutes;
  const startAt = dateAtMinute(cal, day, move.start);
  return (
    <TaskBlock
      task={task}
      start={move.start}
      end={Math.min(1440, move.start + minutes)}
      startAt={startAt}
      endAt={dateAtMinute(cal, day, move.start + minutes)}
      lane={{ lane: 0, lanes: 1 }}
      hourHeight={HOUR}
      clock={ctx}
      done={false}
      variant="day"
      lifted
    />
  );
}

