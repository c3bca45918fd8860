import { describe, expect, it } from 'vitest';
import { AppCalendar, ReferenceDate } from '../time';
import {
  applySubTimer,
  defaultPreferences,
  duplicateTask,
  focusRemaining,
  isCustomUnit,
  isRepeatRule,
  isSlot,
  makeAppData,
  makeList,
  makeProfile,
  makeSubtask,
  makeTask,
  newId,
  Onboarding,
  patched,
  repeatRuleTitle,
  restartOnboarding,
  slotTitle,
} from './records';

describe('makers', () => {
  it('makes upper-case version-4 ids', () => {
    const id = newId();
    expect(id).toMatch(/^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
    expect(newId()).not.toBe(id);
  });

  it('gives a task its defaults and lets fields override them', () => {
    const task = makeTask({ title: 'Run', date: '2025-01-01', minutes: 45 });
    expect(task).toMatchObject({
      title: 'Run', emoji: '📝', color: 'AF8DFF', slot: 'anytime', date: '2025-01-01', minutes: 45, startMinute: 540,
      repeatRule: 'none', customDays: [2, 3, 4, 5, 6], interval: 1, excludedDays: [], doneDays: [], subtasks: [],
      memo: '', priority: 'none', eisenhower: 'none', subTimer: false, reminder: false,
    });
    expect(Object.keys(task)).not.toContain('endDate');
    expect(makeTask({ id: 'X' }).id).toBe('X');
    expect(makeTask({ id: undefined }).id).toMatch(/^[0-9A-F-]{36}$/);
  });

  it('makes subtasks, lists, profiles and documents', () => {
    expect(makeSubtask({ title: 's' })).toMatchObject({ title: 's', minutes: 10, doneDays: [] });
    expect(makeList({ name: 'n' })).toMatchObject({ name: 'n', emoji: '📋' });
    const profile = makeProfile({ name: 'Me' });
    expect(profile.tasks).toEqual([]);
    expect(profile.lists.map((l) => l.name)).toEqual(['할 일']);
    expect(makeAppData()).toEqual({
      version: 3, onboarded: false, onboardingStep: 0, answers: {}, selections: {}, profiles: [], activeID: '',
      preferences: defaultPreferences(),
    });
    expect(makeAppData().preferences).not.toBe(makeAppData().preferences);
    expect(Onboarding.profileCreationStep).toBe(9);
  });

  it('lists the default preferences in order', () => {
    expect(Object.keys(defaultPreferences())).toEqual([
      'theme', 'timeFormat', 'sound', 'taskSound', 'subSound', 'focusSound', 'haptic', 'notifications',
      'calendarEnabled', 'hiddenCalendars', 'groupBy', 'sort', 'showDone', 'showSuggestions', 'updates',
      'newsletter', 'appUpdates', 'offers',
    ]);
  });
});

describe('enumerations', () => {
  it.each([
    [isSlot, 'allday', true], [isSlot, 'night', false], [isSlot, 'toString', false], [isSlot, 1, false],
    [isRepeatRule, 'biweekly', true], [isRepeatRule, 'hourly', false], [isRepeatRule, 'constructor', false],
    [isCustomUnit, 'year', true], [isCustomUnit, 'decade', false],
  ] as const)('%o(%s) is %s', (test, value, expected) => {
    expect((test as (v: unknown) => boolean)(value)).toBe(expected);
  });

  it('looks titles up by their keys', () => {
    const seen: string[] = [];
    const lookup = (key: string) => { seen.push(key); return `<${key}>`; };
    expect(slotTitle('time', lookup)).toBe('<특정 시간>');
    expect(repeatRuleTitle('weekdays', lookup)).toBe('<평일마다>');
    expect(seen).toEqual(['특정 시간', '평일마다']);
  });
});

describe('record operations', () => {
  it('patches and removes fields', () => {
    const task = makeTask({ id: 'T', endDate: '2025-01-02' });
    const next = patched(task, { endDate: undefined, title: 'x' });
    expect('endDate' in next).toBe(false);
    expect(next.title).toBe('x');
    expect(task.endDate).toBe('2025-01-02');
  });

  it('reopens the introduction without the marketing answer', () => {
    const data = makeAppData({ onboarded: true, onboardingStep: 12, answers: { marketing: 'yes', goal: 'focus' }, selections: { a: ['b'] } });
    const next = restartOnboarding(data, Onboarding.profileCreationStep);
    expect(next).toMatchObject({ onboarded: false, onboardingStep: 9, answers: { goal: 'focus' }, selections: { a: ['b'] } });
    expect(data.answers.marketing).toBe('yes');
  });

  it.each([
    [[0, 5, 20], true, 26, true],
    [[], true, 30, false],
    [[0, 5], false, 30, false],
  ])('applySubTimer of steps %o (subTimer %s)', (steps, subTimer, minutes, stays) => {
    const task = makeTask({ subTimer, subtasks: steps.map((m) => makeSubtask({ minutes: m })) });
    const result = applySubTimer(task);
    expect(result.minutes).toBe(minutes);
    expect(result.subTimer).toBe(stays);
    if (!subTimer) expect(result).toBe(task);
  });

  it('duplicates a repeating task onto the day of the instant', () => {
    const cal = new AppCalendar('Asia/Seoul');
    const task = makeTask({
      id: 'T', date: '2025-01-01', repeatRule: 'daily', doneDays: ['2025-01-01'], excludedDays: ['2025-01-02'],
      seriesID: 'S', scopeStart: '2025-01-01', endDate: '2025-02-01', calendarOriginKey: 'c', reminderOriginID: 'r',
      focusScheduleEnd: { taskID: 'T', day: '2025-01-01', taskDate: '2025-01-01', startMinute: 0, minutes: 1, endAt: 0 },
      subtasks: [makeSubtask({ id: 'S1', doneDays: ['2025-01-01'] })], memo: 'm', listID: 'L',
    });
    const ids = ['N', 'N1'];
    const copy = duplicateTask(task, Date.UTC(2025, 2, 9, 16), cal, () => ids.shift()!);
    expect(copy).toMatchObject({ id: 'N', date: '2025-03-10', doneDays: [], excludedDays: [], memo: 'm', listID: 'L' });
    for (const key of ['seriesID', 'scopeStart', 'endDate', 'calendarOriginKey', 'reminderOriginID', 'focusScheduleEnd']) {
      expect(Object.keys(copy)).not.toContain(key);
    }
    expect(copy.subtasks).toEqual([{ ...task.subtasks[0], id: 'N1', doneDays: [] }]);
    expect(duplicateTask({ ...task, repeatRule: 'none' }, 0, cal).date).toBe('2025-01-01');
  });

  it('counts the remaining seconds of a focus', () => {
    const at = ReferenceDate.instant(1000);
    expect(focusRemaining({ taskID: 't', day: 'd', endAt: 1600, total: 600, subIndex: -1 }, at)).toBe(600);
    expect(focusRemaining({ taskID: 't', day: 'd', endAt: 900, total: 600, subIndex: -1 }, at)).toBe(0);
    expect(focusRemaining({ taskID: 't', day: 'd', endAt: 900, total: 600, subIndex: -1, pausedRemaining: 42.5 }, at)).toBe(42.5);
  });
});
