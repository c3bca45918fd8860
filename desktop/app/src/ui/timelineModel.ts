// The rules of moving blocks on a timeline: places, snapping, keyboard steps and applying a move.
import type { CSSProperties } from 'react';
import { listTaskOnDay } from '../model/dayRows';
import { isDoneOn, occursOn } from '../model/occurrence';
import type { Task } from '../model/records';
import { moveSeriesSlot, type RepeatScope } from '../model/taskOps';
import { findTask } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import { DateFormatter, languageOf, type AppCalendar, type AppLocale, type DayKey, type Instant } from '../time';
import { bandLabel, DAY_HOUR_HEIGHT, MIN_BLOCK_PX, type DayLayout, type LanePlace } from './dayLayout';

export { DAY_HOUR_HEIGHT, MIN_BLOCK_PX };
import { dateAtMinute, dayStartOf, timeLabel, type TimeContext } from './timeHelpers';

export const WEEK_HOUR_HEIGHT = 52;
export const DRAG_THRESHOLD_PX = 4;
export const SNAP_MINUTES = 15;
export const LATEST_START = 1425;
export const GRID_EDGE_PX = 40;
export const BAND_EDGE_PX = 16;
export const BAND_ENTRY_MARGIN_PX = 12;
export const SCROLL_START_MARGIN_PX = 12;
export const MAX_SCROLL_SPEED = 16;

export type BandSlot = 'allday' | 'anytime' | 'morning' | 'afternoon' | 'evening';

/** The bands in display order. */
export const bandSlots: readonly BandSlot[] = ['allday', 'anytime', 'morning', 'afternoon', 'evening'];

/** A block being moved; `minutes` and `via` only in a view's moving state. */
export interface GridMove {
  readonly taskID: string;
  readonly from: DayKey;
  readonly to: DayKey;
  /** A band, or "time" for the timetable. */
  readonly slot: string;
  readonly start: number;
  readonly minutes?: number;
  readonly via?: 'pointer' | 'keyboard';
}

/** A list to-do dropped on a view; `minute` null for the bands. */
export interface ScheduleDrop {
  readonly taskID: string;
  readonly day: DayKey;
  readonly minute: number | null;
}

/** A block as the drag code sees it: its own place and its length. */
export interface GridBlock {
  readonly taskID: string;
  readonly from: DayKey;
  readonly slot: string;
  readonly start: number;
  readonly minutes: number;
}

export function ownPlace(block: GridBlock): GridMove {
  return { taskID: block.taskID, from: block.from, to: block.from, slot: block.slot, start: block.start };
}

export function isSamePlace(a: GridMove, b: GridMove): boolean {
  if (a.from !== b.from || a.to !== b.to || a.slot !== b.slot) return false;
  return a.slot !== 'time' || a.start === b.start;
}

/** Whether two moves name the same target (day, slot and, on the timetable, start). */
export function sameTarget(a: GridMove | null, b: GridMove | null): boolean {
  if (a === null || b === null) return a === b;
  return a.taskID === b.taskID && a.to === b.to && a.slot === b.slot && (a.slot !== 'time' || a.start === b.start);
}

export function snapMinute(minute: number): number {
  const snapped = Math.round(minute / SNAP_MINUTES) * SNAP_MINUTES;
  return Math.min(LATEST_START, Math.max(0, snapped));
}

export type BlockVariant = 'day' | 'week';

export interface BlockGeometry {
  readonly short: boolean;
  readonly style: CSSProperties;
}

export function blockGeometry(variant: BlockVariant, start: number, end: number, hourHeight: number, lane: LanePlace): BlockGeometry {
  const height = Math.max(MIN_BLOCK_PX, ((end - start) * hourHeight) / 60 - 2);
  const top = (start * hourHeight) / 60 + 1;
  const style = { top: `${top}px`, height: `${height}px`, '--lane': lane.lane, '--lanes': lane.lanes } as CSSProperties;
  return { short: height < (variant === 'day' ? 40 : 34), style };
}

/** The bands of the layouts, in order; a drag onto the bands opens every band but all day. */
export function visibleBands(layouts: readonly DayLayout[], dragging: boolean): string[] {
  const present = new Set(layouts.flatMap((layout) => layout.bands.map((band) => band.slot)));
  return bandSlots.filter((slot) => present.has(slot) || (dragging && slot !== 'allday'));
}

/** The number of bands shown only because of a drag, for the band area's height cap. */
export function bandOpenedStyle(layouts: readonly DayLayout[], dragging: boolean): CSSProperties {
  const opened = visibleBands(layouts, dragging).length - visibleBands(layouts, false).length;
  return { '--opened': opened } as CSSProperties;
}

export function isRepeatingScheduled(task: Task): boolean {
  return task.listID === undefined && task.repeatRule !== 'none';
}

function taskOf(store: PlannerStore, taskID: string): Task | undefined {
  return findTask(store.profile, taskID);
}

/** The task exists, occurs on the day and is not done on it. */
export function canMoveOccurrence(store: PlannerStore, taskID: string, dayKey: DayKey): boolean {
  const task = taskOf(store, taskID);
  if (task === undefined) return false;
  const cal = store.clock.calendar;
  const day = dayStartOf(cal, dayKey, Number.NaN);
  if (Number.isNaN(day)) return false;
  return occursOn(task, day, cal) && !isDoneOn(task, day, cal);
}

function bandOfMinute(minute: number): string {
  if (minute < 720) return 'morning';
  if (minute < 1080) return 'afternoon';
  return 'evening';
}

/**
 * The move after a key: a new move, the same move when there is nothing to do, or null for
 * a key that is not handled.
 */
export function keyboardStep(move: GridMove, key: string, shift: boolean, days: readonly DayKey[], bands: readonly string[]): GridMove | null {
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    if (days.length < 2) return null;
    const index = days.indexOf(move.to);
    const next = index < 0 ? -1 : index + (key === 'ArrowLeft' ? -1 : 1);
    if (next < 0 || next >= days.length) return move;
    return { ...move, to: days[next]! };
  }
  if (key !== 'ArrowUp' && key !== 'ArrowDown') return null;
  if (move.slot === 'time') {
    if (key === 'ArrowUp') {
      if (shift) return { ...move, slot: bandOfMinute(move.start) };
      if (move.start <= 0) {
        const last = bands[bands.length - 1];
        return last === undefined ? move : { ...move, slot: last };
      }
      return { ...move, start: snapMinute(move.start - SNAP_MINUTES) };
    }
    if (shift) return move;
    const start = snapMinute(move.start + SNAP_MINUTES);
    return start === move.start ? move : { ...move, start };
  }
  const index = bands.indexOf(move.slot);
  if (key === 'ArrowUp') {
    if (shift || index <= 0) return move;
    return { ...move, slot: bands[index - 1]! };
  }
  if (shift || index === bands.length - 1) return { ...move, slot: 'time' };
  return { ...move, slot: bands[index + 1]! };
}

export interface FocusTarget {
  readonly taskID: string;
  readonly day: DayKey;
}

/** Applies a move with a scope; answers the block to focus afterwards. */
export function applyGridMove(store: PlannerStore, move: GridMove, scope: RepeatScope): FocusTarget | null {
  const task = taskOf(store, move.taskID);
  if (task === undefined) return null;
  const slot = move.slot as Task['slot'];
  const startMinute = move.slot === 'time' ? move.start : task.startMinute;
  if (isRepeatingScheduled(task) && scope === 'all') {
    moveSeriesSlot(store, task.id, move.to !== move.from ? { slot, startMinute, date: move.to } : { slot, startMinute });
    return { taskID: task.id, day: move.to };
  }
  const before = new Set(store.profile.tasks.map((t) => t.id));
  const cal = store.clock.calendar;
  const fromDay = dayStartOf(cal, move.from, store.clock.now());
  store.edit({ ...task, slot, startMinute, date: move.to }, task, scope, fromDay, move.from);
  const added = store.profile.tasks.find((t) => !before.has(t.id));
  return { taskID: added?.id ?? task.id, day: move.to };
}

/** The y of a moving block's start and, when 16 px or more below, of its end. */
export function blockEdgeMarks(move: GridMove, hourHeight: number): number[] {
  const top = (move.start * hourHeight) / 60;
  const end = Math.min(1440, move.start + (move.minutes ?? 0));
  const bottom = (end * hourHeight) / 60;
  return bottom - top >= 16 ? [top, bottom] : [top];
}

/** "Wednesday, March 4, 9:30 AM": where a move lands. */
export function dropTargetLabel(cal: AppCalendar, move: GridMove, ctx: TimeContext, locale: string | AppLocale): string {
  const day = dayStartOf(cal, move.to, Number.NaN);
  const dayStart = Number.isNaN(day) ? cal.startOfDay(Date.now()) : day;
  const date = DateFormatter.day(dayStart, 'MMMMdEEEE', locale, cal.zone);
  const place = move.slot === 'time' ? timeLabel(dateAtMinute(cal, dayStart, move.start), ctx) : bandLabel(move.slot);
  const identifier = typeof locale === 'string' ? locale : locale.identifier;
  return languageOf(identifier) === 'en' ? `${date}, ${place}` : `${date} ${place}`;
}

/** Puts a list to-do dropped on a day onto that day; answers its id, or null. */
export function placeListTask(store: PlannerStore, drop: ScheduleDrop): string | null {
  const task = taskOf(store, drop.taskID);
  if (task === undefined || task.listID === undefined) return null;
  let placed = listTaskOnDay(task, drop.day);
  if (drop.minute !== null) placed = { ...placed, slot: 'time', startMinute: drop.minute };
  store.upsert(placed);
  return placed.id;
}

export interface IncomingPreview {
  readonly moving: GridMove | null;
  readonly bandDay: DayKey | null;
}

const NO_PREVIEW: IncomingPreview = { moving: null, bandDay: null };

/** What a view shows of a list to-do dragged over it. */
export function incomingPreview(store: PlannerStore, incoming: ScheduleDrop | null, dayKeys: readonly DayKey[]): IncomingPreview {
  if (incoming === null || !dayKeys.includes(incoming.day)) return NO_PREVIEW;
  const task = taskOf(store, incoming.taskID);
  if (task === undefined) return NO_PREVIEW;
  if (incoming.minute === null) return { moving: null, bandDay: incoming.day };
  return {
    moving: { taskID: task.id, from: '', to: incoming.day, slot: 'time', start: incoming.minute, minutes: task.minutes, via: 'pointer' },
    bandDay: null,
  };
}

/** The half hour under a click on a bare column. */
export function createMinuteAt(y: number, hourHeight: number): number {
  return Math.min(47, Math.max(0, Math.floor((y / hourHeight) * 2))) * 30;
}

export interface FirstScroll {
  /** Start minute of the first planned task block, or null. */
  readonly firstStart: number | null;
  readonly hourHeight: number;
  /** The now line's offset, or null when the day is not today. */
  readonly nowOffset: number | null;
  readonly visibleHeight: number;
}

/** The timetable's opening scroll offset, before the scroller clamps it. */
export function firstScrollOffset({ firstStart, hourHeight, nowOffset, visibleHeight }: FirstScroll): number {
  const minute = firstStart === null ? 420 : Math.min(420, Math.floor(firstStart / 60) * 60);
  const offset = (minute * hourHeight) / 60;
  if (nowOffset !== null && nowOffset > offset + visibleHeight * 0.66) return nowOffset - visibleHeight / 3;
  return offset;
}

export function eventTitle(event: { readonly title: string }, lookup: (key: string) => string): string {
  return event.title.trim() === '' ? lookup('일정') : event.title;
}

/** The instant of a day key for the views: the fallback when the key is not a real day. */
export function viewDay(cal: AppCalendar, key: DayKey, now: Instant): Instant {
  return dayStartOf(cal, key, cal.startOfDay(now));
}
