// The task menu's rules: which task a request acts on, the timer action, placement and focus.
import type { CSSProperties } from 'react';
import { occursOn } from '../model/occurrence';
import type { Task } from '../model/records';
import { isDoneOnDay, seriesKey } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import type { DayKey, Instant } from '../time';
import { dayStartOf } from './timeHelpers';

export type TimerAction = 'start' | 'restart' | 'pause' | 'resume';

/** Titles of the task-timer actions, and their variants for an editor with unsaved changes. */
export const timerMenuLabels: Readonly<Record<TimerAction, { readonly title: string; readonly discarding: string }>> = {
  start: { title: '작업 시작', discarding: '변경 취소하고 작업 시작' },
  restart: { title: '작업 재시작', discarding: '변경 취소하고 작업 재시작' },
  pause: { title: '작업 일시 정지', discarding: '변경 취소하고 작업 일시 정지' },
  resume: { title: '작업 재개', discarding: '변경 취소하고 작업 재개' },
};

export function timerActionFor(store: PlannerStore, task: Task, dayKey: DayKey): TimerAction {
  const focus = store.profile.focus;
  if (focus !== undefined && focus.taskID === task.id && (focus.day === dayKey || task.repeatRule === 'none')) {
    return focus.pausedRemaining !== undefined ? 'resume' : 'pause';
  }
  return isDoneOnDay(task, dayKey) ? 'restart' : 'start';
}

/** Starts the task's focus as if the day were selected, and puts the selection back. */
export function startTaskOnDay(store: PlannerStore, task: Task, dayKey: DayKey, now: Instant): void {
  const previous = store.selectedDate;
  store.selectedDate = dayStartOf(store.clock.calendar, dayKey, now);
  try {
    store.start(task, now);
  } finally {
    store.selectedDate = previous;
  }
}

export function runTaskTimer(store: PlannerStore, task: Task, dayKey: DayKey, now: Instant): void {
  const action = timerActionFor(store, task, dayKey);
  if (action === 'pause' || action === 'resume') store.pauseResume(now);
  else startTaskOnDay(store, task, dayKey, now);
}

/**
 * The task a (task, day) pair acts on: the task when it is a to-do or occurs that day,
 * else the one member of its series that occurs that day.
 */
export function resolveOccurrence(store: PlannerStore, taskID: string, dayKey: DayKey, exclude: readonly string[] = []): Task | null {
  const tasks = store.profile.tasks;
  const task = tasks.find((t) => t.id === taskID);
  if (task === undefined) return null;
  if (task.listID !== undefined) return task;
  const cal = store.clock.calendar;
  const day = dayStartOf(cal, dayKey, Number.NaN);
  if (!Number.isNaN(day) && occursOn(task, day, cal)) return task;
  if (task.repeatRule === 'none' || Number.isNaN(day)) return null;
  const key = seriesKey(task);
  const found = tasks.filter((t) => (t.seriesID ?? t.id) === key && !exclude.includes(t.id) && occursOn(t, day, cal));
  return found.length === 1 ? found[0]! : null;
}

export const MENU_WIDTH_ROOM = 256;

/** Where a menu opened at a point goes: downwards in the window's upper half, else upwards. */
export function menuPlacement(x: number, y: number, width: number, height: number): CSSProperties {
  const left = Math.max(8, Math.min(x, width - MENU_WIDTH_ROOM));
  if (y < height / 2) return { left, top: y + 4, maxHeight: height - y - 16 };
  return { left, bottom: height - y + 4, maxHeight: y - 16 };
}

/**
 * The elements to try for the focus after an action, in order: the anchor, the buttons
 * after it, then the buttons before it, nearest first.
 */
export function focusCandidates<T>(buttons: readonly T[], anchor: T | null): T[] {
  const index = anchor === null ? -1 : buttons.indexOf(anchor);
  if (index < 0) return anchor === null ? [...buttons] : [anchor, ...buttons];
  return [anchor!, ...buttons.slice(index + 1), ...buttons.slice(0, index).reverse()];
}
