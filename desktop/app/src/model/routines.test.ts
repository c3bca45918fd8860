import { describe, expect, it } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import { storeWithTasks } from '../store/testKit';
import { RoutineTemplates } from './routines';

const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);
const ko: Localize = (key, ...args) => localizeIn(tables, 'ko', key, args);
// Tuesday 10 March 2026.
const at = (day: string, time: string) => Date.parse(`${day}T${time}:00Z`);

describe('RoutineTemplates.templates', () => {
  it('has the start and the end of work, titles through the lookup', () => {
    const [start, end] = RoutineTemplates.templates(en);
    expect(start).toEqual({
      id: 'workStart', title: 'Start Work', emoji: '☀️', startMinute: 540,
      steps: [{ title: 'Check your inbox', minutes: 10 }, { title: 'Pick three tasks for today', minutes: 5 }, { title: 'Start the first task', minutes: 15 }],
    });
    expect(end).toMatchObject({ id: 'workEnd', title: 'Wrap Up Work', emoji: '🌙', startMinute: 1065 });
    expect(RoutineTemplates.templates(ko)[1]!.steps.map((s) => s.title)).toEqual(['끝낸 일 표시', '내일 첫 일 정하기', '책상 정리']);
  });
});

describe('RoutineTemplates.repeatFromWeekdays', () => {
  it.each([
    [[1, 2, 3, 4, 5, 6, 7], { repeatRule: 'daily' }],
    [[6, 5, 4, 3, 2, 2], { repeatRule: 'weekdays' }],
    [[7, 1], { repeatRule: 'weekends' }],
    [[2, 4], { repeatRule: 'custom', customUnit: 'week', customDays: [2, 4] }],
    [[2, 3, 4, 5, 6, 7], { repeatRule: 'custom', customUnit: 'week', customDays: [2, 3, 4, 5, 6, 7] }],
  ])('%j', (days, expected) => {
    expect(RoutineTemplates.repeatFromWeekdays(days)).toEqual(expected);
  });
});

describe('RoutineTemplates.apply', () => {
  const [workStart, workEnd] = RoutineTemplates.templates(en) as [ReturnType<typeof RoutineTemplates.templates>[0], ReturnType<typeof RoutineTemplates.templates>[0]];

  it('at 10:00 the 09:00 routine starts tomorrow, as a weekday repeat with its steps', () => {
    const { store, storage } = storeWithTasks([], at('2026-03-10', '10:00'), { profile: { id: 'P' } });
    const made = RoutineTemplates.apply(store, workStart, 540, RoutineTemplates.workdayNumbers)!;
    expect(made).toMatchObject({
      id: 'ID-1', title: 'Start Work', emoji: '☀️', slot: 'time', date: '2026-03-11', startMinute: 540,
      repeatRule: 'weekdays', interval: 1, subTimer: true, reminder: true, minutes: 30,
    });
    expect(made.subtasks.map((s) => [s.id, s.title, s.minutes])).toEqual([
      ['ID-2', 'Check your inbox', 10], ['ID-3', 'Pick three tasks for today', 5], ['ID-4', 'Start the first task', 15],
    ]);
    expect(storage.stored()!.profiles[0]!.tasks.map((t) => t.id)).toEqual(['ID-1']);
  });

  it('starts today while the start minute is still ahead; the reminder is on whatever the preference', () => {
    const { store } = storeWithTasks([], at('2026-03-10', '17:44'));
    const made = RoutineTemplates.apply(store, workEnd, 1065, [2, 4])!;
    expect(made).toMatchObject({ date: '2026-03-10', repeatRule: 'custom', customUnit: 'week', customDays: [2, 4], reminder: true, minutes: 15 });
    expect(RoutineTemplates.apply(store, workEnd, 1064, [1, 7])).toMatchObject({ date: '2026-03-11', repeatRule: 'weekends' });
  });

  it.each([
    ['minute 1440', 1440, [2]],
    ['a negative minute', -1, [2]],
    ['a fractional minute', 540.5, [2]],
    ['no weekday', 540, []],
    ['weekday 0', 540, [0, 2]],
    ['weekday 8', 540, [8]],
    ['a fractional weekday', 540, [2.5]],
  ])('null for %s, and nothing is added', (_name, minute, days) => {
    const { store } = storeWithTasks([], at('2026-03-10', '08:00'));
    expect(RoutineTemplates.apply(store, workStart, minute, days)).toBeNull();
    expect(store.data.profiles[0]!.tasks).toEqual([]);
  });

  it('null without an active profile', () => {
    const { store } = storeWithTasks([], at('2026-03-10', '08:00'));
    store.data = { ...store.data, activeID: 'nobody' };
    expect(RoutineTemplates.apply(store, workStart, 540, [2])).toBeNull();
  });

  it('existing finds an added routine, but not one whose steps were renamed', () => {
    const { store } = storeWithTasks([], at('2026-03-10', '08:00'));
    const made = RoutineTemplates.apply(store, workStart, 540, [2])!;
    expect(RoutineTemplates.existing(store.profile, workStart).map((t) => t.id)).toEqual([made.id]);
    expect(RoutineTemplates.existing(store.profile, workEnd)).toEqual([]);
    const renamed = { ...made, subtasks: made.subtasks.map((s, i) => (i === 1 ? { ...s, title: 'Pick two' } : s)) };
    store.upsert(renamed);
    expect(RoutineTemplates.existing(store.profile, workStart)).toEqual([]);
    const oneOff = { ...made, repeatRule: 'none' as const };
    store.upsert(oneOff);
    expect(RoutineTemplates.existing(store.profile, { ...workStart, steps: renamed.subtasks.map((s) => ({ title: s.title, minutes: s.minutes })) })).toEqual([]);
  });
});
