// The layout of one day of a view: timed blocks in lanes, calendar events, the untimed bands.
import { localize, type Localize } from '../i18n';
import { DayItems, DaySections, DayTimeline, RowEntry, type DayEvent, type DayItem } from '../model/dayRows';
import type { Task } from '../model/records';
import type { AppCalendar, DayKey, Instant } from '../time';
import { hourLabel, minuteOfDay, type TimeContext } from './timeHelpers';

/** A calendar event as the device calendars give it. */
export interface CalendarEvent {
  readonly id: string;
  readonly title: string;
  readonly start: Instant;
  readonly end: Instant;
  readonly calendarID?: string;
  readonly allDay: boolean;
}

/** A block's lane and the number of lanes of its overlap cluster. */
export interface LanePlace {
  readonly lane: number;
  readonly lanes: number;
}

export interface PlannedTask {
  readonly item: DayItem;
  readonly task: Task;
  /** Minutes from the day's start, 0..1440. */
  readonly start: number;
  readonly end: number;
  readonly lane: LanePlace;
}

export interface PlannedEvent {
  readonly item: DayItem;
  readonly event: CalendarEvent;
  readonly start: number;
  readonly end: number;
  readonly lane: LanePlace;
}

export interface DayBand {
  readonly slot: string;
  readonly tasks: Task[];
}

export interface DayLayout {
  readonly day: Instant;
  readonly key: DayKey;
  readonly planned: PlannedTask[];
  readonly events: PlannedEvent[];
  readonly allDayEvents: CalendarEvent[];
  readonly bands: DayBand[];
}

/** What the layout reads of the planner store. */
export interface LayoutStore {
  readonly clock: { readonly calendar: AppCalendar };
  todayTasks(date: Instant): Task[];
}

export interface LaneItem {
  readonly id: string;
  readonly start: number;
  readonly end: number;
}

/**
 * Lanes for items in display order: a block takes the lowest lane free at its start, and
 * every block of an overlap cluster reports the cluster's lane count.
 */
export function assignLanes(items: readonly LaneItem[]): Map<string, LanePlace> {
  const out = new Map<string, LanePlace>();
  let latestEnd = -Infinity;
  let members: { id: string; lane: number }[] = [];
  let laneEnds: number[] = [];
  const close = () => {
    for (const member of members) out.set(member.id, { lane: member.lane, lanes: laneEnds.length });
    members = [];
    laneEnds = [];
  };
  for (const item of items) {
    if (item.start >= latestEnd) {
      close();
      latestEnd = item.end;
    } else if (item.end > latestEnd) {
      latestEnd = item.end;
    }
    let lane = laneEnds.findIndex((end) => end <= item.start);
    if (lane < 0) {
      lane = laneEnds.length;
      laneEnds.push(item.end);
    } else {
      laneEnds[lane] = item.end;
    }
    members.push({ id: item.id, lane });
  }
  close();
  return out;
}

/** The day items of one band. */
export function bandItems(items: readonly DayItem[], slot: string): DayItem[] {
  if (slot === 'allday') return DayTimeline.allDay(items);
  if (slot === 'anytime') return DayTimeline.anytime(items);
  return DayTimeline.untimed(items, slot);
}

const BAND_LABELS: Readonly<Record<string, string>> = {
  allday: '하루 종일',
  anytime: '언제든지',
  morning: '아침',
  afternoon: '오후',
  evening: '저녁',
  time: '특정 시간',
};

export function bandLabel(slot: string, lookup: Localize = localize): string {
  const key = Object.hasOwn(BAND_LABELS, slot) ? BAND_LABELS[slot] : undefined;
  return lookup(key ?? slot);
}

function nextDay(cal: AppCalendar, day: Instant): Instant {
  return cal.startOfDay(cal.addingDays(1, day));
}

const SOLO: LanePlace = { lane: 0, lanes: 1 };

/** The shortest a block is drawn, whatever its length. */
export const MIN_BLOCK_PX = 22;
/** The day view's hour height, the layout's default. */
export const DAY_HOUR_HEIGHT = 64;

/** The minute a block's drawn box ends at: a short block is drawn longer than it lasts. */
export function drawnEnd(start: number, end: number, hourHeight: number): number {
  // The box is 2 px shorter than its time, with a 22 px floor.
  return Math.max(end, start + ((MIN_BLOCK_PX + 2) * 60) / hourHeight);
}

/** A day laid out for a timetable of `hourHeight` px per hour: lanes follow the drawn boxes. */
export function dayLayout(store: LayoutStore, day: Instant, events: readonly CalendarEvent[] = [], hourHeight: number = DAY_HOUR_HEIGHT): DayLayout {
  const cal = store.clock.calendar;
  const d0 = cal.startOfDay(day);
  const d1 = nextDay(cal, d0);
  const sources: DayEvent[] = events.map((event) => ({
    id: event.id,
    title: event.title,
    start: event.start,
    end: event.end,
    isAllDay: event.allDay || (event.start <= d0 && event.end >= d1),
  }));
  const byEventID = new Map(events.map((event) => [event.id, event] as const));
  const tasks = store.todayTasks(d0);
  const byTaskID = new Map(tasks.map((task) => [task.id, task] as const));
  const items = DayItems.items(tasks, sources, d0, cal, byTaskID.keys());

  interface Timed {
    id: string;
    item: DayItem;
    task: Task | null;
    event: CalendarEvent | null;
    start: number;
    end: number;
  }
  const timed: Timed[] = [];
  for (const item of DayTimeline.planned(items)) {
    if (item.start === null) continue;
    const task = item.entry.kind === 'task' ? (byTaskID.get(item.entry.id) ?? null) : null;
    const event = item.entry.kind === 'event' ? (byEventID.get(item.entry.eventID) ?? null) : null;
    if (task === null && event === null) continue;
    const start = minuteOfDay(cal, d0, item.start);
    const end = Math.max(start, minuteOfDay(cal, d0, item.end ?? item.start));
    timed.push({ id: RowEntry.id(item.entry), item, task, event, start, end });
  }
  // A block shorter than its drawn box takes the room it is drawn in, so boxes never overlap.
  const lanes = assignLanes(timed.map((t) => ({ id: t.id, start: t.start, end: drawnEnd(t.start, t.end, hourHeight) })));

  const planned: PlannedTask[] = [];
  const plannedEvents: PlannedEvent[] = [];
  for (const t of timed) {
    const lane = lanes.get(t.id) ?? SOLO;
    if (t.task !== null) planned.push({ item: t.item, task: t.task, start: t.start, end: t.end, lane });
    else if (t.event !== null) plannedEvents.push({ item: t.item, event: t.event, start: t.start, end: t.end, lane });
  }
  const allDayEvents: CalendarEvent[] = [];
  for (const item of DayTimeline.allDay(items)) {
    if (item.entry.kind !== 'event') continue;
    const event = byEventID.get(item.entry.eventID);
    if (event !== undefined) allDayEvents.push(event);
  }
  const bands: DayBand[] = DaySections.timelineGroups(items)
    .filter((slot) => slot !== 'time')
    .map((slot) => ({
      slot,
      tasks: bandItems(items, slot).flatMap((item) => {
        const task = item.entry.kind === 'task' ? byTaskID.get(item.entry.id) : undefined;
        return task === undefined ? [] : [task];
      }),
    }));
  return { day: d0, key: cal.dayKey(d0), planned, events: plannedEvents, allDayEvents, bands };
}

export interface HourMark {
  readonly y: number;
  readonly text: string;
}

const AVOID_PX = 18;

/** The labels of the time ruler; hours a clock change removes and labels near `avoid` are left out. */
export function hourMarks(cal: AppCalendar, day: Instant, ctx: TimeContext, hourHeight: number, avoid: readonly number[] = []): HourMark[] {
  const near = (y: number) => avoid.some((a) => Math.abs(a - y) < AVOID_PX);
  const marks: HourMark[] = [];
  for (let hour = 0; hour < 24; hour++) {
    const at = cal.dateBySetting(hour, 0, 0, day);
    if (at === null || cal.hour(at) !== hour) continue;
    const y = hour * hourHeight;
    if (near(y)) continue;
    marks.push({ y, text: hourLabel(at, ctx) });
  }
  const bottom = 24 * hourHeight;
  if (!near(bottom)) marks.push({ y: bottom, text: hourLabel(nextDay(cal, day), ctx) });
  return marks;
}
