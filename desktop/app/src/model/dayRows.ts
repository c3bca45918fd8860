import { localize, type Localize } from '../i18n';
import { DateFormatter, ReferenceDate, type AppCalendar, type DayKey, type Instant } from '../time';
import { isDoneOn, occurrenceEnd, occursOn } from './occurrence';
import { isSlot, makeTask, patched, slotTitle, type GroupBy, type Task } from './records';

// ---- Row entries --------------------------------------------------------------------------

export type RowEntry =
  | { readonly kind: 'header'; readonly key: string }
  | { readonly kind: 'empty'; readonly key: string }
  | { readonly kind: 'task'; readonly id: string }
  | { readonly kind: 'event'; readonly eventID: string };

export const RowEntry = {
  header: (key: string): RowEntry => ({ kind: 'header', key }),
  empty: (key: string): RowEntry => ({ kind: 'empty', key }),
  task: (id: string): RowEntry => ({ kind: 'task', id }),
  event: (eventID: string): RowEntry => ({ kind: 'event', eventID }),

  /** The stable row id of an entry. */
  id(entry: RowEntry): string {
    switch (entry.kind) {
      case 'header': return `header.${entry.key}`;
      case 'empty': return `empty.${entry.key}`;
      case 'task': return entry.id;
      case 'event': return `event.${entry.eventID}`;
    }
  },

  taskID(entry: RowEntry): string | null {
    return entry.kind === 'task' ? entry.id : null;
  },

  equals(a: RowEntry, b: RowEntry): boolean {
    return a.kind === b.kind && RowEntry.id(a) === RowEntry.id(b);
  },
} as const;

// ---- Day items ----------------------------------------------------------------------------

/** A calendar event as the day model reads it. */
export interface DayEvent {
  id: string;
  title: string;
  start: Instant;
  end: Instant;
  isAllDay: boolean;
}

export type DaySlot = 'allday' | 'anytime' | 'morning' | 'afternoon' | 'evening';

export interface DayItem {
  entry: RowEntry;
  slot: DaySlot | string;
  start: Instant | null;
  end: Instant | null;
  allDay: boolean;
  event: DayEvent | null;
}

const SLOTS: readonly DaySlot[] = ['allday', 'anytime', 'morning', 'afternoon', 'evening'];

function section(slot: string, startMinute: number): string {
  if (slot !== 'time') return slot;
  if (startMinute < 720) return 'morning';
  if (startMinute < 1080) return 'afternoon';
  return 'evening';
}

function byPlacement(a: DayItem, b: DayItem): number {
  if (a.allDay !== b.allDay) return a.allDay ? -1 : 1;
  if ((a.start === null) !== (b.start === null)) return a.start === null ? -1 : 1;
  if (a.start !== null && b.start !== null) {
    if (a.start !== b.start) return a.start - b.start;
    if (a.end !== null && b.end !== null && a.end !== b.end) return b.end - a.end;
  }
  return 0;
}

function minuteOfDay(instant: Instant, calendar: AppCalendar): number {
  return calendar.hour(instant) * 60 + calendar.minute(instant);
}

function nextDayStart(dayStart: Instant, calendar: AppCalendar): Instant {
  return calendar.startOfDay(calendar.addingDays(1, dayStart));
}

export const DayItems = {
  /** The sections of a day in display order. */
  slots: SLOTS,

  /** The section of a task: a timed task by its start minute, any other slot is its own. */
  section,

  /** The tasks and events of a day, ordered; kept ids stay in even when done on the day. */
  items(
    tasks: readonly Task[],
    events: readonly DayEvent[],
    day: Instant,
    calendar: AppCalendar,
    keptIDs: Iterable<string> = [],
  ): DayItem[] {
    const d0 = calendar.startOfDay(day);
    const d1 = nextDayStart(d0, calendar);
    const kept = keptIDs instanceof Set ? (keptIDs as ReadonlySet<string>) : new Set(keptIDs);
    const out: DayItem[] = [];
    for (const task of tasks) {
      if (!occursOn(task, day, calendar)) continue;
      if (isDoneOn(task, day, calendar) && !kept.has(task.id)) continue;
      const timed = task.slot === 'time';
      out.push({
        entry: RowEntry.task(task.id),
        slot: section(task.slot, task.startMinute),
        start: timed ? calendar.dateBySetting(Math.trunc(task.startMinute / 60), task.startMinute % 60, 0, day) : null,
        end: timed ? occurrenceEnd(task, day, calendar) : null,
        allDay: task.slot === 'allday',
        event: null,
      });
    }
    for (const event of events) {
      if (!(event.start < d1 && event.end > d0)) continue;
      const start = Math.max(event.start, d0);
      out.push({
        entry: RowEntry.event(event.id),
        slot: event.isAllDay ? 'allday' : section('time', minuteOfDay(start, calendar)),
        start,
        end: event.end,
        allDay: event.isAllDay,
        event,
      });
    }
    return out.sort(byPlacement);
  },
} as const;

// ---- Reorder plans ------------------------------------------------------------------------

/** The outcome of a drag: the new order of task ids and the group each moved task now lies in. */
export interface ReorderPlan {
  orderedIDs: string[];
  movedGroups: Map<string, string>;
}

export const ReorderPlan = {
  of(orderedIDs: readonly string[], moves: Iterable<readonly [string, string]> = []): ReorderPlan {
    return { orderedIDs: [...orderedIDs], movedGroups: new Map(moves) };
  },

  /** The plan of moving the selected rows as one block to a position, or null. */
  make(entries: readonly RowEntry[], selectedIndexes: Iterable<number>, targetIndex: number): ReorderPlan | null {
    const count = entries.length;
    const selected = [...new Set(selectedIndexes)].sort((a, b) => a - b);
    if (selected.length === 0) return null;
    for (const index of selected) {
      if (!Number.isInteger(index) || index < 0 || index >= count || entries[index]!.kind !== 'task') return null;
    }
    if (!Number.isInteger(targetIndex) || targetIndex < 0 || targetIndex > count) return null;

    const chosen = new Set(selected);
    const rest: number[] = [];
    for (let i = 0; i < count; i++) if (!chosen.has(i)) rest.push(i);
    const at = targetIndex - selected.filter((i) => i < targetIndex).length;
    const order = [...rest.slice(0, at), ...selected, ...rest.slice(at)];

    const firstHeader = entries.find((e) => e.kind === 'header');
    let current: string | null = firstHeader?.kind === 'header' ? firstHeader.key : null;
    const groups = new Map<string, string>();
    const ids: string[] = [];
    for (const index of order) {
      const entry = entries[index]!;
      if (entry.kind === 'header') current = entry.key;
      if (entry.kind !== 'task') continue;
      ids.push(entry.id);
      if (chosen.has(index)) {
        if (current === null) return null;
        groups.set(entry.id, current);
      }
    }
    return { orderedIDs: ids, movedGroups: groups };
  },
} as const;

export type ReorderTarget =
  | { kind: 'list'; id: string; grouping: GroupBy }
  | { kind: 'today'; date: Instant };

export const ReorderTarget = {
  list: (id: string, grouping: GroupBy): ReorderTarget => ({ kind: 'list', id, grouping }),
  today: (date: Instant): ReorderTarget => ({ kind: 'today', date }),
} as const;

type Hidden = ReadonlySet<string> | readonly string[];

function hiddenSet(hidden: Hidden | undefined): ReadonlySet<string> {
  if (hidden === undefined) return new Set();
  return hidden instanceof Set ? (hidden as ReadonlySet<string>) : new Set(hidden as readonly string[]);
}

type GroupItem = string | { readonly id: string };

export const ReorderEntries = {
  /** The entry list of a day's sections; folded sections show only their header. */
  today(items: readonly DayItem[], hiddenSlots?: Hidden): RowEntry[] {
    const hidden = hiddenSet(hiddenSlots);
    const out: RowEntry[] = [];
    for (const slot of SLOTS) {
      const inSlot = items.filter((item) => item.slot === slot);
      if (slot === 'allday' && inSlot.length === 0) continue;
      out.push(RowEntry.header(slot));
      if (hidden.has(slot)) continue;
      if (inSlot.length === 0) out.push(RowEntry.empty(slot));
      else for (const item of inSlot) out.push(item.entry);
    }
    return out;
  },

  /** The entry list of a list view. */
  list(
    groupKeys: readonly string[],
    grouped: boolean,
    isFolded: (key: string) => boolean,
    itemsOf: (key: string) => readonly GroupItem[],
  ): RowEntry[] {
    const out: RowEntry[] = [];
    for (const key of groupKeys) {
      out.push(RowEntry.header(key));
      if (grouped && isFolded(key)) continue;
      const items = itemsOf(key);
      if (items.length === 0) out.push(RowEntry.empty(key));
      else for (const item of items) out.push(RowEntry.task(typeof item === 'string' ? item : item.id));
    }
    return out;
  },

  revealedGroups(plan: ReorderPlan | null | undefined): Set<string> {
    return new Set(plan ? plan.movedGroups.values() : []);
  },

  /** Whether the plan moves a repeating task into a group other than its own. */
  movesRepeatingTaskToAnotherGroup(
    plan: ReorderPlan,
    tasks: readonly Task[],
    groupOf: (id: string) => string | null,
  ): boolean {
    for (const task of tasks) {
      if (task.repeatRule === 'none') continue;
      const group = plan.movedGroups.get(task.id);
      if (group !== undefined && group !== groupOf(task.id)) return true;
    }
    return false;
  },
} as const;

// ---- Timeline -----------------------------------------------------------------------------

/** A number's shortest text, never in exponent form, always with a decimal point. */
function decimalText(x: number): string {
  let text = String(x);
  if (/e/i.test(text)) {
    if (Number.isInteger(x)) text = BigInt(x).toString();
    else text = x.toFixed(20).replace(/0+$/, '');
  }
  if (!text.includes('.')) text += '.0';
  else if (text.endsWith('.')) text += '0';
  return text;
}

/** A stretch of free time in a day's timeline. */
export class TimeGap {
  readonly start: Instant;
  readonly end: Instant;
  readonly isRemainingDay: boolean;

  constructor(start: Instant, end: Instant, isRemainingDay = false) {
    this.start = start;
    this.end = end;
    this.isRemainingDay = isRemainingDay;
  }

  get id(): string {
    return `gap-${decimalText(ReferenceDate.seconds(this.start))}-${decimalText(ReferenceDate.seconds(this.end))}`;
  }

  get minutes(): number {
    return Math.max(0, Math.trunc((this.end - this.start) / 60_000));
  }

  durationLabel(strings: Localize, calendar: AppCalendar): string {
    // A gap to 23:59 counts the day's last minute too.
    const lastMinute = calendar.hour(this.end) === 23 && calendar.minute(this.end) === 59;
    const m = this.minutes + (lastMinute ? 1 : 0);
    if (m < 60) return strings('%lld분', m);
    if (m % 60 === 0) return strings('%lld시간', m / 60);
    return strings('%lld시간 %lld분', Math.floor(m / 60), m % 60);
  }

  title(strings: Localize, calendar: AppCalendar): string {
    const label = this.durationLabel(strings, calendar);
    return this.isRemainingDay ? strings('남은 하루 %@', label) : strings('%@ 비어 있음', label);
  }
}

export type TimelineRow =
  | { kind: 'item'; id: string; item: DayItem }
  | { kind: 'gap'; id: string; gap: TimeGap };

function untimed(items: readonly DayItem[], slot: string): DayItem[] {
  return items.filter((item) => item.start === null && !item.allDay && item.slot === slot);
}

function planned(items: readonly DayItem[]): DayItem[] {
  return items
    .filter((item) => item.start !== null && !item.allDay)
    .sort((a, b) => {
      if (a.start !== b.start) return a.start! - b.start!;
      if (a.end !== null && b.end !== null) return b.end - a.end;
      return 0;
    });
}

const MINUTE = 60_000;

function gapRow(gap: TimeGap): TimelineRow {
  return { kind: 'gap', id: gap.id, gap };
}

export const DayTimeline = {
  weekdayTitle(day: Instant, locale: string, zone: string): string {
    return DateFormatter.day(day, 'EEEE', locale, zone);
  },
  weekdaySymbol(day: Instant, locale: string, zone: string): string {
    return DateFormatter.day(day, 'EEE', locale, zone);
  },
  monthTitle(day: Instant, locale: string, zone: string): string {
    return DateFormatter.day(day, 'yMMMM', locale, zone);
  },

  anytime(items: readonly DayItem[]): DayItem[] {
    return untimed(items, 'anytime');
  },
  untimed,
  allDay(items: readonly DayItem[]): DayItem[] {
    return items.filter((item) => item.allDay);
  },
  planned,

  /** The timeline rows of a day with the free time between planned items. */
  rows(items: readonly DayItem[], day: Instant, now: Instant, calendar: AppCalendar): TimelineRow[] {
    const d0 = calendar.startOfDay(day);
    const last = nextDayStart(d0, calendar) - MINUTE;
    const isToday = calendar.isSameDay(day, now);
    const from = isToday ? Math.min(Math.floor(now / MINUTE) * MINUTE, last) : d0;
    const timed = planned(items);
    if (timed.length === 0) return [gapRow(new TimeGap(from, last, isToday))];
    const rows: TimelineRow[] = [];
    let cursor = from;
    for (const item of timed) {
      const start = item.start!;
      if (start - cursor >= MINUTE) rows.push(gapRow(new TimeGap(cursor, Math.min(start, last))));
      rows.push({ kind: 'item', id: RowEntry.id(item.entry), item });
      if (item.end !== null) cursor = Math.min(Math.max(cursor, item.end), last);
    }
    if (last - cursor >= MINUTE) rows.push(gapRow(new TimeGap(cursor, last)));
    return rows;
  },
} as const;

// ---- Day sections -------------------------------------------------------------------------

const EMPTY_TITLES: Readonly<Record<string, string>> = {
  anytime: '오늘 안에 언제든 하면 되는 일',
  morning: '아침에 할 일을 추가해 보세요',
  afternoon: '오후에 할 일을 추가해 보세요',
  evening: '저녁에 할 일을 추가해 보세요',
};

function values(items: readonly DayItem[], slot: string): DayItem[] {
  return items.filter((item) => item.slot === slot);
}

export const DaySections = {
  values,

  /** The bands drawn above the timeline, in order, with "time" last. */
  timelineGroups(items: readonly DayItem[]): string[] {
    const groups: string[] = [];
    if (items.some((item) => item.allDay)) groups.push('allday');
    groups.push('anytime');
    for (const slot of ['morning', 'afternoon', 'evening']) {
      if (untimed(items, slot).length > 0) groups.push(slot);
    }
    groups.push('time');
    return groups;
  },

  emptyTitle(slot: string, strings: Localize = localize): string {
    const key = Object.hasOwn(EMPTY_TITLES, slot) ? EMPTY_TITLES[slot] : undefined;
    if (key !== undefined) return strings(key);
    return strings('%@ 작업 추가', isSlot(slot) ? slotTitle(slot, strings) : strings(slot));
  },

  headerTitle(day: Instant, now: Instant, calendar: AppCalendar, strings: Localize, locale: string): string {
    return calendar.isSameDay(day, now) ? strings('오늘') : DayTimeline.weekdayTitle(day, locale, calendar.zone);
  },

  headerDate(day: Instant, now: Instant, calendar: AppCalendar, locale: string): string {
    return DateFormatter.day(day, calendar.isSameDay(day, now) ? 'MMMMdEEEE' : 'MMMMd', locale, calendar.zone);
  },

  displayCount(slot: string, layout: string, items: readonly DayItem[]): number {
    if (layout !== 'timeline') return values(items, slot).length;
    if (slot === 'anytime') return untimed(items, 'anytime').length;
    if (slot === 'morning' || slot === 'afternoon' || slot === 'evening') return untimed(items, slot).length;
    return values(items, slot).length;
  },

  reorderEntries(items: readonly DayItem[], hiddenSlots?: Hidden): RowEntry[] {
    return ReorderEntries.today(items, hiddenSlots);
  },

  slotDraft(slot: Task['slot'], day: Instant, calendar: AppCalendar): Task {
    return makeTask({ title: '', date: calendar.dayKey(day), slot });
  },

  gapDraft(gap: TimeGap, day: Instant, calendar: AppCalendar): Task {
    return makeTask({
      title: '',
      date: calendar.dayKey(day),
      slot: 'time',
      startMinute: minuteOfDay(gap.start, calendar),
      minutes: Math.min(30, Math.max(1, gap.minutes)),
    });
  },

  needsRecurrenceScope(plan: ReorderPlan | null | undefined, tasks: readonly Task[], items: readonly DayItem[]): boolean {
    if (!plan) return false;
    return ReorderEntries.movesRepeatingTaskToAnotherGroup(plan, tasks, (id) => {
      for (const slot of SLOTS) {
        if (values(items, slot).some((item) => item.entry.kind === 'task' && item.entry.id === id)) return slot;
      }
      return null;
    });
  },

  /** The folded sections that stay folded after a drop: those the plan moved a task into open. */
  revealedAfterDrop(plan: ReorderPlan | null | undefined, hiddenSlots: Hidden): Set<string> {
    const opened = [...ReorderEntries.revealedGroups(plan)].filter(isSlot);
    const out = new Set(hiddenSet(hiddenSlots));
    for (const slot of opened) out.delete(slot);
    return out;
  },
} as const;

// ---- List tasks on a day ------------------------------------------------------------------

/** A to-do of a list turned into a one-off task of a day; its id stays, so it leaves its list. */
export function listTaskOnDay(task: Task, day: DayKey): Task {
  const moved = patched(task, {
    listID: undefined,
    focusScheduleEnd: undefined,
    endDate: undefined,
    scopeStart: undefined,
    seriesID: undefined,
  });
  moved.date = day;
  moved.slot = 'anytime';
  moved.repeatRule = 'none';
  moved.doneDays = [];
  moved.excludedDays = [];
  moved.subtasks = task.subtasks.map((sub) => ({ ...sub, doneDays: [] }));
  return moved;
}
