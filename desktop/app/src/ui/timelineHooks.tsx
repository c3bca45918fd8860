// The drag machinery of the timelines: pointer drags, their keyboard twin, scoped drops.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent as ReactFocusEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import type { Task } from '../model/records';
import { findTask } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import type { DayKey, Instant } from '../time';
import { RepeatScopeDialog, type RepeatScope } from './dialogs';
import type { CalendarEvent } from './dayLayout';
import { isComposingKey } from './keys';
import { viewEventsRange, weekCalendar, type EventRange, type SystemFormatsLike, type TimeStore } from './timeHelpers';
import {
  applyGridMove,
  BAND_EDGE_PX,
  BAND_ENTRY_MARGIN_PX,
  canMoveOccurrence,
  DRAG_THRESHOLD_PX,
  GRID_EDGE_PX,
  isRepeatingScheduled,
  isSamePlace,
  keyboardStep,
  MAX_SCROLL_SPEED,
  ownPlace,
  SCROLL_START_MARGIN_PX,
  sameTarget,
  snapMinute,
  type FocusTarget,
  type GridBlock,
  type GridMove,
} from './timelineModel';

// ---- Completion ---------------------------------------------------------------------------

const REFRESH_AFTER_HOLD_MS = 1050;

/** Completes with the store's hold, and refreshes once the hold has passed. */
export function useCompletionToggle(store: PlannerStore): (task: Task, day: Instant) => void {
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, [store]);
  return useCallback(
    (task: Task, day: Instant) => {
      store.toggle(task, day, true);
      const stored = findTask(store.profile, task.id);
      if (stored !== undefined && store.isCompletionPending(stored, day)) {
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          store.refresh();
        }, REFRESH_AFTER_HOLD_MS);
        timers.current.add(timer);
      }
    },
    [store],
  );
}

// ---- Pointer and keyboard moves -----------------------------------------------------------

export type DragArea = 'grid' | 'band' | 'above';

export interface GridDragOptions {
  hourHeight: number;
  /** The view's day keys in column order. */
  days: readonly DayKey[];
  /** The band order the keyboard walks. */
  slots: readonly string[];
  scroller: RefObject<HTMLElement | null>;
  band: RefObject<HTMLElement | null>;
  canMove: (taskID: string, from: DayKey) => boolean;
  onDrop: (target: GridMove, block: GridBlock) => void;
}

interface DragRecord {
  pointerId: number;
  block: GridBlock;
  element: HTMLElement;
  downX: number;
  downY: number;
  grabY: number;
  x: number;
  y: number;
  started: boolean;
  target: GridMove | null;
  area: DragArea;
  bandBottom: number;
  cameIn: number;
  inside: boolean;
  over: boolean;
  speed: number;
  frame: number | null;
  cleanup: () => void;
}

interface KeyMove {
  block: GridBlock;
  target: GridMove;
}

export interface GridDrag {
  moving: GridMove | null;
  columnRef: (dayKey: DayKey) => (element: HTMLElement | null) => void;
  carriedRef: (element: HTMLDivElement | null) => void;
  blockProps: (block: GridBlock) => { onPointerDown: (event: ReactPointerEvent<HTMLElement>) => void };
  keyProps: (
    block: GridBlock,
    describedBy?: string,
  ) => {
    onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => void;
    onBlur: (event: ReactFocusEvent<HTMLElement>) => void;
    'aria-describedby'?: string;
  };
}

function withMoving(target: GridMove, block: GridBlock, via: 'pointer' | 'keyboard'): GridMove {
  return { ...target, minutes: block.minutes, via };
}

/** The band row under a point: the lowest whose top is at or above it, horizontally nearest. */
function bandRowAt(band: HTMLElement, x: number, y: number): HTMLElement | null {
  const rows = Array.from(band.querySelectorAll<HTMLElement>('[data-slot]'));
  if (rows.length === 0) return null;
  const boxes = rows.map((row) => ({ row, box: row.getBoundingClientRect() }));
  const above = boxes.filter(({ box }) => box.top <= y);
  let candidates: typeof boxes;
  if (above.length === 0) {
    const firstTop = boxes[0]!.box.top;
    candidates = boxes.filter(({ box }) => box.top === firstTop);
  } else {
    const top = Math.max(...above.map(({ box }) => box.top));
    candidates = above.filter(({ box }) => box.top === top);
  }
  let best: HTMLElement | null = null;
  let bestDistance = Infinity;
  for (const { row, box } of candidates) {
    const distance = x < box.left ? box.left - x : x > box.right ? x - box.right : 0;
    if (distance < bestDistance) {
      best = row;
      bestDistance = distance;
    }
  }
  return best;
}

function horizontalDistance(box: DOMRect, x: number): number {
  if (x < box.left) return box.left - x;
  if (x > box.right) return x - box.right + 1;
  return 0;
}

export function useGridDrag(options: GridDragOptions): GridDrag {
  const latest = useRef(options);
  latest.current = options;
  const [moving, setMoving] = useState<GridMove | null>(null);
  const columns = useRef(new Map<DayKey, HTMLElement>());
  const columnRefs = useRef(new Map<DayKey, (element: HTMLElement | null) => void>());
  const drag = useRef<DragRecord | null>(null);
  const keyMove = useRef<KeyMove | null>(null);
  const chip = useRef<HTMLDivElement | null>(null);

  const placeChip = useCallback(() => {
    const element = chip.current;
    const record = drag.current;
    if (element === null || record === null) return;
    const parent = element.offsetParent ?? element.parentElement;
    const box = parent?.getBoundingClientRect();
    const left = record.x - (box?.left ?? 0);
    const top = record.y - (box?.top ?? 0);
    element.style.transform = `translate(${left}px, ${top}px)`;
  }, []);

  const carriedRef = useCallback(
    (element: HTMLDivElement | null) => {
      chip.current = element;
      placeChip();
    },
    [placeChip],
  );

  const columnRef = useCallback((dayKey: DayKey) => {
    let ref = columnRefs.current.get(dayKey);
    if (ref === undefined) {
      ref = (element: HTMLElement | null) => {
        if (element === null) columns.current.delete(dayKey);
        else columns.current.set(dayKey, element);
      };
      columnRefs.current.set(dayKey, ref);
    }
    return ref;
  }, []);

  const stopScroll = (record: DragRecord) => {
    record.speed = 0;
    if (record.frame !== null) cancelAnimationFrame(record.frame);
    record.frame = null;
  };

  const end = (record: DragRecord) => {
    stopScroll(record);
    record.cleanup();
    if (drag.current === record) drag.current = null;
  };

  const areaOf = (record: DragRecord): DragArea => {
    const band = latest.current.band.current;
    if (band === null) return 'grid';
    const box = band.getBoundingClientRect();
    if (box.height === 0) return 'grid';
    if (record.y < box.top) return 'above';
    const limit = record.area === 'band' ? box.bottom : Math.min(box.bottom, record.bandBottom) - BAND_ENTRY_MARGIN_PX;
    return record.y < limit ? 'band' : 'grid';
  };

  const targetOf = (record: DragRecord): GridMove | null => {
    const { block } = record;
    const own = ownPlace(block);
    if (record.area === 'above') return own;
    if (record.area === 'band') {
      const band = latest.current.band.current;
      const row = band === null ? null : bandRowAt(band, record.x, record.y);
      const slot = row?.dataset.slot;
      const day = row?.closest<HTMLElement>('[data-day]')?.dataset.day;
      if (slot === undefined || day === undefined) return null;
      return { ...own, to: day, slot };
    }
    let best: { day: DayKey; box: DOMRect } | null = null;
    let bestDistance = Infinity;
    for (const day of latest.current.days) {
      const column = columns.current.get(day);
      if (column === undefined) continue;
      const box = column.getBoundingClientRect();
      const distance = horizontalDistance(box, record.x);
      if (distance < bestDistance) {
        best = { day, box };
        bestDistance = distance;
      }
    }
    if (best === null) return null;
    const start = snapMinute(((record.y - best.box.top - record.grabY) / latest.current.hourHeight) * 60);
    return { ...own, to: best.day, slot: 'time', start };
  };

  const retarget = (record: DragRecord) => {
    const target = targetOf(record);
    if (sameTarget(target, record.target)) return;
    record.target = target;
    setMoving(target === null ? null : withMoving(target, record.block, 'pointer'));
  };

  const scrollContainer = (record: DragRecord): { element: HTMLElement; edge: number } | null => {
    if (record.area === 'above') return null;
    const element = record.area === 'band' ? latest.current.band.current : latest.current.scroller.current;
    return element === null ? null : { element, edge: record.area === 'band' ? BAND_EDGE_PX : GRID_EDGE_PX };
  };

  const frame = (record: DragRecord) => {
    record.frame = null;
    if (drag.current !== record || record.speed === 0 || record.over) return;
    const container = scrollContainer(record);
    if (container === null) return;
    container.element.scrollTop += record.speed;
    retarget(record);
    record.frame = requestAnimationFrame(() => frame(record));
  };

  const updateScroll = (record: DragRecord) => {
    const container = scrollContainer(record);
    if (container === null) {
      stopScroll(record);
      return;
    }
    const box = container.element.getBoundingClientRect();
    const depthAbove = box.top + container.edge - record.y;
    const depthBelow = record.y - box.bottom + container.edge;
    if (depthAbove <= -SCROLL_START_MARGIN_PX && depthBelow <= -SCROLL_START_MARGIN_PX) record.inside = true;
    let speed = 0;
    if (depthAbove > 0 && (record.inside || record.y < record.cameIn - SCROLL_START_MARGIN_PX)) {
      speed = -Math.min(MAX_SCROLL_SPEED, Math.ceil(depthAbove / 3));
    } else if (depthBelow > 0 && (record.inside || record.y > record.cameIn + SCROLL_START_MARGIN_PX)) {
      speed = Math.min(MAX_SCROLL_SPEED, Math.ceil(depthBelow / 3));
    }
    record.speed = speed;
    if (speed === 0) stopScroll(record);
    else if (record.frame === null) record.frame = requestAnimationFrame(() => frame(record));
  };

  const cancel = (record: DragRecord) => {
    const started = record.started;
    end(record);
    if (started) setMoving(null);
  };

  const onPointerMove = (record: DragRecord, event: PointerEvent) => {
    if (event.pointerId !== record.pointerId) return;
    if (event.buttons === 0) {
      cancel(record);
      return;
    }
    record.x = event.clientX;
    record.y = event.clientY;
    if (!record.started) {
      if (Math.hypot(record.x - record.downX, record.y - record.downY) < DRAG_THRESHOLD_PX) return;
      record.started = true;
      try {
        record.element.setPointerCapture(record.pointerId);
      } catch {
        // The pointer is gone already; the next event ends the drag.
      }
    }
    event.preventDefault();
    if (record.over) return;
    const area = areaOf(record);
    if (area !== record.area) {
      const band = latest.current.band.current;
      record.cameIn = area === 'above' || record.area === 'above' || band === null ? record.y : band.getBoundingClientRect().bottom;
      record.area = area;
      record.inside = false;
    }
    retarget(record);
    updateScroll(record);
    placeChip();
  };

  const onPointerUp = (record: DragRecord, event: PointerEvent) => {
    if (event.pointerId !== record.pointerId) return;
    end(record);
    if (!record.started) return;
    // The click that ends a drag must not open the task.
    const swallow = (click: MouseEvent) => {
      click.stopPropagation();
      click.preventDefault();
    };
    window.addEventListener('click', swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
    if (record.over) return;
    setMoving(null);
    const target = record.target;
    const { block } = record;
    if (target !== null && !isSamePlace(target, ownPlace(block)) && latest.current.canMove(block.taskID, block.from)) {
      latest.current.onDrop(target, block);
    }
  };

  const blockProps = (block: GridBlock) => ({
    onPointerDown: (event: ReactPointerEvent<HTMLElement>) => {
      if (event.button !== 0 || event.ctrlKey) return;
      if (drag.current !== null || keyMove.current !== null) return;
      if (event.target instanceof Element && event.target.closest('.hit') !== null) return;
      const column = columns.current.get(block.from);
      if (column === undefined) return;
      const element = event.currentTarget;
      const columnTop = column.getBoundingClientRect().top;
      const timed = block.slot === 'time';
      const band = latest.current.band.current;
      const record: DragRecord = {
        pointerId: event.pointerId,
        block,
        element,
        downX: event.clientX,
        downY: event.clientY,
        grabY: timed ? event.clientY - (columnTop + (block.start * latest.current.hourHeight) / 60) : 0,
        x: event.clientX,
        y: event.clientY,
        started: false,
        target: null,
        area: timed ? 'grid' : 'band',
        bandBottom: band?.getBoundingClientRect().bottom ?? 0,
        cameIn: event.clientY,
        inside: false,
        over: false,
        speed: 0,
        frame: null,
        cleanup: () => undefined,
      };
      const move = (e: PointerEvent) => onPointerMove(record, e);
      const up = (e: PointerEvent) => onPointerUp(record, e);
      const stop = (e: Event) => {
        if (e instanceof PointerEvent && e.pointerId !== record.pointerId) return;
        cancel(record);
      };
      const scrolled = () => {
        if (record.started && !record.over) retarget(record);
      };
      const scroller = latest.current.scroller.current;
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
      window.addEventListener('pointercancel', stop);
      window.addEventListener('contextmenu', stop);
      element.addEventListener('lostpointercapture', stop);
      scroller?.addEventListener('scroll', scrolled);
      band?.addEventListener('scroll', scrolled);
      record.cleanup = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        window.removeEventListener('pointercancel', stop);
        window.removeEventListener('contextmenu', stop);
        element.removeEventListener('lostpointercapture', stop);
        scroller?.removeEventListener('scroll', scrolled);
        band?.removeEventListener('scroll', scrolled);
      };
      drag.current = record;
    },
  });

  const dropKeyMove = () => {
    keyMove.current = null;
    setMoving(null);
  };

  const keyProps = (block: GridBlock, describedBy?: string) => ({
    ...(describedBy === undefined ? {} : { 'aria-describedby': describedBy }),
    onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => {
      if (isComposingKey(event)) return;
      const current = keyMove.current;
      const mine = current !== null && current.block.taskID === block.taskID && current.block.from === block.from;
      if (mine && event.key === 'Enter') {
        event.preventDefault();
        const { target } = current;
        dropKeyMove();
        if (!isSamePlace(target, ownPlace(block)) && latest.current.canMove(block.taskID, block.from)) latest.current.onDrop(target, block);
        return;
      }
      if (mine && event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        dropKeyMove();
        return;
      }
      if (drag.current !== null) return;
      const from = mine ? current.target : ownPlace(block);
      const step = keyboardStep(from, event.key, event.shiftKey, latest.current.days, latest.current.slots);
      if (step === null) return;
      event.preventDefault();
      if (step === from) return;
      if (!latest.current.canMove(block.taskID, block.from)) return;
      keyMove.current = { block, target: step };
      setMoving(withMoving(step, block, 'keyboard'));
    },
    onBlur: () => {
      const current = keyMove.current;
      if (current !== null && current.block.taskID === block.taskID && current.block.from === block.from) dropKeyMove();
    },
  });

  // A task that can no longer move (done, deleted, gone from its day) ends its drag.
  useEffect(() => {
    const record = drag.current;
    if (record !== null && record.started && !record.over && !latest.current.canMove(record.block.taskID, record.block.from)) {
      record.over = true;
      stopScroll(record);
      record.target = null;
      setMoving(null);
    }
    const keyed = keyMove.current;
    if (keyed !== null && !latest.current.canMove(keyed.block.taskID, keyed.block.from)) dropKeyMove();
  });

  useEffect(
    () => () => {
      const record = drag.current;
      if (record !== null) end(record);
    },
    [],
  );

  return { moving, columnRef, carriedRef, blockProps, keyProps };
}

// ---- Drops with a repeat scope ------------------------------------------------------------

interface Waiting {
  move: GridMove;
  block: GridBlock;
}

export interface ScopedMove {
  drop: (move: GridMove, block: GridBlock) => void;
  dialog: ReactNode;
  preview: (moving: GridMove | null) => GridMove | null;
}

export type WithoutEditor = (task: Task, series: boolean, action: () => void) => void;

/** Drops a move, asking first which occurrences of a repeating task it applies to. */
export function useScopedMove(
  store: PlannerStore,
  labelOf: (move: GridMove) => string,
  scroller: RefObject<HTMLElement | null>,
  withoutEditor: WithoutEditor,
): ScopedMove {
  const [waiting, setWaiting] = useState<Waiting | null>(null);
  const [focus, setFocus] = useState<FocusTarget | null>(null);

  const apply = (move: GridMove, scope: RepeatScope) => {
    const task = findTask(store.profile, move.taskID);
    if (task === undefined) return;
    const series = isRepeatingScheduled(task) && scope !== 'one';
    withoutEditor(task, series, () => {
      if (!canMoveOccurrence(store, move.taskID, move.from)) return;
      const target = applyGridMove(store, move, scope);
      if (target !== null) setFocus(target);
    });
  };

  const drop = (move: GridMove, block: GridBlock) => {
    const task = findTask(store.profile, move.taskID);
    if (task === undefined) return;
    if (isRepeatingScheduled(task)) setWaiting({ move, block });
    else apply(move, 'all');
  };

  const stillMovable = waiting !== null && canMoveOccurrence(store, waiting.move.taskID, waiting.move.from);
  useEffect(() => {
    if (waiting !== null && !stillMovable) setWaiting(null);
  }, [waiting, stillMovable]);

  useLayoutEffect(() => {
    if (focus === null) return;
    setFocus(null);
    const day = CSS.escape(focus.day);
    const id = CSS.escape(focus.taskID);
    const button = document.querySelector<HTMLElement>(
      `[data-day="${day}"] [data-task="${id}"] .blk-open, [data-day="${day}"] [data-task="${id}"] .row-open`,
    );
    if (button === null) return;
    button.focus({ preventScroll: true });
    const view = scroller.current;
    if (view?.contains(button)) button.scrollIntoView({ block: 'nearest' });
  }, [focus, scroller]);

  let dialog: ReactNode = null;
  if (waiting !== null && stillMovable) {
    const task = findTask(store.profile, waiting.move.taskID);
    if (task !== undefined) {
      const { move } = waiting;
      dialog = (
        <RepeatScopeDialog
          emoji={task.emoji}
          description={`${task.title} \u2192 ${labelOf(move)}`}
          onChoose={(scope) => {
            setWaiting(null);
            apply(move, scope);
          }}
          onCancel={() => setWaiting(null)}
        />
      );
    }
  }

  const preview = (current: GridMove | null): GridMove | null => {
    if (current !== null) return current;
    if (waiting !== null && stillMovable) return { ...waiting.move, minutes: waiting.block.minutes, via: 'pointer' };
    return null;
  };

  return { drop, dialog, preview };
}

// ---- Keeping things still and in view -----------------------------------------------------

/** Keeps the timetable's content still on screen when the bands above it open or close. */
export function useScrollAnchor(scroller: RefObject<HTMLElement | null>, opened: number): void {
  const committed = useRef(opened);
  const before = useRef<number | null>(null);
  // The top before the change is read while rendering, when the page still shows the old bands and
  // its layout is done; reading it after every commit would force a layout in each one.
  if (opened !== committed.current) before.current = scroller.current?.getBoundingClientRect().top ?? null;
  useLayoutEffect(() => {
    if (opened === committed.current) return;
    committed.current = opened;
    const element = scroller.current;
    const was = before.current;
    before.current = null;
    if (element !== null && was !== null) element.scrollTop += element.getBoundingClientRect().top - was;
  }, [opened, scroller]);
}

/** After a keyboard step, scrolls the lifted block or the target band row into view. */
export function useRevealMove(moving: GridMove | null, root: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    if (moving === null || moving.via !== 'keyboard') return;
    const target = root.current?.querySelector<HTMLElement>('.blk.lifted, .ut-row.target, .wk-cell.target');
    target?.scrollIntoView?.({ block: 'nearest' });
  }, [moving, root]);
}

// ---- Calendar events of the views ---------------------------------------------------------

/** The device-calendar feed of the views: the events of a range for a client. */
export type CalendarEventsFeed<Client> = (range: EventRange, client: Client | undefined) => readonly CalendarEvent[];

const NO_EVENTS: readonly CalendarEvent[] = [];
const noFeed = (): readonly CalendarEvent[] => NO_EVENTS;

export interface ViewEventsStore extends TimeStore {
  readonly selectedDate: number;
}

/**
 * The calendar events around the week of the selected date; the range is rebuilt only
 * when the calendar or the week start changes, so the feed is not asked again on every render.
 */
export function useViewEvents<Client>(
  store: ViewEventsStore,
  deviceCalendars: Client | undefined,
  useFeed: CalendarEventsFeed<Client> = noFeed,
  formats: SystemFormatsLike | null = null,
): readonly CalendarEvent[] {
  const cal = weekCalendar(store, formats);
  const weekStart = cal.startOfWeek(store.selectedDate);
  const range = useMemo(() => viewEventsRange(cal, weekStart), [cal.zone, cal.firstWeekday, weekStart]);
  return useFeed(range, deviceCalendars);
}
