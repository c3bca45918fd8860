import { describe, expect, it } from 'vitest';
import { AppCalendar, ReferenceDate } from '../time';
import { makeSubtask } from './records';
import type { Task } from './records';
import { addSeconds, recordFocusEnd, refitFocus, taskLengthSeconds } from './focus';
import { atSecond, sequentialIds, storeWithTasks, task } from '../store/testKit';

const DAY = '2001-01-01';
const utc = new AppCalendar('UTC');

function timed(fields: Partial<Task> = {}): Task {
  return task({ id: 'T', date: DAY, slot: 'time', startMinute: 10, minutes: 25, ...fields });
}

function focusOf(store: ReturnType<typeof storeWithTasks>['store']) {
  return store.profile.focus;
}

describe('length and arithmetic', () => {
  it.each([
    [{ minutes: 25 }, 1500],
    [{ minutes: 0 }, 60],
    [{ subTimer: true, subtasks: [makeSubtask({ minutes: 10 }), makeSubtask({ minutes: 0 }), makeSubtask({ minutes: 5 })] }, 960],
    [{ subTimer: true, minutes: 7, subtasks: [] }, 420],
  ] as [Partial<Task>, number][])('length of %j is %d s', (fields, seconds) => {
    expect(taskLengthSeconds(timed(fields))).toBe(seconds);
  });

  it('keeps whole nanoseconds when adding seconds', () => {
    expect(addSeconds(1000.1, 0.2)).toBe(1000.3);
    expect(addSeconds(795_000_000.5, 60)).toBe(795_000_060.5);
  });
});

describe('the focus timeline', () => {
  it('starts, pauses and resumes in reference seconds', () => {
    const sub = timed({ subTimer: true, subtasks: [makeSubtask({ id: 'S1', minutes: 25 })] });
    const { store, storage } = storeWithTasks([sub], atSecond(1000));
    store.selectedDate = atSecond(1000);
    store.start(sub, atSecond(1000));
    expect(focusOf(store)).toEqual({ taskID: 'T', day: DAY, endAt: 2500, total: 1500, subIndex: 0, startedAt: 1000, subStartedAt: 1000 });

    store.pauseResume(atSecond(1600));
    expect(focusOf(store)).toMatchObject({ pausedRemaining: 900, pausedAt: 1600, endAt: 2500 });

    store.pauseResume(atSecond(2000));
    const resumed = focusOf(store)!;
    expect(resumed).toMatchObject({ endAt: 2900, subStartedAt: 1400, total: 1500 });
    expect(resumed.pausedRemaining).toBeUndefined();
    expect(resumed.pausedAt).toBeUndefined();
    // Resuming records the end on the timed block.
    expect(store.profile.tasks[0]!.focusScheduleEnd).toEqual({ taskID: 'T', day: DAY, taskDate: DAY, startMinute: 10, minutes: 25, endAt: 2900 });
    expect(storage.stored()!.profiles[0]!.focus).toEqual(resumed);
  });

  it('resumes from the end minus the rest when the pause start is unknown', () => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000), {
      profile: { focus: { taskID: 'T', day: DAY, endAt: 2500, total: 1500, subIndex: -1, pausedRemaining: 900, subStartedAt: 1000 } },
    });
    store.pauseResume(atSecond(2000));
    // The pause began at 2500 - 900 = 1600 and lasted 400 s.
    expect(focusOf(store)).toMatchObject({ endAt: 2900, subStartedAt: 1400, startedAt: 1000 });
  });

  it('expires instead of pausing once the end has passed', () => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    store.pauseResume(atSecond(2501));
    expect(focusOf(store)).toBeUndefined();
    expect(store.expiredFocus).toEqual({ taskID: 'T', day: DAY });
  });

  it('adds a minute and five minutes, also while paused', () => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    store.addFocusMinute();
    expect(focusOf(store)).toMatchObject({ total: 1560, endAt: 2560 });
    store.pauseResume(atSecond(1100));
    store.addTime();
    expect(focusOf(store)).toMatchObject({ total: 1860, endAt: 2860, pausedRemaining: 1760 });
  });

  it.each([
    // [seconds after the end, grace, expires, feedback]
    [2, 3, false, false],
    [3, 3, true, true],
    [0, 0, true, true],
    [4.9, 0, true, true],
    [5, 0, true, false],
    [10, 3, true, false],
  ])('expireFocusIfDue %d s after the end with grace %d', (after, grace, expires, feedback) => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    let called = 0;
    const result = store.expireFocusIfDue(atSecond(2500 + after), { grace, feedback: () => called++ });
    expect(result).toBe(expires);
    expect(called).toBe(feedback ? 1 : 0);
    expect(focusOf(store) === undefined).toBe(expires);
  });

  it('never expires a paused session', () => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    store.pauseResume(atSecond(1100));
    expect(store.expireFocusIfDue(atSecond(9000))).toBe(false);
    expect(store.expireFocus(atSecond(9000))).toBe(false);
  });

  it('does not wait for an answer when the task is done', () => {
    const t = timed({ doneDays: [DAY] });
    const { store } = storeWithTasks([t], atSecond(1000), {
      profile: { focus: { taskID: 'T', day: DAY, endAt: 2500, total: 1500, subIndex: -1 } },
    });
    expect(store.expireFocus(atSecond(2600))).toBe(true);
    expect(store.expiredFocus).toBeNull();
  });

  it('answers an expired focus by completing it or with more time', () => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    store.expireFocus(atSecond(2600));
    store.extendExpiredFocus(5, atSecond(2700));
    expect(store.expiredFocus).toBeNull();
    expect(focusOf(store)).toMatchObject({ total: 300, endAt: 3000, startedAt: 2700 });

    store.expireFocus(atSecond(3000));
    store.completeExpiredFocus(atSecond(3050));
    expect(store.expiredFocus).toBeNull();
    expect(store.profile.tasks[0]!.doneDays).toEqual([DAY]);
  });

  it('gives at least one minute when extending', () => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000));
    store.expiredFocus = { taskID: 'T', day: DAY };
    store.extendExpiredFocus(0.2, atSecond(1000));
    expect(focusOf(store)).toMatchObject({ total: 60 });
  });

  it('finishes by completing the task and recording the real end', () => {
    const t = timed();
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    store.finishFocus(atSecond(1900));
    const done = store.profile.tasks[0]!;
    expect(focusOf(store)).toBeUndefined();
    expect(done.doneDays).toEqual([DAY]);
    expect(done.focusScheduleEnd?.endAt).toBe(1900);
  });

  it('splits a repeating task when it is completed during its focus', () => {
    const t = timed({ repeatRule: 'daily', date: '2000-12-25' });
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    store.toggle(store.profile.tasks[0]!, atSecond(1000), false, atSecond(1800));
    const [series, copy] = store.profile.tasks;
    expect(series).toMatchObject({ id: 'T', repeatRule: 'daily', seriesID: 'T', excludedDays: [DAY], doneDays: [] });
    expect(copy).toMatchObject({ seriesID: 'T', date: DAY, repeatRule: 'none', excludedDays: [], doneDays: [DAY] });
    expect(copy!.focusScheduleEnd).toEqual({ taskID: copy!.id, day: DAY, taskDate: DAY, startMinute: 10, minutes: 25, endAt: 1800 });
    expect(focusOf(store)).toBeUndefined();
  });

  it('moves a sub-timer focus to the first open step when a step is toggled', () => {
    const t = timed({ subTimer: true, subtasks: [makeSubtask({ id: 'A', minutes: 5 }), makeSubtask({ id: 'B', minutes: 5 })] });
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    store.clock; // the step toggle reads the store clock
    store.toggleSub(store.profile.tasks[0]!, 'A', atSecond(1000));
    expect(focusOf(store)).toMatchObject({ subIndex: 1 });
  });

  it('starts a to-do as a timed task of today', () => {
    const todo = task({ id: 'T', listID: 'L', doneDays: ['list'], subtasks: [makeSubtask({ id: 'A', doneDays: ['list'] }), makeSubtask({ id: 'B' })] });
    const { store } = storeWithTasks([todo], atSecond(1000));
    store.selectedDate = atSecond(200_000);
    store.start(todo, atSecond(1000));
    const started = store.profile.tasks[0]!;
    expect(started.listID).toBeUndefined();
    expect(started).toMatchObject({ date: DAY, slot: 'time', startMinute: 16, repeatRule: 'none', doneDays: [] });
    expect(started.subtasks.map((s) => s.doneDays)).toEqual([[DAY], []]);
    expect(store.selectedDate).toBe(atSecond(1000));
    expect(focusOf(store)).toMatchObject({ day: DAY, subIndex: 1 });
  });

  it('marks a done task open again when starting it', () => {
    const t = timed({ doneDays: [DAY] });
    const { store } = storeWithTasks([t], atSecond(1000));
    store.start(t, atSecond(1000));
    expect(store.profile.tasks[0]!.doneDays).toEqual([]);
  });
});

describe('stand-alone focus', () => {
  it('makes a clamped focus-only task and drops it once its session ends', () => {
    const { store, storage } = storeWithTasks([], atSecond(1000));
    store.startStandaloneFocus(2000, atSecond(1000));
    const made = store.profile.tasks[0]!;
    expect(made).toMatchObject({ minutes: 1435, focusOnly: true, color: 'F9E0C8', emoji: '⏳', title: '집중', slot: 'time', date: DAY });
    expect(store.profile.preferredFocusTask).toBe(true);
    expect(focusOf(store)?.taskID).toBe(made.id);
    expect(storage.stored()!.profiles[0]!.tasks).toHaveLength(1);

    store.finishFocus(atSecond(1200));
    expect(store.profile.tasks).toHaveLength(0);
    expect(storage.stored()!.profiles[0]!.tasks).toHaveLength(0);
  });

  it('keeps its title and emoji when given', () => {
    const { store } = storeWithTasks([], atSecond(1000));
    store.startStandaloneFocus(0, atSecond(1000), 'Read', '📚');
    expect(store.profile.tasks[0]).toMatchObject({ title: 'Read', emoji: '📚', minutes: 1 });
  });
});

describe('recordFocusEnd', () => {
  it('records the end on the task day at the same wall-clock time', () => {
    const t = timed({ date: '2001-01-02' });
    const profile = { id: 'P', name: 'P', tasks: [t], lists: [] };
    const session = { taskID: 'T', day: '2001-01-02', endAt: 2500, total: 1500, subIndex: -1, startedAt: 1000 };
    const ctx = { cal: utc, now: atSecond(1000), newId: sequentialIds() };
    const [next, stored] = recordFocusEnd(profile, session, ctx);
    expect(stored).toBe(session);
    expect(next.tasks[0]!.focusScheduleEnd?.endAt).toBe(2500 + 86400);
  });

  it.each([
    ['a to-do', { listID: 'L' }],
    ['an untimed task', { slot: 'morning' as const }],
    ['a task not on the day', { date: '2001-01-05' }],
    ['a focus that ended before the planned start', { startMinute: 60 }],
    ['a repeating task whose focus ended before its start', { startMinute: 60, repeatRule: 'daily' as const }],
  ])('leaves %s alone', (_name, fields) => {
    const profile = { id: 'P', name: 'P', tasks: [timed(fields)], lists: [] };
    const session = { taskID: 'T', day: DAY, endAt: 2500, total: 1500, subIndex: -1 };
    const ctx = { cal: utc, now: atSecond(1000), newId: sequentialIds() };
    const [next] = recordFocusEnd(profile, session, ctx);
    expect(next).toBe(profile);
  });

  it('keeps its day when the zone moves the clocks', () => {
    const berlin = new AppCalendar('Europe/Berlin');
    // Started 2024-03-30 22:00 local for the task of 2024-03-31 (clocks jump that night).
    const startAt = ReferenceDate.seconds(Date.UTC(2024, 2, 30, 21, 0));
    const t = timed({ date: '2024-03-31' });
    const profile = { id: 'P', name: 'P', tasks: [t], lists: [] };
    const session = { taskID: 'T', day: '2024-03-31', endAt: startAt + 1800, total: 1800, subIndex: -1, startedAt: startAt };
    const [next] = recordFocusEnd(profile, session, { cal: berlin, now: Date.UTC(2024, 2, 30, 21, 0), newId: sequentialIds() });
    // 22:30 local on the next day is 20:30Z after the change to summer time.
    expect(ReferenceDate.instant(next.tasks[0]!.focusScheduleEnd!.endAt)).toBe(Date.UTC(2024, 2, 31, 20, 30));
  });
});

describe('refitFocus', () => {
  const ctx = { cal: utc, now: atSecond(1300), newId: sequentialIds() };
  const session = { taskID: 'T', day: DAY, endAt: 2800, total: 1800, subIndex: -1, startedAt: 1000 };

  it('moves the end by the change of length', () => {
    const before = timed({ minutes: 30 });
    const after = { ...before, minutes: 45 };
    const profile = { id: 'P', name: 'P', tasks: [after], lists: [], focus: session };
    expect(refitFocus(before, after, profile, ctx).focus).toMatchObject({ total: 2700, endAt: 3700 });
  });

  it('leaves the session alone for a change of title', () => {
    const before = timed({ minutes: 30 });
    const after = { ...before, title: 'Renamed' };
    const profile = { id: 'P', name: 'P', tasks: [after], lists: [], focus: session };
    expect(refitFocus(before, after, profile, ctx)).toBe(profile);
  });

  it('counts the time worked for the first step when steps are turned on', () => {
    const before = timed({ minutes: 30 });
    const after = { ...before, subTimer: true, subtasks: [makeSubtask({ id: 'A', minutes: 20 }), makeSubtask({ id: 'B', minutes: 10 })] };
    const profile = { id: 'P', name: 'P', tasks: [after], lists: [], focus: session };
    expect(refitFocus(before, after, profile, ctx).focus).toMatchObject({ total: 1800, subIndex: 0, subStartedAt: 1000 });
  });

  it('keeps the current step by id and drops the step clock without steps', () => {
    const steps = [makeSubtask({ id: 'A', minutes: 20 }), makeSubtask({ id: 'B', minutes: 10 })];
    const before = timed({ subTimer: true, subtasks: steps, minutes: 30 });
    const reordered = { ...before, subtasks: [makeSubtask({ id: 'C', minutes: 5 }), ...steps] };
    const onB = { ...session, subIndex: 1, subStartedAt: 1200 };
    const profile = { id: 'P', name: 'P', tasks: [reordered], lists: [], focus: onB };
    expect(refitFocus(before, reordered, profile, ctx).focus).toMatchObject({ subIndex: 2, subStartedAt: 1200, total: 2100 });

    const plain = { ...before, subTimer: false, minutes: 30 };
    const off = refitFocus(before, plain, { ...profile, tasks: [plain] }, ctx).focus!;
    expect(off.subStartedAt).toBeUndefined();
  });
});
