import { dateFromDayKey, ReferenceDate } from '../time';
import type { DayKey } from '../time';
import { matchesScheduleEnd, occursOn } from './occurrence';
import type { FocusSession, Profile, Task } from './records';
import {
  doneMark,
  findTask,
  isRepeating,
  omit,
  seriesKey,
  setWith,
  taskIndex,
  withFocus,
  type OpsContext,
} from './taskOpsCommon';

/** The planned length of a focus on the task, in seconds. */
export function taskLengthSeconds(task: Task): number {
  if (task.subTimer && task.subtasks.length > 0) {
    let minutes = 0;
    for (const sub of task.subtasks) minutes += Math.max(1, sub.minutes);
    return minutes * 60;
  }
  return Math.max(1, task.minutes) * 60;
}

/** A reference time moved by seconds, its fraction kept to whole nanoseconds. */
export function addSeconds(reference: number, seconds: number): number {
  const sum = reference + seconds;
  const whole = Math.trunc(sum);
  return whole + Math.round((sum - whole) * 1e9) / 1e9;
}

/** Index of the first step not done on the day, -1 when every step is done or there is none. */
export function firstOpenSubtask(task: Task, day: DayKey): number {
  const mark = doneMark(task, day);
  return task.subtasks.findIndex((sub) => !sub.doneDays.includes(mark));
}

export function isPaused(session: FocusSession): boolean {
  return session.pausedRemaining !== undefined;
}

/** Seconds left at a reference time: the paused rest, else the end minus now, never below 0. */
export function remainingAt(session: FocusSession, nowSeconds: number): number {
  const left = session.pausedRemaining ?? session.endAt - nowSeconds;
  return Math.max(0, left);
}

/** The session with `startedAt` filled from its end and total when it has none. */
export function withStartedAt(session: FocusSession): FocusSession {
  if (session.startedAt !== undefined) return session;
  return { ...session, startedAt: session.endAt - session.total };
}

/** A new running session on a task for a day, lasting `total` seconds from `nowSeconds`. */
export function newSession(task: Task, day: DayKey, total: number, nowSeconds: number): FocusSession {
  const session: FocusSession = {
    taskID: task.id,
    day,
    endAt: addSeconds(nowSeconds, total),
    total,
    subIndex: firstOpenSubtask(task, day),
    startedAt: nowSeconds,
  };
  if (task.subTimer) session.subStartedAt = nowSeconds;
  return session;
}

/** Pauses a running session or resumes a paused one (the caller has checked expiry). */
export function toggledPause(session: FocusSession, nowSeconds: number): FocusSession {
  const started = withStartedAt(session);
  if (started.pausedRemaining !== undefined) {
    const pauseStart = started.pausedAt ?? started.endAt - started.pausedRemaining;
    const pause = nowSeconds - pauseStart;
    let resumed: FocusSession = { ...omit(started, 'pausedRemaining', 'pausedAt'), endAt: addSeconds(nowSeconds, started.pausedRemaining) };
    if (resumed.subStartedAt !== undefined) resumed = { ...resumed, subStartedAt: addSeconds(resumed.subStartedAt, pause) };
    return resumed;
  }
  return { ...started, pausedRemaining: remainingAt(started, nowSeconds), pausedAt: nowSeconds };
}

/** The session lengthened by seconds, paused rest included. */
export function lengthened(session: FocusSession, seconds: number): FocusSession {
  const started = withStartedAt(session);
  const next: FocusSession = { ...started, total: started.total + seconds, endAt: addSeconds(started.endAt, seconds) };
  if (started.pausedRemaining !== undefined) next.pausedRemaining = started.pausedRemaining + seconds;
  return next;
}

/** When the current step began for a session moved to another step. */
function stepClock(session: FocusSession, nowSeconds: number): number {
  if (session.pausedAt !== undefined) return session.pausedAt;
  if (session.pausedRemaining === undefined) return nowSeconds;
  return session.endAt - session.pausedRemaining;
}

/**
 * Moves a sub-timer session on the task for that day to its first open step, when it has a
 * current step that is not already the first open one. The profile itself when nothing moves.
 */
export function advanceSubtaskIn(profile: Profile, taskID: string, day: DayKey, nowSeconds: number): Profile {
  const session = profile.focus;
  if (!session || session.taskID !== taskID || session.day !== day || session.subIndex < 0) return profile;
  const task = findTask(profile, taskID);
  if (!task) return profile;
  const first = firstOpenSubtask(task, day);
  if (first === session.subIndex) return profile;
  return { ...profile, focus: { ...session, subIndex: first, subStartedAt: stepClock(session, nowSeconds) } };
}

/**
 * Records on the focused timed task the end its focus gives that day's occurrence. A repeating
 * task is split first: the day leaves the series and a one-off copy right after it takes the
 * focus. Returns the profile (its focus untouched) and the session to store with it.
 */
export function recordFocusEnd(profile: Profile, session: FocusSession, ctx: OpsContext): [Profile, FocusSession] {
  const index = taskIndex(profile, session.taskID);
  const task = profile.tasks[index];
  if (!task || task.slot !== 'time' || task.listID !== undefined) return [profile, session];
  const dayStart = dateFromDayKey(ctx.cal, session.day, ctx.now);
  if (!occursOn(task, dayStart, ctx.cal)) return [profile, session];

  // A focus started on another day than its task's records its end on the task's day, same wall clock.
  const start = session.startedAt ?? session.endAt - session.total;
  const startDay = ctx.cal.startOfDay(ReferenceDate.instant(start));
  const days = ctx.cal.daysBetween(startDay, dayStart);
  const end = ReferenceDate.instant(session.endAt);
  const movedEnd = days === 0 ? session.endAt : ReferenceDate.seconds(ctx.cal.addingDays(days, end));
  // An end before the planned start would make the block read backwards; the plan stays as it was.
  const plannedStart = ctx.cal.dateBySetting(Math.trunc(task.startMinute / 60), task.startMinute % 60, 0, dayStart);
  if (plannedStart === null || ReferenceDate.instant(movedEnd) <= plannedStart) return [profile, session];

  const tasks = profile.tasks.slice();
  let target = task;
  let targetIndex = index;
  let nextSession = session;
  if (isRepeating(task)) {
    const key = seriesKey(task);
    tasks[index] = { ...task, excludedDays: setWith(task.excludedDays, session.day), seriesID: key };
    target = {
      ...omit(task, 'scopeStart', 'endDate'),
      id: ctx.newId(),
      seriesID: key,
      date: session.day,
      repeatRule: 'none',
      excludedDays: [],
    };
    targetIndex = index + 1;
    tasks.splice(targetIndex, 0, target);
    nextSession = { ...session, taskID: target.id };
  }

  tasks[targetIndex] = {
    ...target,
    focusScheduleEnd: {
      taskID: target.id,
      day: session.day,
      taskDate: target.date,
      startMinute: target.startMinute,
      minutes: target.minutes,
      endAt: movedEnd,
    },
  };
  return [{ ...profile, tasks }, nextSession];
}

/** Records the focus end and stores the resulting session in the profile. */
export function storeSession(profile: Profile, session: FocusSession, ctx: OpsContext): Profile {
  const [next, stored] = recordFocusEnd(profile, session, ctx);
  return withFocus(next, stored);
}

function sameSteps(a: Task, b: Task): boolean {
  if (a.subtasks.length !== b.subtasks.length) return false;
  return a.subtasks.every((sub, i) => {
    const other = b.subtasks[i];
    return other !== undefined && other.id === sub.id && other.minutes === sub.minutes;
  });
}

/**
 * After the focused task was edited from `stored` to `edited` (already in the profile): the
 * session's length, end and step follow the new content. The profile itself when nothing applies.
 */
export function refitFocus(stored: Task, edited: Task, profile: Profile, ctx: OpsContext): Profile {
  const session = profile.focus;
  if (!session || session.taskID !== edited.id) return profile;
  const stepsMatter = stored.subTimer || edited.subTimer;
  if (stored.minutes === edited.minutes && stored.subTimer === edited.subTimer && (!stepsMatter || sameSteps(stored, edited))) {
    return profile;
  }
  const nowSeconds = ReferenceDate.seconds(ctx.now);
  const total = taskLengthSeconds(edited);
  const difference = total - session.total;
  const elapsed = Math.max(0, session.total - remainingAt(session, nowSeconds));
  let next: FocusSession = { ...session, total, endAt: addSeconds(session.endAt, difference) };
  if (session.pausedRemaining !== undefined) next.pausedRemaining = Math.max(0, session.pausedRemaining + difference);

  const clock = session.pausedAt ?? nowSeconds;
  if (edited.subTimer) {
    if (stored.subTimer) {
      const currentID = stored.subtasks[session.subIndex]?.id;
      const mark = doneMark(edited, session.day);
      const kept = currentID === undefined ? -1 : edited.subtasks.findIndex((sub) => sub.id === currentID);
      const keptStep = edited.subtasks[kept];
      if (keptStep && !keptStep.doneDays.includes(mark)) {
        next.subIndex = kept;
      } else {
        next = { ...next, subIndex: firstOpenSubtask(edited, session.day), subStartedAt: clock };
      }
    } else {
      // The time already worked counts for the first step.
      next = { ...next, subIndex: firstOpenSubtask(edited, session.day), subStartedAt: clock - elapsed };
    }
  } else {
    next = omit(next, 'subStartedAt');
  }
  return storeSession(profile, next, ctx);
}

/** Every task whose recorded focus end no longer fits it loses the record. */
export function withoutStaleScheduleEnds(profile: Profile): Profile {
  let tasks: Task[] | null = null;
  profile.tasks.forEach((task, i) => {
    if (task.focusScheduleEnd === undefined || matchesScheduleEnd(task.focusScheduleEnd, task)) return;
    tasks ??= profile.tasks.slice();
    tasks[i] = omit(task, 'focusScheduleEnd');
  });
  return tasks ? { ...profile, tasks } : profile;
}

/** Every focus-only task but the one its session is on is dropped. */
export function withoutFinishedFocusOnly(profile: Profile): Profile {
  if (!profile.tasks.some((task) => task.focusOnly === true)) return profile;
  const running = profile.focus?.taskID;
  const tasks = profile.tasks.filter((task) => task.focusOnly !== true || task.id === running);
  return tasks.length === profile.tasks.length ? profile : { ...profile, tasks };
}
