import { appClock, dateFromDayKey, ReferenceDate } from '../time';
import type { AppCalendar, DayKey, Instant } from '../time';
import { DayItems, listTaskOnDay, type ReorderPlan, type ReorderTarget } from './dayRows';
import { advanceSubtaskIn, firstOpenSubtask, refitFocus } from './focus';
import { dependsOnStartDate, occursOn } from './occurrence';
import { applySubTimer, makeTask, newId as makeId } from './records';
import type { AppData, ListView, Profile, Subtask, Task } from './records';
import {
  dayBefore,
  doneMark,
  earlierDay,
  findTask,
  isDoneOnDay,
  isRepeatScope,
  isRepeating,
  omit,
  replaceTask,
  roundInt,
  sameSet,
  seriesKey,
  setWith,
  setWithout,
  taskIndex,
  withoutFocus,
  withProfileAt,
  type OpsContext,
  type RepeatScope,
} from './taskOpsCommon';

export {
  isRepeatScope,
  repeatScopes,
  seriesKey,
  type OpsContext,
  type RepeatScope,
} from './taskOpsCommon';

/** Options of the document-wide operations; absent members come from the window's clock and the UUID maker. */
export interface OpsOptions {
  now?: Instant;
  newId?: () => string;
}

export function opsContext(cal: AppCalendar, options?: OpsOptions): OpsContext {
  return { cal, now: options?.now ?? appClock.now(), newId: options?.newId ?? makeId };
}

/** Integer fields of a task handed in by the interface, made whole so the stored document stays readable. */
export function roundedTask(task: Task): Task {
  const whole = (n: number) => roundInt(n) === n;
  const needs =
    !whole(task.minutes) || !whole(task.startMinute) || !whole(task.interval) ||
    task.customDays.some((d) => !whole(d)) || (task.customMonthDays?.some((d) => !whole(d)) ?? false) ||
    task.subtasks.some((s) => !whole(s.minutes));
  if (!needs) return task;
  const next: Task = {
    ...task,
    minutes: roundInt(task.minutes),
    startMinute: roundInt(task.startMinute),
    interval: roundInt(task.interval),
    customDays: unique(task.customDays.map(roundInt)),
    subtasks: task.subtasks.map((s) => (whole(s.minutes) ? s : { ...s, minutes: roundInt(s.minutes) })),
  };
  if (task.customMonthDays !== undefined) next.customMonthDays = unique(task.customMonthDays.map(roundInt));
  return next;
}

function unique<T>(items: T[]): T[] {
  return [...new Set(items)];
}

// ---------------------------------------------------------------------------------------------
// Adding, replacing, done history

/** Appends a task with a new id, or puts it in the place of the stored one and refits a focus on it. */
export function upsertTask(profile: Profile, task: Task, ctx: OpsContext): Profile {
  const index = taskIndex(profile, task.id);
  if (index < 0) return { ...profile, tasks: [...profile.tasks, task] };
  const stored = profile.tasks[index]!;
  const tasks = profile.tasks.slice();
  tasks[index] = task;
  return refitFocus(stored, task, { ...profile, tasks }, ctx);
}

/** The edited task with the done history of the stored task: edits never change what was done. */
export function keepDoneHistory(profile: Profile, edited: Task, storedID: string): Task {
  const stored = findTask(profile, storedID);
  if (!stored) return edited;
  return {
    ...edited,
    doneDays: stored.doneDays,
    excludedDays: stored.excludedDays,
    subtasks: edited.subtasks.map((sub) => {
      const before = stored.subtasks.find((s) => s.id === sub.id);
      return { ...sub, doneDays: before ? before.doneDays : [] };
    }),
  };
}

// ---------------------------------------------------------------------------------------------
// Editing with a repeat scope

function sameNumberSet(a: readonly number[] | undefined, b: readonly number[] | undefined): boolean {
  return sameSet(a, b);
}

function repeatDiffers(a: Task, b: Task): boolean {
  return (
    a.repeatRule !== b.repeatRule ||
    a.interval !== b.interval ||
    a.customUnit !== b.customUnit ||
    !sameNumberSet(a.customDays, b.customDays) ||
    !sameNumberSet(a.customMonthDays, b.customMonthDays)
  );
}

interface SeriesEdit {
  edited: Task;
  key: string;
  day: DayKey; // P
  instant: Instant;
  dateChanged: boolean;
  repeatChanged: boolean;
  repeatRemoved: boolean;
  cal: AppCalendar;
}

/** A part of the series rewritten with the edit, keeping its own bounds and done history. */
function rewritePart(part: Task, e: SeriesEdit): Task {
  let next: Task = {
    ...omit(e.edited, 'scopeStart', 'endDate'),
    id: part.id,
    excludedDays: part.excludedDays,
    doneDays: part.doneDays,
    seriesID: e.key,
  };
  if (part.scopeStart !== undefined) next.scopeStart = part.scopeStart;
  if (part.endDate !== undefined) next.endDate = part.endDate;
  if (part.repeatRule === 'none') {
    next = { ...next, repeatRule: 'none', date: part.date };
  } else {
    next.date = e.dateChanged ? e.edited.date : part.date;
    if (e.repeatRemoved) {
      if (!e.dateChanged) next.date = e.day;
      next = { ...omit(next, 'scopeStart', 'endDate'), excludedDays: [] };
    } else if (e.repeatChanged && !e.dateChanged && dependsOnStartDate(next)) {
      const bare: Task = { ...omit(next, 'scopeStart', 'endDate'), excludedDays: [] };
      if (!occursOn(bare, e.instant, e.cal)) next.date = e.day;
    }
  }
  next.subtasks = next.subtasks.map((sub) => {
    const before = part.subtasks.find((s) => s.id === sub.id);
    return before ? { ...sub, doneDays: before.doneDays } : sub;
  });
  return next;
}

/** Start of a part of a series: its scope start, else its date. */
function partStart(task: Task): DayKey {
  return task.scopeStart ?? task.date;
}

/**
 * Applies an edit of a task to the document. `stored` is null for a new task; `date` is the
 * instant of the edited occurrence and `openedDay` the day the editor showed it on.
 */
export function editTask(
  data: AppData,
  profileID: string,
  edited: Task,
  stored: Task | null,
  scope: RepeatScope,
  date: Instant,
  cal: AppCalendar,
  openedDay?: DayKey | null,
  options?: OpsOptions,
): AppData {
  const index = data.profiles.findIndex((p) => p.id === profileID);
  const profile = data.profiles[index];
  if (!profile) return data;
  const ctx = opsContext(cal, options);
  return withProfileAt(data, index, editInProfile(profile, edited, stored, scope, date, openedDay ?? undefined, ctx));
}

function editInProfile(
  profile: Profile,
  edited: Task,
  given: Task | null,
  scope: RepeatScope,
  date: Instant,
  openedDay: DayKey | undefined,
  ctx: OpsContext,
): Profile {
  if (given === null) return upsertTask(profile, edited, ctx);
  const stored = findTask(profile, given.id);
  if (!stored) return profile;

  // A dated task moved into a list becomes a to-do of it.
  if (stored.listID === undefined && edited.listID !== undefined) {
    let moved: Task = { ...omit(keepDoneHistory(profile, edited, stored.id), 'listID', 'seriesID'), id: stored.id, repeatRule: stored.repeatRule };
    if (stored.seriesID !== undefined) moved.seriesID = stored.seriesID;
    let next = replaceTask(profile, moved);
    next = moveTaskToList(next, stored.id, edited.listID);
    moved = findTask(next, stored.id)!;
    if (moved.listID === edited.listID) {
      next = replaceTask(next, { ...moved, priority: edited.priority, eisenhower: edited.eisenhower });
    }
    return next;
  }

  if (!isRepeating(stored) || stored.listID !== undefined) {
    return upsertTask(profile, keepDoneHistory(profile, edited, stored.id), ctx);
  }
  if (!isRepeatScope(scope)) return profile;

  const repeatChanged = repeatDiffers(stored, edited);
  const e: SeriesEdit = {
    edited,
    key: seriesKey(stored),
    day: ctx.cal.dayKey(date),
    instant: date,
    dateChanged: edited.date !== (openedDay ?? stored.date),
    repeatChanged,
    repeatRemoved: repeatChanged && edited.repeatRule === 'none',
    cal: ctx.cal,
  };
  return scope === 'all' ? editAll(profile, stored, e, ctx) : editSplit(profile, stored, e, scope, ctx);
}

function editAll(profile: Profile, stored: Task, e: SeriesEdit, ctx: OpsContext): Profile {
  let next = profile;
  if (e.repeatRemoved) {
    next = dropParts(next, (t) => seriesKey(t) === e.key && t.id !== stored.id && isRepeating(t));
  }
  const focusID = next.focus?.taskID;
  let before: Task | undefined;
  let after: Task | undefined;
  const tasks = next.tasks.map((task) => {
    if (seriesKey(task) !== e.key) return task;
    const rewritten = rewritePart(task, e);
    if (task.id === focusID) {
      before = task;
      after = rewritten;
    }
    return rewritten;
  });
  next = { ...next, tasks };
  return before && after ? refitFocus(before, after, next, ctx) : next;
}

/** Drops the tasks that match; a focus on one of them ends. */
function dropParts(profile: Profile, drop: (task: Task) => boolean): Profile {
  const tasks = profile.tasks.filter((t) => !drop(t));
  if (tasks.length === profile.tasks.length) return profile;
  const focused = profile.focus ? findTask(profile, profile.focus.taskID) : undefined;
  const next = { ...profile, tasks };
  return focused && drop(focused) ? withoutFocus(next) : next;
}

function editSplit(profile: Profile, stored: Task, e: SeriesEdit, scope: 'one' | 'future', ctx: OpsContext): Profile {
  const focus = profile.focus;
  let part: Task = rewritePart(stored, e);
  part = { ...part, id: ctx.newId() };
  let kept: Task = { ...stored, seriesID: e.key };
  let next = profile;
  let laterFocus: { before: Task; after: Task } | undefined;

  if (scope === 'one') {
    kept = { ...kept, excludedDays: setWith(stored.excludedDays, e.day) };
    part = {
      ...omit(part, 'endDate', 'scopeStart'),
      repeatRule: 'none',
      excludedDays: [],
      date: e.dateChanged ? e.edited.date : e.day,
    };
    next = replaceTask(next, kept);
  } else {
    const cut = dayBefore(ctx.cal, e.instant);
    kept = { ...kept, endDate: stored.endDate === undefined ? cut : earlierDay(stored.endDate, cut) };
    part = { ...part, scopeStart: e.day };
    next = replaceTask(next, kept);
    const later = (t: Task) => seriesKey(t) === e.key && t.id !== stored.id && partStart(t) >= e.day;
    if (e.repeatRemoved) {
      next = dropParts(next, (t) => later(t) && isRepeating(t));
      part = omit(part, 'scopeStart');
    } else {
      const tasks = next.tasks.map((t) => {
        if (!later(t)) return t;
        const rewritten = rewritePart(t, e);
        if (focus && t.id === focus.taskID) laterFocus = { before: t, after: rewritten };
        return rewritten;
      });
      next = { ...next, tasks };
    }
  }
  next = { ...next, tasks: [...next.tasks, part] };

  const onStored = focus && focus.taskID === stored.id && (scope === 'one' ? focus.day === e.day : focus.day >= e.day);
  if (focus && onStored) {
    if (occursOn(part, dateFromDayKey(ctx.cal, focus.day, ctx.now), ctx.cal)) {
      next = { ...next, focus: { ...focus, taskID: part.id } };
      return refitFocus(stored, part, next, ctx);
    }
    return withoutFocus(next);
  }
  if (laterFocus && next.focus?.taskID === laterFocus.after.id) {
    return refitFocus(laterFocus.before, laterFocus.after, next, ctx);
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Adding steps

/** Appends steps to a task and applies the sub-timer rule. */
function withSteps(task: Task, subtasks: readonly Subtask[]): Task {
  return applySubTimer({ ...task, subtasks: [...task.subtasks, ...subtasks] });
}

export function addSubtasksTo(
  data: AppData,
  profileID: string,
  subtasks: readonly Subtask[],
  task: Task,
  scope: RepeatScope = 'all',
  date: Instant | undefined,
  cal: AppCalendar,
  options?: OpsOptions,
): AppData {
  if (subtasks.length === 0 || !isRepeatScope(scope)) return data;
  const index = data.profiles.findIndex((p) => p.id === profileID);
  const profile = data.profiles[index];
  if (!profile) return data;
  const stored = findTask(profile, task.id);
  if (!stored) return data;
  const ctx = opsContext(cal, options);
  const when = date ?? ctx.now;
  const day = cal.dayKey(when);
  const focus = profile.focus;
  let next: Profile;
  let movedTo: Task | undefined;

  if (stored.listID !== undefined || !isRepeating(stored)) {
    next = replaceTask(profile, withSteps(stored, subtasks));
  } else if (scope === 'all') {
    const key = seriesKey(stored);
    next = {
      ...profile,
      tasks: profile.tasks.map((t) => (seriesKey(t) === key ? { ...withSteps(t, subtasks), seriesID: key } : t)),
    };
  } else {
    const key = seriesKey(stored);
    let part: Task = { ...withSteps(stored, subtasks), id: ctx.newId(), seriesID: key };
    let kept: Task = { ...stored, seriesID: key };
    let tasks = profile.tasks;
    if (scope === 'one') {
      kept = { ...kept, excludedDays: setWith(stored.excludedDays, day) };
      part = { ...omit(part, 'endDate', 'scopeStart'), repeatRule: 'none', excludedDays: [], date: day };
    } else {
      const cut = dayBefore(cal, when);
      kept = { ...kept, endDate: stored.endDate === undefined ? cut : earlierDay(stored.endDate, cut) };
      part = { ...part, scopeStart: day };
      tasks = tasks.map((t) =>
        seriesKey(t) === key && t.id !== stored.id && partStart(t) >= day ? withSteps(t, subtasks) : t,
      );
    }
    next = replaceTask({ ...profile, tasks: [...tasks, part] }, kept);
    const onStored = focus && focus.taskID === stored.id && (scope === 'one' ? focus.day === day : focus.day >= day);
    if (focus && onStored) {
      if (occursOn(part, dateFromDayKey(cal, focus.day, ctx.now), cal)) {
        next = { ...next, focus: { ...focus, taskID: part.id } };
        movedTo = part;
      } else {
        next = withoutFocus(next);
      }
    }
  }

  const session = next.focus;
  if (session) {
    const before = movedTo ? stored : findTask(profile, session.taskID);
    const after = findTask(next, session.taskID);
    if (before && after && before !== after) next = refitFocus(before, after, next, ctx);
  }
  return withProfileAt(data, index, next);
}

// ---------------------------------------------------------------------------------------------
// Lists

/** Moves a task into a list; a dated task becomes a plain to-do there and leaves its series. */
export function moveTaskToList(profile: Profile, taskID: string, listID: string): Profile {
  const task = findTask(profile, taskID);
  if (!task || !profile.lists.some((l) => l.id === listID)) return profile;
  if (task.listID !== undefined) return replaceTask(profile, { ...task, listID });

  const todo: Task = {
    ...omit(task, 'scopeStart', 'seriesID', 'endDate'),
    listID,
    priority: 'none',
    eisenhower: 'none',
    slot: 'anytime',
    repeatRule: 'none',
    subTimer: false,
    excludedDays: [],
    doneDays: [],
    subtasks: task.subtasks.map((s) => ({ ...s, doneDays: [] })),
  };
  let next = replaceTask(profile, todo);
  if (isRepeating(task)) {
    const key = seriesKey(task);
    const dropped = (t: Task) => t.id !== taskID && seriesKey(t) === key && isRepeating(t);
    const focused = profile.focus ? findTask(profile, profile.focus.taskID) : undefined;
    next = { ...next, tasks: next.tasks.filter((t) => !dropped(t)) };
    if (focused && focused.id !== taskID && dropped(focused)) next = withoutFocus(next);
  }
  if (next.focus?.taskID === taskID) next = withoutFocus(next);
  return next;
}

// ---------------------------------------------------------------------------------------------
// Removing and moving to another day

/** Removes a task, one occurrence of it, or the following occurrences of its series. */
export function removeTask(profile: Profile, taskID: string, scope: string, date: Instant, cal: AppCalendar): Profile {
  const task = findTask(profile, taskID);
  if (!task) return profile;
  const day = cal.dayKey(date);
  const key = seriesKey(task);
  const wholeSeries = task.listID === undefined && isRepeating(task) && scope !== 'one';
  const affected = (t: Task) => (wholeSeries ? seriesKey(t) === key : t === task);
  const focus = profile.focus;
  const focused = focus ? findTask(profile, focus.taskID) : undefined;

  let next: Profile;
  if (scope === 'one') {
    next = replaceTask(profile, { ...task, excludedDays: setWith(task.excludedDays, day) });
  } else if (scope === 'future') {
    const cut = dayBefore(cal, date);
    const tasks: Task[] = [];
    for (const t of profile.tasks) {
      if (!affected(t)) tasks.push(t);
      else if ((partStart(t) > t.date ? partStart(t) : t.date) >= day) continue;
      else tasks.push({ ...t, endDate: t.endDate === undefined ? cut : earlierDay(t.endDate, cut) });
    }
    next = { ...profile, tasks };
  } else {
    next = { ...profile, tasks: profile.tasks.filter((t) => !affected(t)) };
  }

  if (focus && focused && affected(focused)) {
    const ends = scope === 'one' ? focus.day === day : scope === 'future' ? focus.day >= day : true;
    if (ends) next = withoutFocus(next);
  }
  return next;
}

/** Moves a to-do, a dated task or one occurrence of a repeating task to another day. */
export function rescheduleTask(profile: Profile, taskID: string, date: Instant, fromDate: Instant, ctx: OpsContext): Profile {
  const task = findTask(profile, taskID);
  if (!task) return profile;
  const day = ctx.cal.dayKey(date);
  if (task.listID !== undefined) return upsertTask(profile, listTaskOnDay(task, day), ctx);
  let moved: Task = { ...task, date: day, repeatRule: 'none', doneDays: [] };
  let next = profile;
  if (isRepeating(task)) {
    next = removeTask(next, task.id, 'one', fromDate, ctx.cal);
    moved = { ...omit(moved, 'endDate', 'scopeStart'), id: ctx.newId(), excludedDays: [] };
  }
  return upsertTask(next, moved, ctx);
}

// ---------------------------------------------------------------------------------------------
// Steps

/** Toggles a step's done mark for the day; a sub-timer focus on the task moves to the first open step. */
export function toggleSubtaskIn(profile: Profile, taskID: string, subtaskID: string, date: Instant, ctx: OpsContext): Profile {
  const task = findTask(profile, taskID);
  if (!task) return profile;
  const mark = doneMark(task, ctx.cal.dayKey(date));
  const index = task.subtasks.findIndex((s) => s.id === subtaskID);
  const sub = task.subtasks[index];
  if (!sub) return profile;
  const subtasks = task.subtasks.slice();
  subtasks[index] = { ...sub, doneDays: sub.doneDays.includes(mark) ? setWithout(sub.doneDays, mark) : setWith(sub.doneDays, mark) };
  const next = upsertTask(profile, { ...task, subtasks }, ctx);
  if (!task.subTimer || next.focus?.taskID !== task.id) return next;
  return advanceSubtaskIn(next, task.id, ctx.cal.dayKey(date), ReferenceDate.seconds(ctx.now));
}

/**
 * Stores a changed step list of a task and keeps a sub-timer focus on it on the same step,
 * else on the first step still open on the focus day.
 */
function storeSteps(profile: Profile, task: Task, subtasks: Subtask[], ctx: OpsContext): Profile {
  const changed = applySubTimer({ ...task, subtasks });
  let next = replaceTask(profile, changed);
  const focus = next.focus;
  if (focus && focus.taskID === task.id && task.subTimer) {
    const currentID = task.subtasks[focus.subIndex]?.id;
    const kept = currentID === undefined ? -1 : changed.subtasks.findIndex((s) => s.id === currentID);
    if (kept >= 0) {
      next = { ...next, focus: { ...focus, subIndex: kept } };
    } else {
      const clock = focus.pausedAt ?? ReferenceDate.seconds(ctx.now);
      next = { ...next, focus: { ...focus, subIndex: firstOpenSubtask(changed, focus.day), subStartedAt: clock } };
    }
  }
  return next;
}

/** The task and the index of a step that is not done on the day, or null. */
function openStep(profile: Profile, taskID: string, subtaskID: string, date: Instant, cal: AppCalendar) {
  const task = findTask(profile, taskID);
  if (!task) return null;
  const index = task.subtasks.findIndex((s) => s.id === subtaskID);
  const sub = task.subtasks[index];
  if (!sub || sub.doneDays.includes(doneMark(task, cal.dayKey(date)))) return null;
  return { task, index, sub };
}

export function copySubtaskIn(profile: Profile, taskID: string, subtaskID: string, date: Instant, ctx: OpsContext): Profile {
  const found = openStep(profile, taskID, subtaskID, date, ctx.cal);
  if (!found) return profile;
  const subtasks = found.task.subtasks.slice();
  subtasks.splice(found.index + 1, 0, { ...found.sub, id: ctx.newId(), doneDays: [] });
  return storeSteps(profile, found.task, subtasks, ctx);
}

export function deleteSubtaskIn(profile: Profile, taskID: string, subtaskID: string, date: Instant, ctx: OpsContext): Profile {
  const found = openStep(profile, taskID, subtaskID, date, ctx.cal);
  if (!found) return profile;
  const subtasks = found.task.subtasks.filter((_, i) => i !== found.index);
  return storeSteps(profile, found.task, subtasks, ctx);
}

/** Turns an open step into a task of its own; null (and no change) when that cannot be done. */
export function extractSubtaskIn(
  profile: Profile,
  taskID: string,
  subtaskID: string,
  date: Instant,
  newDate: Instant,
  listID: string | undefined | null,
  ctx: OpsContext,
): [Profile, Task | null] {
  const hasList = listID !== undefined && listID !== null;
  if (hasList && !profile.lists.some((l) => l.id === listID)) return [profile, null];
  const found = openStep(profile, taskID, subtaskID, date, ctx.cal);
  if (!found) return [profile, null];
  const { task, sub } = found;
  const fields: Partial<Task> = {
    id: ctx.newId(),
    title: sub.title,
    emoji: task.emoji,
    color: task.color,
    minutes: Math.max(1, sub.minutes),
    date: ctx.cal.dayKey(newDate),
    slot: hasList || task.slot === 'time' ? 'anytime' : task.slot,
  };
  if (hasList) fields.listID = listID;
  const made = makeTask(fields);
  const next = storeSteps(profile, task, task.subtasks.filter((_, i) => i !== found.index), ctx);
  return [{ ...next, tasks: [...next.tasks, made] }, made];
}

// ---------------------------------------------------------------------------------------------
// Reordering

const eisenhowerValues = new Set(['do', 'plan', 'deleg', 'drop', 'none']);
const priorityValues = new Set(['high', 'mid', 'low', 'none']);
const slotValues = new Set(['anytime', 'morning', 'afternoon', 'evening', 'time', 'allday']);

/** Minutes pulled into a size group, or null for a key that is not one. */
function sizedMinutes(group: string, minutes: number): number | null {
  switch (group) {
    case 'quick': return Math.min(minutes, 15);
    case 'short': return Math.min(Math.max(minutes, 16), 30);
    case 'hour': return Math.min(Math.max(minutes, 31), 59);
    case 'big': return Math.max(minutes, 60);
    default: return null;
  }
}

function movedGroupsOf(plan: ReorderPlan): Map<string, string> {
  const groups = plan.movedGroups as unknown;
  if (groups instanceof Map) return new Map(groups as Map<string, string>);
  return new Map(Object.entries(groups as Record<string, string>));
}

/** A task of the plan changed for its new group, or null when the group cancels the whole plan. */
function regrouped(task: Task, group: string, target: ReorderTarget): Task | null {
  if (target.kind === 'list') {
    switch (target.grouping) {
      case 'size': {
        const minutes = sizedMinutes(group, task.minutes);
        if (minutes === null) return null;
        if (minutes === task.minutes) return task;
        return { ...task, minutes, subTimer: false };
      }
      case 'eisenhower':
        return eisenhowerValues.has(group) ? { ...task, eisenhower: group } : null;
      case 'none':
        return task;
      default:
        return priorityValues.has(group) ? { ...task, priority: group } : null;
    }
  }
  if (!slotValues.has(group)) return null;
  if (DayItems.section(task.slot, task.startMinute) === group) return task;
  return { ...task, slot: group as Task['slot'] };
}

/**
 * Applies a drag of rows to a profile of the document, all or nothing. `defaultView` is the
 * view a list without its own gets. The same document when the plan is refused.
 */
export function reorderTasksIn(
  data: AppData,
  profileID: string,
  plan: ReorderPlan | null | undefined,
  target: ReorderTarget,
  scope: RepeatScope,
  cal: AppCalendar,
  defaultView: ListView,
  options?: OpsOptions,
): AppData {
  if (!plan || !isRepeatScope(scope)) return data;
  const profileIndex = data.profiles.findIndex((p) => p.id === profileID);
  const profile = data.profiles[profileIndex];
  if (!profile) return data;
  const ctx = opsContext(cal, options);
  const groups = movedGroupsOf(plan);
  const ids = [...plan.orderedIDs];
  if (new Set(ids).size !== ids.length) return data;
  for (const id of groups.keys()) if (!ids.includes(id)) return data;

  const day = target.kind === 'today' ? cal.dayKey(target.date) : '';
  const stored: Task[] = [];
  for (const id of ids) {
    const task = findTask(profile, id);
    if (!task) return data;
    const fits = target.kind === 'list'
      ? task.listID === target.id && !task.doneDays.includes('list')
      : occursOn(task, target.date, cal) && !isDoneOnDay(task, day);
    if (!fits) return data;
    stored.push(task);
  }

  // Groups first, so that a bad key cancels before anything changed.
  const working = stored.slice();
  for (let i = 0; i < working.length; i++) {
    const group = groups.get(ids[i]!);
    if (group === undefined) continue;
    const changed = regrouped(working[i]!, group, target);
    if (changed === null) return data;
    working[i] = changed;
  }
  if (target.kind === 'today') {
    for (let i = 0; i < working.length; i++) {
      const task = working[i]!;
      if (!groups.has(ids[i]!) || task === stored[i] || task.slot !== 'time') continue;
      const before = working.slice(0, i).reverse().find((t) => t.slot === 'time');
      const after = working.slice(i + 1).find((t) => t.slot === 'time');
      const low = before ? before.startMinute : 0;
      const high = Math.max(low, after ? after.startMinute : 1439);
      const start = Math.min(Math.max(task.startMinute, low), high);
      if (start !== task.startMinute) working[i] = { ...task, startMinute: start };
    }
  }

  let next: AppData = data;
  let nextProfile = profile;
  const order = ids.slice();
  if (target.kind === 'today' && scope !== 'all') {
    for (let i = 0; i < working.length; i++) {
      const before = stored[i]!;
      const task = working[i]!;
      if (!isRepeating(before) || (task.slot === before.slot && task.startMinute === before.startMinute)) continue;
      const known = new Set(nextProfile.tasks.map((t) => t.id));
      next = editTask(withProfileAt(next, profileIndex, nextProfile), profileID, task, before, scope, target.date, cal, undefined, { now: ctx.now, newId: ctx.newId });
      nextProfile = next.profiles[profileIndex]!;
      // A focus refit may split off a copy of its own, which then carries the focus.
      const added = nextProfile.tasks.filter((t) => !known.has(t.id));
      const created = added.find((t) => t.id !== nextProfile.focus?.taskID) ?? added[0];
      if (created) order[i] = created.id;
      working[i] = created ?? findTask(nextProfile, before.id) ?? task;
    }
  }

  // The places the plan's tasks hold are filled with them in the plan's order.
  const byID = new Map<string, Task>();
  order.forEach((id, i) => byID.set(id, working[i]!));
  const wanted = new Set(order);
  const seen = new Set<string>();
  const slots: number[] = [];
  nextProfile.tasks.forEach((t, i) => {
    if (wanted.has(t.id) && !seen.has(t.id)) {
      seen.add(t.id);
      slots.push(i);
    }
  });
  const tasks = nextProfile.tasks.slice();
  slots.forEach((position, i) => {
    const task = byID.get(order[i]!);
    if (task) tasks[position] = task;
  });
  nextProfile = { ...nextProfile, tasks };

  if (target.kind === 'today' && scope === 'all') {
    for (let i = 0; i < working.length; i++) {
      const task = working[i]!;
      if (!groups.has(ids[i]!) || !isRepeating(task) || task.seriesID === undefined) continue;
      const key = task.seriesID;
      nextProfile = {
        ...nextProfile,
        tasks: nextProfile.tasks.map((t) =>
          t.id !== task.id && seriesKey(t) === key && (t.slot !== task.slot || t.startMinute !== task.startMinute)
            ? { ...t, slot: task.slot, startMinute: task.startMinute }
            : t,
        ),
      };
    }
  }

  if (target.kind === 'list') {
    nextProfile = {
      ...nextProfile,
      lists: nextProfile.lists.map((l) => (l.id === target.id ? { ...l, view: { ...(l.view ?? defaultView), sort: 'manual' } } : l)),
    };
  }
  return withProfileAt(next, profileIndex, nextProfile);
}

// ---------------------------------------------------------------------------------------------
// Moving a whole series in the day

export interface SeriesSlotChange {
  slot: Task['slot'];
  startMinute: number;
  date?: DayKey;
}

/** The store members `moveSeriesSlot` needs. */
export interface SeriesSlotStore {
  readonly data: AppData;
  update(change: (data: AppData) => AppData): void;
}

/** Every part of the task's series gets the slot and start; repeating parts also the date when given. */
export function moveSeriesSlot(store: SeriesSlotStore, taskID: string, change: SeriesSlotChange): void {
  const data = store.data;
  const index = data.profiles.findIndex((p) => p.id === data.activeID);
  const profile = data.profiles[index];
  const task = profile ? findTask(profile, taskID) : undefined;
  if (!profile || !task) return;
  const key = seriesKey(task);
  const startMinute = roundInt(change.startMinute);
  store.update((current) => {
    const i = current.profiles.findIndex((p) => p.id === current.activeID);
    const p = current.profiles[i];
    if (!p) return current;
    const tasks = p.tasks.map((t) => {
      if (seriesKey(t) !== key) return t;
      const moved: Task = { ...t, slot: change.slot, startMinute };
      if (change.date !== undefined && isRepeating(t)) moved.date = change.date;
      return moved;
    });
    return withProfileAt(current, i, { ...p, tasks });
  });
}
