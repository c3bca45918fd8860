import type { AppCalendar, DayKey, Instant } from '../time';
import type { AppData, Profile, Task } from './records';

/** What the task and focus operations need from their caller: the calendar, the instant and an id maker. */
export interface OpsContext {
  cal: AppCalendar;
  now: Instant;
  newId: () => string;
}

/** "one" (the occurrence), "future" (it and every later one), "all" (the whole series). */
export type RepeatScope = 'one' | 'future' | 'all';

export const repeatScopes: readonly RepeatScope[] = ['one', 'future', 'all'];

export function isRepeatScope(value: unknown): value is RepeatScope {
  return value === 'one' || value === 'future' || value === 'all';
}

/** Records that a repeating task was split into share this key. */
export function seriesKey(task: Task): string {
  return task.seriesID ?? task.id;
}

/** The first task with the id (a profile may, after a bad merge, hold an id twice). */
export function findTask(profile: Profile, id: string): Task | undefined {
  return profile.tasks.find((task) => task.id === id);
}

export function taskIndex(profile: Profile, id: string): number {
  return profile.tasks.findIndex((task) => task.id === id);
}

/** The done mark of a task for a day: the day key, or "list" for a to-do. */
export function doneMark(task: Task, day: DayKey): string {
  return task.listID !== undefined ? 'list' : day;
}

export function isDoneOnDay(task: Task, day: DayKey): boolean {
  return task.doneDays.includes(doneMark(task, day));
}

export function isRepeating(task: Task): boolean {
  return task.repeatRule !== 'none';
}

// Sets are held as arrays in first-seen order without repeats.
export function setWith<T>(set: readonly T[], value: T): T[] {
  return set.includes(value) ? [...set] : [...set, value];
}

export function setWithout<T>(set: readonly T[], value: T): T[] {
  return set.filter((item) => item !== value);
}

export function sameSet<T>(a: readonly T[] | undefined, b: readonly T[] | undefined): boolean {
  if (a === undefined || b === undefined) return a === b;
  const left = new Set(a);
  const right = new Set(b);
  if (left.size !== right.size) return false;
  for (const item of left) if (!right.has(item)) return false;
  return true;
}

/** The earlier of two day keys (text order is day order). */
export function earlierDay(a: DayKey, b: DayKey): DayKey {
  return a < b ? a : b;
}

/** The day key of the day before the instant's day. */
export function dayBefore(cal: AppCalendar, instant: Instant): DayKey {
  return cal.dayKey(cal.addingDays(-1, instant));
}

/** Minute of the local day of an instant. */
export function minuteOfDay(cal: AppCalendar, instant: Instant): number {
  return cal.hour(instant) * 60 + cal.minute(instant);
}

/** The document with the profile at an index replaced. */
export function withProfileAt(data: AppData, index: number, profile: Profile): AppData {
  if (data.profiles[index] === profile) return data;
  const profiles = data.profiles.slice();
  profiles[index] = profile;
  return { ...data, profiles };
}

/** Replaces the first task with the task's id; the same profile when there is none. */
export function replaceTask(profile: Profile, task: Task): Profile {
  const index = taskIndex(profile, task.id);
  if (index < 0) return profile;
  const tasks = profile.tasks.slice();
  tasks[index] = task;
  return { ...profile, tasks };
}

/** The profile without its focus session. */
export function withoutFocus(profile: Profile): Profile {
  if (profile.focus === undefined) return profile;
  const { focus: _dropped, ...rest } = profile;
  return rest;
}

/** The profile with its focus session set. */
export function withFocus(profile: Profile, focus: Profile['focus']): Profile {
  return focus === undefined ? withoutFocus(profile) : { ...profile, focus };
}

/** A whole number for an integer field that came from the interface; non-finite values stay as they are. */
export function roundInt(value: number): number {
  return Number.isFinite(value) ? Math.round(value) : value;
}

/** A copy of a record without the given optional fields. */
export function omit<T extends object, K extends keyof T>(record: T, ...keys: K[]): T {
  const copy = { ...record };
  for (const key of keys) delete copy[key];
  return copy;
}
