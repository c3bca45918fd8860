// The list panel's rows and their drags: reordering inside the list, or out onto a day.
import { useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { localize } from '../i18n';
import { ReorderTarget, type ReorderPlan, type RowEntry } from '../model/dayRows';
import { isDoneOn } from '../model/occurrence';
import type { GroupBy, Task } from '../model/records';
import { DropResolver, RowDrag, SectionLayout, type RowFrame, type RowPosition } from '../model/sections';
import type { PlannerStore } from '../store';
import type { Instant } from '../time';
import { Icon } from './icon';
import { isComposingKey } from './keys';
import { contextMenuProps, TaskMoreButton, type OpenTaskMenu } from './taskMenu';
import { CheckButton, SubtaskChecklist, SubtaskToggle } from './timeline';
import { DRAG_THRESHOLD_PX, placeListTask, snapMinute, type ScheduleDrop } from './timelineModel';
import { formatDuration } from './timeHelpers';

export const REORDER_HINT = '방향키로 순서를 바꾸고 Enter로 놓아요. Esc를 누르면 취소돼요.';

/** A list to-do's completions and subtasks are kept under this day key. */
const LIST_DAY = 'list';

// ---- Drops on the views -------------------------------------------------------------------

function inside(box: DOMRect, x: number, y: number): boolean {
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

/** Hit when the point is on the element and, inside a scrolling area, on the visible part of it. */
function hit(element: Element, x: number, y: number): boolean {
  if (!inside(element.getBoundingClientRect(), x, y)) return false;
  const area = element.parentElement?.closest('.wk-band, .grid-wrap');
  return area === null || area === undefined || inside(area.getBoundingClientRect(), x, y);
}

/** The day, and on a timetable the snapped minute, under a point; a band area wins over a timetable. */
export function findScheduleDrop(x: number, y: number, taskID: string): ScheduleDrop | null {
  const doc = document;
  for (const element of doc.querySelectorAll<HTMLElement>('[data-list-drop="day"][data-day]')) {
    if (hit(element, x, y)) return { taskID, day: element.dataset.day!, minute: null };
  }
  for (const element of doc.querySelectorAll<HTMLElement>('[data-list-drop="time"][data-day][data-hour-height]')) {
    const hourHeight = Number(element.dataset.hourHeight);
    if (!(hourHeight > 0) || !hit(element, x, y)) continue;
    const top = element.getBoundingClientRect().top;
    return { taskID, day: element.dataset.day!, minute: snapMinute(((y - top) / hourHeight) * 60) };
  }
  return null;
}

// ---- Keyboard steps -----------------------------------------------------------------------

/** The next target of a keyboard reorder; rows of a section are counted without the dragged row. */
export function stepReorderTarget(drag: RowDrag, down: boolean): RowPosition {
  const sections = drag.base.sections;
  const count = (s: number) => sections[s]!.items.length - (s === drag.source.section ? 1 : 0);
  const { section, row } = drag.target;
  if (down) {
    if (row < count(section)) return { section, row: row + 1 };
    if (section + 1 < sections.length) return { section: section + 1, row: 0 };
    return drag.target;
  }
  if (row > 0) return { section, row: row - 1 };
  if (section > 0) return { section: section - 1, row: count(section - 1) };
  return drag.target;
}

// ---- The drag hook ------------------------------------------------------------------------

export type DragOver = 'list' | 'day' | 'none';

export interface ListDragging {
  id: string;
  over: DragOver;
  layout: SectionLayout;
  via: 'pointer' | 'keyboard';
}

export interface ListDragOptions {
  store: PlannerStore;
  body: RefObject<HTMLElement | null>;
  entries: readonly RowEntry[];
  listID: string | null;
  groupBy: string;
  onReordered?: (plan: ReorderPlan) => void;
  onIncoming?: (drop: ScheduleDrop | null) => void;
  onPlaced?: (taskID: string) => void;
}

interface Press {
  pointerId: number;
  taskID: string;
  x: number;
  y: number;
  started: boolean;
  cleanup: () => void;
}

interface Active {
  drag: RowDrag;
  kind: DragOver;
  drop: ScheduleDrop | null;
  keyboard: boolean;
}

export interface ListDrag {
  dragging: ListDragging | null;
  rowProps: (taskID: string) => { onPointerDown: (event: ReactPointerEvent<HTMLElement>) => void };
  keyProps: (taskID: string) => { onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => void; onBlur: () => void };
}

function sameDrop(a: ScheduleDrop | null, b: ScheduleDrop | null): boolean {
  if (a === null || b === null) return a === b;
  return a.taskID === b.taskID && a.day === b.day && a.minute === b.minute;
}

function samePosition(a: RowPosition, b: RowPosition): boolean {
  return a.section === b.section && a.row === b.row;
}

function measuredFrames(body: HTMLElement): RowFrame[] {
  const frames: RowFrame[] = [];
  for (const element of body.querySelectorAll<HTMLElement>("[data-reorder='header'], [data-reorder='item']")) {
    const box = element.getBoundingClientRect();
    frames.push({
      kind: element.dataset.reorder === 'header' ? 'header' : 'item',
      section: Number(element.dataset.section),
      row: Number(element.dataset.row ?? 0),
      top: box.top,
      bottom: box.bottom,
    });
  }
  return frames;
}

export function useListDrag(options: ListDragOptions): ListDrag {
  const latest = useRef(options);
  latest.current = options;
  const [dragging, setDragging] = useState<ListDragging | null>(null);
  const press = useRef<Press | null>(null);
  const active = useRef<Active | null>(null);
  const focusAfter = useRef<string | null>(null);
  const swallowing = useRef(false);

  useLayoutEffect(() => {
    const id = focusAfter.current;
    if (id === null) return;
    focusAfter.current = null;
    const button = latest.current.body.current?.querySelector<HTMLElement>(`[data-task="${CSS.escape(id)}"] .row-open`);
    button?.focus({ preventScroll: true });
  });

  const tell = (drop: ScheduleDrop | null) => {
    const current = active.current;
    if (current === null || sameDrop(current.drop, drop)) return;
    current.drop = drop;
    latest.current.onIncoming?.(drop);
  };

  const reset = () => {
    const had = active.current?.drop ?? null;
    press.current?.cleanup();
    press.current = null;
    active.current = null;
    setDragging(null);
    if (had !== null) latest.current.onIncoming?.(null);
  };

  const applyList = (current: Active) => {
    const move = current.drag.drop();
    if (move === null || samePosition(current.drag.target, current.drag.source)) return;
    const { store, listID, groupBy } = latest.current;
    if (listID === null) return;
    store.reorderTasks(move.plan, ReorderTarget.list(listID, groupBy as GroupBy));
    latest.current.onReordered?.(move.plan);
  };

  const position = (x: number, y: number) => {
    const current = active.current;
    const body = latest.current.body.current;
    if (current === null || body === null) return;
    const { drag } = current;
    if (inside(body.getBoundingClientRect(), x, y)) {
      const target = DropResolver.resolve(y, drag.base.sections, measuredFrames(body), drag.source, drag.target);
      if (target !== null) drag.retarget(target);
      current.kind = 'list';
      tell(null);
      setDragging({ id: drag.id, over: 'list', layout: drag.preview, via: 'pointer' });
      return;
    }
    drag.forgetTarget();
    const drop = findScheduleDrop(x, y, drag.id);
    current.kind = drop === null ? 'none' : 'day';
    tell(drop);
    setDragging({ id: drag.id, over: current.kind, layout: drag.base, via: 'pointer' });
  };

  const swallowNextClick = () => {
    swallowing.current = true;
    const onClick = (event: MouseEvent) => {
      if (!swallowing.current) return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener('click', onClick, true);
    setTimeout(() => {
      swallowing.current = false;
      window.removeEventListener('click', onClick, true);
    }, 0);
  };

  const rowProps = (taskID: string) => ({
    onPointerDown: (event: ReactPointerEvent<HTMLElement>) => {
      if (event.button !== 0 || event.ctrlKey || press.current !== null || active.current !== null) return;
      if (event.target instanceof Element && event.target.closest('.hit') !== null) return;
      const record: Press = { pointerId: event.pointerId, taskID, x: event.clientX, y: event.clientY, started: false, cleanup: () => {} };
      const move = (e: PointerEvent) => {
        if (e.pointerId !== record.pointerId) return;
        if (e.buttons === 0) {
          cancel();
          return;
        }
        if (!record.started) {
          if (Math.hypot(e.clientX - record.x, e.clientY - record.y) < DRAG_THRESHOLD_PX) return;
          const drag = RowDrag.begin(SectionLayout.fromEntries(latest.current.entries), record.taskID);
          if (drag === null) {
            record.cleanup();
            press.current = null;
            return;
          }
          drag.noteMovement();
          record.started = true;
          active.current = { drag, kind: 'none', drop: null, keyboard: false };
        }
        position(e.clientX, e.clientY);
      };
      const up = (e: PointerEvent) => {
        if (e.pointerId !== record.pointerId) return;
        const current = active.current;
        if (!record.started || current === null) {
          record.cleanup();
          press.current = null;
          return;
        }
        swallowNextClick();
        position(e.clientX, e.clientY);
        if (current.kind === 'list') applyList(current);
        else if (current.kind === 'day' && current.drop !== null) {
          const placed = placeListTask(latest.current.store, current.drop);
          if (placed !== null) latest.current.onPlaced?.(record.taskID);
        }
        reset();
      };
      const cancel = () => reset();
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
      window.addEventListener('pointercancel', cancel);
      window.addEventListener('contextmenu', cancel);
      record.cleanup = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        window.removeEventListener('pointercancel', cancel);
        window.removeEventListener('contextmenu', cancel);
      };
      press.current = record;
    },
  });

  const keyProps = (taskID: string) => ({
    onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => {
      if (isComposingKey(event)) return;
      const current = active.current;
      const mine = current !== null && current.keyboard && current.drag.id === taskID;
      if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
        let drag: RowDrag;
        if (mine) drag = current.drag;
        else {
          if (current !== null || press.current !== null) return;
          const begun = RowDrag.begin(SectionLayout.fromEntries(latest.current.entries), taskID);
          if (begun === null) return;
          begun.noteMovement();
          active.current = { drag: begun, kind: 'list', drop: null, keyboard: true };
          drag = begun;
        }
        event.preventDefault();
        drag.retarget(stepReorderTarget(drag, event.key === 'ArrowDown'));
        focusAfter.current = taskID;
        setDragging({ id: taskID, over: 'list', layout: drag.preview, via: 'keyboard' });
        return;
      }
      if (!mine) return;
      if (event.key === 'Enter') {
        event.preventDefault();
        applyList(current);
        focusAfter.current = taskID;
        reset();
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        focusAfter.current = taskID;
        reset();
      }
    },
    onBlur: () => {
      setTimeout(() => {
        const current = active.current;
        if (current === null || !current.keyboard || current.drag.id !== taskID) return;
        const focused = document.activeElement?.closest('[data-task]')?.getAttribute('data-task');
        if (focused !== taskID) reset();
      }, 0);
    },
  });

  return { dragging, rowProps, keyProps };
}

// ---- A row --------------------------------------------------------------------------------

export interface ReorderPlace {
  section: number;
  /** Its index among the section's rows; -1 for the dragged row. */
  row: number;
  lifted: boolean;
}

export interface ListRowProps {
  store: PlannerStore;
  task: Task;
  now: Instant;
  todayKey: string;
  showDuration: boolean;
  lifted?: boolean;
  ghost?: boolean;
  place?: ReorderPlace;
  subsOpen: boolean;
  onToggleSubs: () => void;
  onToggleDone: () => void;
  onOpenTask: (taskID: string) => void;
  onTaskMenu?: OpenTaskMenu;
  drag?: ListDrag;
  hintID?: string;
}

function Dot() {
  return (
    <span className="dot" aria-hidden="true">
      {' · '}
    </span>
  );
}

export function ListRow(props: ListRowProps) {
  const { store, task, now, todayKey, showDuration, lifted = false, ghost = false, place, subsOpen, onToggleSubs, onToggleDone } = props;
  const { onOpenTask, onTaskMenu, drag, hintID } = props;
  const done = isDoneOn(task, now, store.clock.calendar);
  const hasSubs = task.subtasks.length > 0;
  const subsID = `subs-list-${task.id}`;
  let className = 'row';
  if (done) className += ' done';
  if (lifted) className += ' lifted';
  if (ghost) className += ' ghost';
  const reorder = place === undefined || drag === undefined
    ? {}
    : {
        'data-reorder': place.lifted ? 'lifted' : 'item',
        'data-section': place.section,
        'data-row': place.row,
        ...drag.rowProps(task.id),
      };
  const meta: string[] = [];
  if (showDuration) meta.push(formatDuration(task.minutes));
  if (hasSubs) meta.push(`${task.subtasks.filter((s) => s.doneDays.includes(LIST_DAY)).length}/${task.subtasks.length}`);
  return (
    <div>
      <div className={className} data-task={task.id} {...reorder} {...contextMenuProps(onTaskMenu, task.id, todayKey)}>
        <CheckButton task={task} done={done} onToggle={onToggleDone} />
        <button
          type="button"
          className="row-open"
          onClick={() => onOpenTask(task.id)}
          {...(place !== undefined && drag !== undefined ? { 'aria-describedby': hintID, ...drag.keyProps(task.id) } : {})}
        >
          <span className="em" aria-hidden="true">
            {task.emoji}
          </span>
          <span className="t-body">{task.title}</span>
          {meta.length > 0 && (
            <span className="t-meta">
              {meta.map((part, i) => (
                <span key={i}>
                  {i > 0 && <Dot />}
                  {part}
                </span>
              ))}
            </span>
          )}
        </button>
        <TaskMoreButton open={onTaskMenu} task={task} day={todayKey} />
        {hasSubs && <SubtaskToggle id={subsID} task={task} open={subsOpen} onToggle={onToggleSubs} />}
      </div>
      {hasSubs && subsOpen && (
        <SubtaskChecklist id={subsID} task={task} dayKey={LIST_DAY} onToggle={(subtaskID) => store.toggleSub(task, subtaskID, now)} />
      )}
    </div>
  );
}

export function AddRow({ placeholder, onAdd }: { placeholder: string; onAdd: () => void }) {
  return (
    <button type="button" className="row hint" onClick={onAdd}>
      <Icon name="plus" />
      <span>{placeholder}</span>
    </button>
  );
}

export const reorderHint = () => localize(REORDER_HINT);
