// The blocks and rows the timelines draw, and the subtask toggle, checklist and popover.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type HTMLAttributes,
  type ReactNode,
  type Ref,
} from 'react';
import { localize } from '../i18n';
import type { Task } from '../model/records';
import type { AppCalendar, DayKey, Instant } from '../time';
import { bandLabel, hourMarks, type CalendarEvent, type LanePlace, type PlannedEvent } from './dayLayout';
import { Icon } from './icon';
import { isComposingKey } from './keys';
import { contextMenuProps, TaskMoreButton, type OpenTaskMenu } from './taskMenu';
import { blockEdgeMarks, blockGeometry, eventTitle, type BlockVariant, type GridMove } from './timelineModel';
import { dateAtMinute, formatDuration, formatTimeRange, timeLabel, type TimeContext } from './timeHelpers';

// ---- Subtasks -----------------------------------------------------------------------------

export interface OpenSet {
  isOpen(id: string): boolean;
  toggle(id: string): void;
}

/** A set of open ids in component state. */
export function useOpenSet(): OpenSet {
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = useCallback((id: string) => {
    setOpen((was) => {
      const next = new Set(was);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);
  return { isOpen: (id) => open.has(id), toggle };
}

export interface SubtaskToggleProps {
  /** The id of the list or popover it opens. */
  id: string;
  task: Task;
  open: boolean;
  onToggle: () => void;
}

export function SubtaskToggle({ id, task, open, onToggle }: SubtaskToggleProps) {
  return (
    <button
      type="button"
      className="hit sub-toggle"
      aria-label={localize('하위 작업')}
      aria-description={task.title}
      aria-expanded={open}
      aria-controls={id}
      onClick={(event) => {
        event.stopPropagation();
        event.currentTarget.focus();
        onToggle();
      }}
    >
      <Icon name={open ? 'chevron-up' : 'chevron-down'} size="s" />
    </button>
  );
}

export interface SubtaskChecklistProps {
  id: string;
  task: Task;
  /** The day key the done marks are read for; "list" for a to-do. */
  dayKey: string;
  onToggle: (subtaskID: string) => void;
}

export function SubtaskChecklist({ id, task, dayKey, onToggle }: SubtaskChecklistProps) {
  return (
    <ul id={id} className="subs" onClick={(event) => event.stopPropagation()} onPointerDown={(event) => event.stopPropagation()}>
      {task.subtasks.map((sub) => {
        const done = sub.doneDays.includes(dayKey);
        return (
          <li key={sub.id} className={done ? 'done' : undefined}>
            <button type="button" className="sub-check" role="checkbox" aria-checked={done} aria-label={sub.title} onClick={() => onToggle(sub.id)}>
              <span className={done ? 'check on' : 'check'}>
                <Icon name="check" />
              </span>
              <span className="t-sub">{sub.title}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export interface SubtaskPopoverProps extends SubtaskChecklistProps {
  onClose: () => void;
}

interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

function boxOf(element: Element): Box {
  const r = element.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
}

function overlap(a: Box, b: Box | null): Box {
  if (b === null) return a;
  return { top: Math.max(a.top, b.top), bottom: Math.min(a.bottom, b.bottom), left: Math.max(a.left, b.left), right: Math.min(a.right, b.right) };
}

function isBareColumn(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.classList.contains('col');
}

/** A block's checklist floating beside its toggle, inside the visible part of the timetable. */
export function SubtaskPopover({ id, task, dayKey, onToggle, onClose }: SubtaskPopoverProps) {
  const root = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<CSSProperties>({ visibility: 'hidden' });
  const latest = useRef(onClose);
  latest.current = onClose;

  const toggleOf = () => root.current?.previousElementSibling?.querySelector<HTMLElement>('.sub-toggle') ?? null;

  useLayoutEffect(() => {
    const pop = root.current;
    const toggle = toggleOf();
    const column = pop?.parentElement;
    const columns = column?.parentElement;
    if (!pop || !toggle || !column || !columns) return;
    const scroller = pop.closest('.grid-wrap');
    const visible = overlap(boxOf(columns), scroller === null ? null : boxOf(scroller));
    const t = boxOf(toggle);
    const col = boxOf(column);
    const below = visible.bottom - t.bottom;
    const above = t.top - visible.top;
    const height = pop.scrollHeight;
    const upwards = height > below && above > below;
    const width = pop.offsetWidth;
    const left = Math.max(visible.left - col.left, t.right - col.left - width);
    setPlace(
      upwards
        ? { left, bottom: col.bottom - t.top, maxHeight: Math.max(80, above) }
        : { left, top: t.bottom - col.top, maxHeight: Math.max(80, below) },
    );
  }, [task.startMinute, task.minutes, task.subtasks.length]);

  useEffect(() => {
    const outside = (target: EventTarget | null) => {
      if (!(target instanceof Node)) return true;
      if (root.current?.contains(target)) return false;
      return !(toggleOf()?.contains(target) ?? false);
    };
    // A press on the bare column focuses the scrolling timetable around it; that focus closes nothing,
    // the click that follows does.
    let barePress = false;
    const onPointerDown = (event: PointerEvent) => {
      barePress = isBareColumn(event.target);
      if (barePress) return;
      if (outside(event.target)) latest.current();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (barePress && event.target instanceof HTMLElement && event.target.classList.contains('grid-wrap')) return;
      if (outside(event.target)) latest.current();
    };
    const onClick = (event: MouseEvent) => {
      barePress = false;
      if (!outside(event.target)) return;
      if (isBareColumn(event.target)) {
        // The click only closes the popover; it creates nothing.
        event.stopPropagation();
        event.preventDefault();
      }
      latest.current();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || isComposingKey(event) || event.defaultPrevented) return;
      event.preventDefault();
      toggleOf()?.focus();
      latest.current();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('focusin', onFocusIn);
    window.addEventListener('click', onClick, true);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('focusin', onFocusIn);
      window.removeEventListener('click', onClick, true);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, []);

  return (
    <div ref={root} className="sub-pop" style={place}>
      <SubtaskChecklist id={id} task={task} dayKey={dayKey} onToggle={onToggle} />
    </div>
  );
}

// ---- Check, blocks and rows ---------------------------------------------------------------

export interface CheckButtonProps {
  task: Task;
  done: boolean;
  onToggle: () => void;
}

export function CheckButton({ task, done, onToggle }: CheckButtonProps) {
  return (
    <button
      type="button"
      className="hit"
      role="checkbox"
      aria-checked={done}
      aria-label={task.title === '' ? localize('완료') : task.title}
      onClick={(event) => {
        event.stopPropagation();
        onToggle();
      }}
    >
      {/* An open check draws its mark in transparent ink, so it needs none: a day has hundreds. */}
      <span className={done ? 'check on' : 'check'}>{done && <Icon name="check" />}</span>
    </button>
  );
}

export function RepeatMark({ task }: { task: Task }) {
  return task.repeatRule === 'none' ? null : <Icon name="repeat" size="xs" />;
}

function Dot() {
  return <span aria-hidden="true">·</span>;
}

export interface BlockMenu {
  open: OpenTaskMenu | undefined;
  day: DayKey;
}

export interface BlockSubs {
  dayKey: DayKey;
  onToggle: (subtaskID: string) => void;
}

type DivProps = HTMLAttributes<HTMLDivElement>;
type ButtonProps = HTMLAttributes<HTMLButtonElement>;

export interface TaskBlockProps {
  task: Task;
  start: number;
  end: number;
  startAt: Instant;
  endAt: Instant | null;
  lane: LanePlace;
  hourHeight: number;
  clock: TimeContext;
  done: boolean;
  variant: BlockVariant;
  selected?: boolean;
  ghost?: boolean;
  lifted?: boolean;
  /** Subtasks done that day. */
  solved?: number;
  onOpen?: () => void;
  onToggle?: () => void;
  menu?: BlockMenu;
  subs?: BlockSubs;
  blockProps?: DivProps;
  openProps?: ButtonProps;
}

/** A timed task on a timetable. */
export function TaskBlock(props: TaskBlockProps) {
  const { task, start, end, startAt, endAt, lane, hourHeight, clock, done, variant } = props;
  const { selected = false, ghost = false, lifted = false, solved = 0, onOpen, onToggle, menu, subs, blockProps, openProps } = props;
  const [subsOpen, setSubsOpen] = useState(false);
  const popID = `subs-${variant}-${task.id}-${subs?.dayKey ?? ''}`;
  const geometry = blockGeometry(variant, start, end, hourHeight, lane);
  let className = 'blk';
  if (geometry.short) className += ' short';
  if (done) className += ' done';
  if (selected) className += ' sel';
  if (ghost) className += ' ghost';
  if (lifted) className += ' lifted';

  const timeText = endAt === null ? timeLabel(startAt, clock) : formatTimeRange(startAt, endAt, clock);
  const minutes = endAt === null ? end - start : Math.round((endAt - startAt) / 60_000);
  const hasSubs = task.subtasks.length > 0;
  let meta: ReactNode = null;
  if (variant === 'week') {
    if (!geometry.short) {
      meta = (
        <>
          <RepeatMark task={task} />
          <span>{timeLabel(startAt, clock)}</span>
        </>
      );
    }
  } else if (geometry.short) {
    meta = <span>{timeText}</span>;
  } else {
    meta = (
      <>
        <RepeatMark task={task} />
        <span>{timeText}</span>
        <Dot />
        <span>{formatDuration(minutes)}</span>
        {hasSubs && (
          <>
            <Dot />
            <span className="st">
              <Icon name="subtasks" size="xs" />
              {`${solved}/${task.subtasks.length}`}
            </span>
          </>
        )}
      </>
    );
  }

  const inside = (
    <>
      <span className="em" aria-hidden="true">
        {task.emoji}
      </span>
      <span className="copy">
        <span className={variant === 'day' ? 'ttl t-body' : 'ttl'}>{task.title}</span>
        {meta !== null && <span className="t-meta">{meta}</span>}
      </span>
    </>
  );

  return (
    <>
      <div
        className={className}
        data-task={lifted ? undefined : task.id}
        data-lane={lane.lane}
        data-lanes={lane.lanes}
        aria-hidden={lifted ? true : undefined}
        style={geometry.style}
        {...blockProps}
        {...contextMenuProps(menu?.open, task.id, menu?.day ?? '')}
      >
        {variant === 'day' && onToggle !== undefined && <CheckButton task={task} done={done} onToggle={onToggle} />}
        {lifted ? (
          <span className="blk-open">{inside}</span>
        ) : (
          <button type="button" className="blk-open" onClick={onOpen} {...openProps}>
            {inside}
          </button>
        )}
        {menu !== undefined && <TaskMoreButton open={menu.open} task={task} day={menu.day} />}
        {subs !== undefined && hasSubs && <SubtaskToggle id={popID} task={task} open={subsOpen} onToggle={() => setSubsOpen((was) => !was)} />}
      </div>
      {subs !== undefined && hasSubs && subsOpen && (
        <SubtaskPopover id={popID} task={task} dayKey={subs.dayKey} onToggle={subs.onToggle} onClose={() => setSubsOpen(false)} />
      )}
    </>
  );
}

export interface EventBlockProps {
  planned: PlannedEvent;
  variant: BlockVariant;
  hourHeight: number;
  clock: TimeContext;
}

function sameEventProps(a: EventBlockProps, b: EventBlockProps): boolean {
  const pa = a.planned;
  const pb = b.planned;
  const samePlace = pa === pb || (pa.event === pb.event && pa.start === pb.start && pa.end === pb.end && pa.lane.lane === pb.lane.lane && pa.lane.lanes === pb.lane.lanes);
  return samePlace && a.variant === b.variant && a.hourHeight === b.hourHeight && a.clock === b.clock;
}

/** A calendar event on a timetable; never dragged or opened. */
export const EventBlock = memo(function EventBlock({ planned, variant, hourHeight, clock }: EventBlockProps) {
  const { event, start, end, lane } = planned;
  const geometry = blockGeometry(variant, start, end, hourHeight, lane);
  const title = eventTitle(event, localize);
  const range = formatTimeRange(event.start, event.end, clock);
  let meta: string | null = range;
  if (variant === 'week') meta = geometry.short ? null : timeLabel(event.start, clock);
  return (
    <div
      className={geometry.short ? 'blk ev short' : 'blk ev'}
      data-lane={lane.lane}
      data-lanes={lane.lanes}
      role="group"
      aria-label={`${localize('캘린더 일정')}: ${title}, ${range}`}
      title={`${title}\n${range}`}
      style={geometry.style}
    >
      <Icon name="calendar" />
      <span className="copy">
        <span className={variant === 'day' ? 'ttl t-body' : 'ttl'}>{title}</span>
        {meta !== null && <span className="t-meta">{meta}</span>}
      </span>
    </div>
  );
}, sameEventProps);

export function AllDayEventRow({ event }: { event: CalendarEvent }) {
  const title = eventTitle(event, localize);
  return (
    <div className="ev-row" role="group" aria-label={`${localize('캘린더 일정')}: ${title}, ${localize('하루 종일')}`}>
      <Icon name="calendar" />
      <span className="nm">{title}</span>
    </div>
  );
}

/** The label that follows the pointer while a drag targets the bands. */
export function CarriedChip({ task, at }: { task: Task; at: Ref<HTMLDivElement> }) {
  return (
    <div ref={at} className="carried" aria-hidden="true">
      <span className="em">{task.emoji}</span>
      <span className="nm">{task.title}</span>
    </div>
  );
}

/** The smallest size a band label shrinks to before its word is cut. */
const BAND_LABEL_MIN_PX = 8;

/**
 * A band's name in the time column. A word wider than the column (capitals in a wide system
 * font) shrinks its type to fit; below the smallest size it is cut, and the tooltip gives it whole.
 */
export function BandLabel({ slot }: { slot: string }) {
  const label = bandLabel(slot);
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    element.style.fontSize = '';
    const padding = parseFloat(getComputedStyle(element).paddingRight) || 0;
    const room = element.clientWidth - padding;
    const needed = element.scrollWidth - padding;
    if (needed <= room || room <= 0) return;
    const size = parseFloat(getComputedStyle(element).fontSize);
    element.style.fontSize = `${Math.max(BAND_LABEL_MIN_PX, Math.floor(((size * room) / needed) * 4) / 4)}px`;
  }, [label]);
  return (
    <span ref={ref} className="ut-label t-micro" title={label}>
      {label}
    </span>
  );
}

export interface TimeRulerProps {
  calendar: AppCalendar;
  /** The day whose hours the marks name. */
  marksDay: Instant;
  /** The day the lifted block's target times are read on. */
  targetDay: Instant;
  ctx: TimeContext;
  hourHeight: number;
  /** Where the now line is, when today is shown. */
  nowOffset: number | null;
  now: Instant;
  lifted: GridMove | null;
}

/** The hour labels beside a timetable, with the now time and a lifted block's target times. */
export function TimeRuler({ calendar, marksDay, targetDay, ctx, hourHeight, nowOffset, now, lifted }: TimeRulerProps) {
  const edges = lifted === null ? [] : blockEdgeMarks(lifted, hourHeight);
  const avoid = nowOffset !== null ? [nowOffset, ...edges] : edges;
  const end = lifted === null ? 0 : Math.min(1440, lifted.start + (lifted.minutes ?? 0));
  return (
    <div className="times" aria-hidden="true">
      {hourMarks(calendar, marksDay, ctx, hourHeight, avoid).map((mark) => (
        <span key={mark.y} style={{ top: `${mark.y}px` }}>
          {mark.text}
        </span>
      ))}
      {nowOffset !== null && (
        <span className="now-t" style={{ top: `${nowOffset}px` }}>
          {timeLabel(now, ctx)}
        </span>
      )}
      {lifted !== null && (
        <span className="tgt" style={{ top: `${edges[0]}px` }}>
          {timeLabel(dateAtMinute(calendar, targetDay, lifted.start), ctx)}
        </span>
      )}
      {lifted !== null && edges.length > 1 && (
        <span className="tgt" style={{ top: `${edges[1]}px` }}>
          {timeLabel(dateAtMinute(calendar, targetDay, end), ctx)}
        </span>
      )}
    </div>
  );
}
