import type { Localize } from '../i18n';
import type { AppCalendar, DayKey, Instant } from '../time';
import { activeProfileOf } from './activity';
import { isDoneOn, occursOn } from './occurrence';
import type { AppData, Profile, Task } from './records';
import { seriesKey } from './taskOpsCommon';

export type ReviewKind = 'yesterday' | 'remaining';

export interface Review {
  kind: ReviewKind;
  profileID: string;
  /** The start of the reviewed day. */
  date: Instant;
  taskIDs: ReadonlySet<string>;
}

export interface YesterdaySummary {
  day: Instant;
  done: Task[];
  movable: Task[];
  recurringToday: Task[];
}

/** What the review reads and changes: the data, its calendar, and the two moves (the planner store is one). */
export interface ReviewStore {
  readonly data: AppData;
  readonly clock: { readonly calendar: AppCalendar };
  reschedule(task: Task, date: Instant, fromDate?: Instant): void;
  toggle(task: Task, date: Instant, hold?: boolean): void;
}

/** The later of two instants by their day. */
function laterDay(a: Instant, b: Instant, cal: AppCalendar): Instant {
  return cal.dayKey(a) >= cal.dayKey(b) ? a : b;
}

function dayAfterLater(day: Instant, now: Instant, cal: AppCalendar): Instant {
  return cal.startOfDay(cal.addingDays(1, cal.startOfDay(laterDay(day, now, cal))));
}

function plannedOn(profile: Profile, day: Instant, cal: AppCalendar): Task[] {
  return profile.tasks.filter((task) => task.listID === undefined && occursOn(task, day, cal));
}

function movableIn(profile: Profile, day: Instant, target: Instant, cal: AppCalendar): Task[] {
  let series: Map<string, Task[]> | null = null;
  return plannedOn(profile, day, cal).filter((task) => {
    if (isDoneOn(task, day, cal)) return false;
    if (task.repeatRule === 'none') return true;
    if (series === null) {
      series = new Map();
      for (const other of profile.tasks) {
        const key = seriesKey(other);
        const parts = series.get(key);
        if (parts) parts.push(other);
        else series.set(key, [other]);
      }
    }
    // A repeating task comes back by itself when its series (any part of a split) is on the target day.
    return !(series.get(seriesKey(task)) ?? []).some((part) => occursOn(part, target, cal));
  });
}

/** The dated tasks left open on `day` that can be moved to `target` (by default the day after the later of `day` and today). */
export function movableTasks(store: ReviewStore, day: Instant, now: Instant, target?: Instant): Task[] {
  const profile = activeProfileOf(store.data);
  if (!profile) return [];
  const cal = store.clock.calendar;
  return movableIn(profile, day, target ?? dayAfterLater(day, now, cal), cal);
}

export function yesterdaySummary(store: ReviewStore, now: Instant): YesterdaySummary {
  const cal = store.clock.calendar;
  const day = cal.startOfDay(cal.addingDays(-1, cal.startOfDay(now)));
  const profile = activeProfileOf(store.data);
  if (!profile) return { day, done: [], movable: [], recurringToday: [] };
  const planned = plannedOn(profile, day, cal);
  const movable = movableIn(profile, day, now, cal);
  const movableIDs = new Set(movable.map((t) => t.id));
  return {
    day,
    done: planned.filter((t) => isDoneOn(t, day, cal)),
    movable,
    recurringToday: planned.filter((t) => !isDoneOn(t, day, cal) && !movableIDs.has(t.id)),
  };
}

export const ReviewSummary = {
  remainingCount(summary: YesterdaySummary): number {
    return summary.movable.length + summary.recurringToday.length;
  },

  hasPlan(summary: YesterdaySummary): boolean {
    return summary.done.length > 0 || ReviewSummary.remainingCount(summary) > 0;
  },

  /** The banner shows on today's page until it was closed today. */
  isVisible(summary: YesterdaySummary, selectedDate: Instant, now: Instant, closedDay: DayKey | null | undefined, calendar: AppCalendar): boolean {
    return ReviewSummary.hasPlan(summary)
      && calendar.isSameDay(selectedDate, now)
      && closedDay !== calendar.dayKey(now);
  },

  line(summary: YesterdaySummary, strings: Localize): string {
    const d = summary.done.length;
    const r = ReviewSummary.remainingCount(summary);
    if (r === 0) return strings('%lld개 완료', d);
    if (d === 0) return strings('%lld개 남음', r);
    return strings('%lld개 완료 · %lld개 남음', d, r);
  },
} as const;

/** Where the review's tasks go: today for yesterday's, else the day after the later of the review day and today. */
export function reviewTargetDay(review: Review, now: Instant, calendar: AppCalendar): Instant {
  return review.kind === 'yesterday' ? now : dayAfterLater(review.date, now, calendar);
}

export function remainingReview(store: ReviewStore, day: Instant, now: Instant): Review {
  const cal = store.clock.calendar;
  return {
    kind: 'remaining',
    profileID: store.data.activeID,
    date: cal.startOfDay(day),
    taskIDs: new Set(movableTasks(store, day, now).map((t) => t.id)),
  };
}

export function yesterdayReview(store: ReviewStore, now: Instant): Review {
  const summary = yesterdaySummary(store, now);
  return { kind: 'yesterday', profileID: store.data.activeID, date: summary.day, taskIDs: new Set(summary.movable.map((t) => t.id)) };
}

function reviewProfile(store: ReviewStore, review: Review): Profile | null {
  const profile = activeProfileOf(store.data);
  return profile && profile.id === review.profileID ? profile : null;
}

/** The selection model of an open review sheet. */
export class ReviewSelection {
  readonly tasks: Task[];
  readonly chosen: Task[];
  readonly planned: Task[];
  readonly doneTasks: Task[];
  readonly recurringTasks: Task[];
  readonly chosenToComplete: Task[];
  private readonly profile: Profile | null;
  private readonly day: Instant;
  private readonly calendar: AppCalendar;

  constructor(store: ReviewStore, review: Review, selected: Iterable<string>, now: Instant) {
    this.profile = reviewProfile(store, review);
    this.day = review.date;
    this.calendar = store.clock.calendar;
    const chosen = new Set(selected);
    const profile = this.profile;
    if (!profile) {
      this.tasks = [];
      this.chosen = [];
      this.planned = [];
      this.doneTasks = [];
      this.recurringTasks = [];
      this.chosenToComplete = [];
      return;
    }
    const cal = this.calendar;
    const target = review.kind === 'yesterday' ? now : dayAfterLater(review.date, now, cal);
    this.tasks = movableIn(profile, review.date, target, cal).filter((t) => review.taskIDs.has(t.id));
    this.chosen = this.tasks.filter((t) => chosen.has(t.id));
    this.planned = plannedOn(profile, review.date, cal);
    this.doneTasks = this.planned.filter((t) => isDoneOn(t, review.date, cal));
    const movableToday = new Set(movableIn(profile, review.date, now, cal).map((t) => t.id));
    this.recurringTasks = this.planned.filter((t) => !isDoneOn(t, review.date, cal) && !movableToday.has(t.id));
    this.chosenToComplete = [...this.chosen, ...this.recurringTasks.filter((t) => chosen.has(t.id))];
  }

  /** The chosen tasks that can move to that day (a repeating task already there stays out). */
  chosenForTarget(day: Instant): Task[] {
    if (!this.profile) return [];
    const movable = new Set(movableIn(this.profile, this.day, day, this.calendar).map((t) => t.id));
    return this.chosen.filter((t) => movable.has(t.id));
  }
}

/** Moves the chosen movable tasks from the review day to `day`; how many moved. */
export function moveReviewedTasks(store: ReviewStore, review: Review, chosen: Iterable<string>, day: Instant): number {
  const profile = reviewProfile(store, review);
  const cal = store.clock.calendar;
  if (!profile || cal.isSameDay(day, review.date)) return 0;
  const ids = new Set(chosen);
  let moved = 0;
  for (const task of movableIn(profile, review.date, day, cal)) {
    if (!ids.has(task.id)) continue;
    store.reschedule(task, day, review.date);
    moved += 1;
  }
  return moved;
}

/** Marks the chosen tasks done on the review day where they are still open; how many changed. */
export function completeReviewedTasks(store: ReviewStore, review: Review, chosen: Iterable<string>): number {
  if (!reviewProfile(store, review)) return 0;
  const cal = store.clock.calendar;
  let changed = 0;
  for (const id of new Set(chosen)) {
    // Read afresh: each toggle replaces the stored records.
    const task = activeProfileOf(store.data)?.tasks.find((t) => t.id === id);
    if (!task || task.listID !== undefined || !occursOn(task, review.date, cal) || isDoneOn(task, review.date, cal)) continue;
    store.toggle(task, review.date, false);
    changed += 1;
  }
  return changed;
}
