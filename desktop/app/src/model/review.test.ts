import { describe, expect, it } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import { storeWithTasks, task } from '../store/testKit';
import { AppCalendar } from '../time';
import type { Task } from './records';
import {
  completeReviewedTasks,
  movableTasks,
  moveReviewedTasks,
  remainingReview,
  ReviewSelection,
  ReviewSummary,
  reviewTargetDay,
  yesterdayReview,
  yesterdaySummary,
  type YesterdaySummary,
} from './review';

const utc = new AppCalendar('UTC');
const day = (key: string) => Date.parse(`${key}T00:00:00Z`);
const NOW = Date.parse('2026-03-10T09:00:00Z');
const YESTERDAY = '2026-03-09';
const ko: Localize = (key, ...args) => localizeIn(tables, 'ko', key, args);
const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);
const ids = (tasks: readonly Task[]) => tasks.map((t) => t.id);

const oneOff = task({ id: 'once', date: YESTERDAY });
const daily = task({ id: 'daily', date: '2026-03-01', repeatRule: 'daily' });
const weekly = task({ id: 'weekly', date: '2026-03-02', repeatRule: 'weekly' });
const done = task({ id: 'done', date: YESTERDAY, doneDays: [YESTERDAY] });
const todo = task({ id: 'todo', date: YESTERDAY, listID: 'L' });
const tomorrowDaily = task({ id: 'later', date: '2026-03-11', repeatRule: 'daily' });

function fixture(tasks: Task[] = [oneOff, daily, weekly, done, todo, tomorrowDaily]) {
  return storeWithTasks(tasks, NOW);
}

describe('movable tasks and the yesterday summary', () => {
  it('a daily task left open yesterday comes back today; a one-off and a weekly one can move', () => {
    const { store } = fixture();
    const summary = yesterdaySummary(store, NOW);
    expect(summary.day).toBe(day(YESTERDAY));
    expect(ids(summary.done)).toEqual(['done']);
    expect(ids(summary.movable)).toEqual(['once', 'weekly']);
    expect(ids(summary.recurringToday)).toEqual(['daily']);
  });

  it('the target defaults to the day after the later of the day and today', () => {
    const { store } = fixture([task({ id: 'mon', date: '2026-03-16', repeatRule: 'weekly' }), task({ id: 'd', date: '2026-03-16', repeatRule: 'daily' })]);
    // A future Monday: its day after is Tuesday, where the weekly task is not but the daily one is.
    expect(ids(movableTasks(store, day('2026-03-16'), NOW))).toEqual(['mon']);
    expect(ids(movableTasks(store, day('2026-03-16'), NOW, day('2026-03-23')))).toEqual([]);
  });

  it('a split series counts as one: the later part occurring on the target keeps the earlier one', () => {
    const head = task({ id: 'R', date: '2026-03-01', repeatRule: 'daily', endDate: YESTERDAY, seriesID: 'R' });
    const tail = task({ id: 'R2', date: '2026-03-10', repeatRule: 'daily', seriesID: 'R' });
    const { store } = fixture([head, tail]);
    expect(ids(yesterdaySummary(store, NOW).recurringToday)).toEqual(['R']);
    expect(ids(yesterdaySummary(store, NOW).movable)).toEqual([]);
  });

  it('with no active profile everything is empty', () => {
    const { store } = fixture();
    store.data = { ...store.data, activeID: 'none' };
    const summary = yesterdaySummary(store, NOW);
    expect([summary.done, summary.movable, summary.recurringToday]).toEqual([[], [], []]);
    expect(movableTasks(store, day(YESTERDAY), NOW)).toEqual([]);
  });
});

describe('ReviewSummary', () => {
  const summary = (d: number, m: number, r: number): YesterdaySummary => ({
    day: day(YESTERDAY),
    done: Array.from({ length: d }, (_, i) => task({ id: `d${i}` })),
    movable: Array.from({ length: m }, (_, i) => task({ id: `m${i}` })),
    recurringToday: Array.from({ length: r }, (_, i) => task({ id: `r${i}` })),
  });

  it.each([
    [2, 0, 0, ko, '2개 완료'],
    [0, 1, 2, ko, '3개 남음'],
    [1, 1, 0, ko, '1개 완료 · 1개 남음'],
    [4, 2, 1, en, '4 done · 3 left'],
  ])('line of %i done, %i movable, %i recurring', (d, m, r, t, expected) => {
    expect(ReviewSummary.line(summary(d, m, r), t)).toBe(expected);
  });

  it('counts, and shows the banner only on today until it was closed today', () => {
    expect(ReviewSummary.remainingCount(summary(1, 2, 3))).toBe(5);
    expect(ReviewSummary.hasPlan(summary(0, 0, 0))).toBe(false);
    expect(ReviewSummary.hasPlan(summary(1, 0, 0))).toBe(true);
    const some = summary(0, 1, 0);
    expect(ReviewSummary.isVisible(some, NOW + 3_600_000, NOW, null, utc)).toBe(true);
    expect(ReviewSummary.isVisible(some, NOW, NOW, '2026-03-09', utc)).toBe(true);
    expect(ReviewSummary.isVisible(some, NOW, NOW, '2026-03-10', utc)).toBe(false);
    expect(ReviewSummary.isVisible(some, day(YESTERDAY), NOW, null, utc)).toBe(false);
    expect(ReviewSummary.isVisible(summary(0, 0, 0), NOW, NOW, null, utc)).toBe(false);
  });
});

describe('reviews', () => {
  it('builds yesterday and remaining reviews with the movable ids and their targets', () => {
    const { store } = fixture([oneOff, daily, weekly, task({ id: 'today', date: '2026-03-10' })]);
    const y = yesterdayReview(store, NOW);
    expect(y).toEqual({ kind: 'yesterday', profileID: 'P', date: day(YESTERDAY), taskIDs: new Set(['once', 'weekly']) });
    expect(reviewTargetDay(y, NOW, utc)).toBe(NOW);
    const r = remainingReview(store, NOW + 3_600_000, NOW);
    expect(r).toMatchObject({ kind: 'remaining', date: day('2026-03-10') });
    expect([...r.taskIDs]).toEqual(['today']);
    expect(reviewTargetDay(r, NOW, utc)).toBe(day('2026-03-11'));
    expect(reviewTargetDay({ ...r, date: day('2026-03-01') }, NOW, utc)).toBe(day('2026-03-11'));
    expect(reviewTargetDay({ ...r, date: day('2026-03-20') }, NOW, utc)).toBe(day('2026-03-21'));
  });

  it('the selection of a yesterday review', () => {
    const { store } = fixture();
    const review = yesterdayReview(store, NOW);
    const selection = new ReviewSelection(store, review, ['weekly', 'daily'], NOW);
    expect(ids(selection.tasks)).toEqual(['once', 'weekly']);
    expect(ids(selection.chosen)).toEqual(['weekly']);
    expect(ids(selection.planned)).toEqual(['once', 'daily', 'weekly', 'done']);
    expect(ids(selection.doneTasks)).toEqual(['done']);
    expect(ids(selection.recurringTasks)).toEqual(['daily']);
    expect(ids(selection.chosenToComplete)).toEqual(['weekly', 'daily']);
    // A week later the weekly task is there by itself.
    expect(ids(selection.chosenForTarget(day('2026-03-16')))).toEqual([]);
    expect(ids(selection.chosenForTarget(day('2026-03-12')))).toEqual(['weekly']);
  });

  it('a review of another profile selects and changes nothing', () => {
    const { store } = fixture();
    const review = { ...yesterdayReview(store, NOW), profileID: 'other' };
    const selection = new ReviewSelection(store, review, ['once'], NOW);
    expect([selection.tasks, selection.planned, selection.chosenToComplete, selection.chosenForTarget(NOW)]).toEqual([[], [], [], []]);
    expect(moveReviewedTasks(store, review, ['once'], NOW)).toBe(0);
    expect(completeReviewedTasks(store, review, ['once'])).toBe(0);
  });

  it('moves the chosen movable tasks from the review day', () => {
    const { store, storage } = fixture();
    const review = yesterdayReview(store, NOW);
    expect(moveReviewedTasks(store, review, ['once', 'daily', 'todo'], NOW)).toBe(1);
    const once = store.profile.tasks.find((t) => t.id === 'once')!;
    expect(once.date).toBe('2026-03-10');
    expect(storage.stored()!.profiles[0]!.tasks.find((t) => t.id === 'once')!.date).toBe('2026-03-10');
  });

  it('moving to the review day itself returns 0 and changes nothing', () => {
    const { store } = fixture();
    const before = store.data;
    const review = yesterdayReview(store, NOW);
    expect(moveReviewedTasks(store, review, ['once'], day(YESTERDAY) + 5_000)).toBe(0);
    expect(store.data).toBe(before);
  });

  it('marks chosen tasks done on the review day, without a hold, skipping those done or not there', () => {
    const { store } = fixture();
    const review = yesterdayReview(store, NOW);
    expect(completeReviewedTasks(store, review, ['once', 'daily', 'done', 'later', 'todo', 'gone'])).toBe(2);
    const doneDays = (id: string) => store.profile.tasks.find((t) => t.id === id)!.doneDays;
    expect([doneDays('once'), doneDays('daily'), doneDays('done')]).toEqual([[YESTERDAY], [YESTERDAY], [YESTERDAY]]);
    expect(store.completionHolds.size).toBe(0);
  });
});
