import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppCalendar } from '../time';
import { makeAppData, makeList, makeProfile, makeSubtask } from '../model/records';
import type { AppData } from '../model/records';
import { PlannerStore, SAVE_FAILED_TEXT } from './plannerStore';
import { DeviceStorage, memoryKeyValue } from './storage';
import { FakeClock, MemoryStorage, sequentialIds, storeWithTasks, task } from './testKit';

const MARCH_5 = Date.UTC(2026, 2, 5, 10, 0);

function twoProfiles(): AppData {
  const a = makeProfile({ id: 'A', name: 'A', lists: [makeList({ id: 'LA', name: 'a' })], tasks: [task({ id: 'TA' })] });
  const b = makeProfile({ id: 'B', name: 'B', lists: [makeList({ id: 'LB', name: 'b' })], tasks: [task({ id: 'TB' })] });
  return makeAppData({ profiles: [a, b], activeID: 'A' });
}

describe('copy on write', () => {
  it('rebuilds only the changed path', () => {
    const storage = new MemoryStorage(twoProfiles());
    const store = new PlannerStore(storage, { clock: new FakeClock(MARCH_5), newId: sequentialIds() });
    const before = store.data;
    const [a, b] = before.profiles;
    store.upsert({ ...a!.tasks[0]!, title: 'changed' });
    const after = store.data;
    expect(after).not.toBe(before);
    expect(after.profiles[0]).not.toBe(a);
    expect(after.profiles[1]).toBe(b);
    expect(after.profiles[0]!.lists).toBe(a!.lists);
    expect(after.preferences).toBe(before.preferences);
    expect(before.profiles[0]!.tasks[0]!.title).toBe('Task');
  });

  it('calls onDataChange with old and new before the observers, then saves', () => {
    const { store, storage } = storeWithTasks([task({ id: 'T' })], MARCH_5);
    const calls: string[] = [];
    const before = store.data;
    store.onDataChange = (old, next) => {
      calls.push(`change:${old === before}:${next === store.data}:${storage.saves}`);
    };
    store.observe(() => calls.push(`observe:${storage.saves}`));
    store.onSaved = () => calls.push(`saved:${storage.saves}`);
    store.upsert(task({ id: 'T', title: 'x' }));
    expect(calls).toEqual(['change:true:true:0', 'observe:0', 'saved:1']);
  });

  it('skips onDataChange while applying sync, but not for the save clean-up after it', () => {
    const { store } = storeWithTasks([], MARCH_5);
    const changes: boolean[] = [];
    let observed = 0;
    let saved = 0;
    store.onDataChange = () => changes.push(store.applyingSync);
    store.observe(() => observed++);
    store.onSaved = () => saved++;
    const synced = { ...store.data, profiles: [{ ...store.data.profiles[0]!, tasks: [task({ id: 'F', focusOnly: true })] }] };
    expect(store.replaceDataFromSync(synced)).toBe(true);
    // The clean-up dropped the finished focus-only task, which does reach the hook.
    expect(changes).toEqual([false]);
    expect(observed).toBe(2);
    expect(saved).toBe(1);
    expect(store.applyingSync).toBe(false);
  });

  it('closes an observer once, also during a notification', () => {
    const { store } = storeWithTasks([], MARCH_5);
    const seen: string[] = [];
    const first = store.observe(() => {
      seen.push('first');
      first.close();
    });
    store.observe(() => seen.push('second'));
    store.changed();
    store.changed();
    first.close();
    expect(seen).toEqual(['first', 'second', 'second']);
  });
});

describe('saving', () => {
  it.each([
    ['', SAVE_FAILED_TEXT],
    ['quota exceeded', `${SAVE_FAILED_TEXT}: quota exceeded`],
  ])('a throwing save with message %j', (message, text) => {
    const { store, storage } = storeWithTasks([], MARCH_5);
    storage.saveError = new Error(message);
    let saved = 0;
    let observed = 0;
    store.onSaved = () => saved++;
    store.observe(() => observed++);
    store.upsert(task({ id: 'N' }));
    expect(store.saveFailures).toBe(1);
    expect(store.error).toBe(text);
    expect(saved).toBe(0);
    expect(observed).toBe(2);
    expect(store.profile.tasks.map((t) => t.id)).toEqual(['N']);
    storage.saveError = null;
    expect(store.save()).toBe(true);
    expect(storage.stored()!.profiles[0]!.tasks.map((t) => t.id)).toEqual(['N']);
  });

  it('reports a TabLockLost-like error with an empty message as the bare text', () => {
    const { store, storage } = storeWithTasks([], MARCH_5);
    const lost = new Error('');
    lost.name = 'TabLockLost';
    storage.saveError = lost;
    expect(store.save()).toBe(false);
    expect(store.error).toBe('저장하지 못했어요');
  });

  it('starts empty and writes nothing after a failed load', () => {
    const storage = new MemoryStorage(twoProfiles());
    storage.loadError = new Error('invalid app data: Int expected');
    const store = new PlannerStore(storage, { clock: new FakeClock(MARCH_5) });
    expect(store.loadFailed).toBe(true);
    expect(store.error).toBe('저장된 데이터를 읽지 못했어요. 원본 파일은 그대로 있어요. invalid app data: Int expected');
    expect(store.data).toEqual(makeAppData());
    const changes: unknown[] = [];
    let saved = 0;
    store.onDataChange = (old, next) => changes.push([old, next]);
    store.onSaved = () => saved++;
    store.createProfile('Me');
    expect(changes).toHaveLength(1);
    expect(store.profile.name).toBe('Me');
    expect(store.save()).toBe(false);
    expect(storage.saves).toBe(0);
    expect(saved).toBe(0);
    // A refused save counts as a failed one, so callers comparing the count learn of it.
    expect(store.saveFailures).toBe(2);
    expect(store.error).toMatch(/^저장된 데이터를 읽지 못했어요/);
  });

  it.each([
    [new Error(''), '저장된 데이터를 읽지 못했어요. 원본 파일은 그대로 있어요.'],
    ['broken', '저장된 데이터를 읽지 못했어요. 원본 파일은 그대로 있어요. broken'],
  ])('load failure text for %j', (thrown, text) => {
    const storage = new MemoryStorage();
    storage.loadError = thrown;
    expect(new PlannerStore(storage, { clock: new FakeClock(MARCH_5) }).error).toBe(text);
  });

  it('uses the given lookup for the load failure text', () => {
    const storage = new MemoryStorage();
    storage.loadError = new Error('x');
    const store = new PlannerStore(storage, { clock: new FakeClock(MARCH_5), strings: (key, ...v) => `[${key}|${v.join(',')}]  ` });
    expect(store.error).toBe('[저장된 데이터를 읽지 못했어요. 원본 파일은 그대로 있어요. %@|x]');
  });

  it('refuses a document its decoder would reject and keeps the last good text', () => {
    const { store, storage } = storeWithTasks([task({ id: 'T' })], MARCH_5);
    store.upsert(task({ id: 'T', title: 'good' }));
    const good = storage.text;
    store.update((data) => ({
      ...data,
      profiles: [{ ...data.profiles[0]!, tasks: [{ ...data.profiles[0]!.tasks[0]!, minutes: 12.5 }] }],
    }));
    expect(store.saveFailures).toBe(1);
    expect(store.error).toBe(`${SAVE_FAILED_TEXT}: invalid app data: Int expected`);
    expect(storage.text).toBe(good);
  });

  it('rounds integer fields that come from the interface', () => {
    const { store, storage } = storeWithTasks([], MARCH_5);
    store.upsert(task({ id: 'T', minutes: 12.6, startMinute: 540.2, customDays: [2, 2.1, 3] }));
    expect(store.saveFailures).toBe(0);
    expect(storage.stored()!.profiles[0]!.tasks[0]).toMatchObject({ minutes: 13, startMinute: 540, customDays: [2, 3] });
  });

  it('saves through the device storage under the data key', () => {
    const kv = memoryKeyValue();
    const device = new DeviceStorage('device', kv);
    const store = new PlannerStore(device, { clock: new FakeClock(MARCH_5), newId: sequentialIds() });
    expect(store.loadFailed).toBe(false);
    store.createProfile('Me');
    const again = new PlannerStore(new DeviceStorage('device', kv), { clock: new FakeClock(MARCH_5) });
    expect(kv.items.has('dovrane:v1:device:data')).toBe(true);
    expect(again.profile.name).toBe('Me');
    kv.setItem('dovrane:v1:device:data', '{');
    const broken = new PlannerStore(new DeviceStorage('device', kv), { clock: new FakeClock(MARCH_5) });
    expect(broken.loadFailed).toBe(true);
    expect(broken.error).toBe('저장된 데이터를 읽지 못했어요. 원본 파일은 그대로 있어요. invalid app data: not JSON');
    broken.createProfile('Other');
    expect(kv.items.get('dovrane:v1:device:data')).toBe('{');
  });
});

describe('completion hold', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(MARCH_5);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows a completed task as pending for 1,000 ms', () => {
    const clock = { now: () => Date.now(), calendar: new AppCalendar('UTC') };
    const { store } = storeWithTasks([task({ id: 'T', date: '2026-03-05' })], MARCH_5, { clock });
    store.toggle(store.profile.tasks[0]!, MARCH_5, true);
    const done = store.profile.tasks[0]!;
    expect(done.doneDays).toEqual(['2026-03-05']);
    expect(store.isCompletionPending(done, MARCH_5)).toBe(true);
    expect(store.isCompletedForDisplay(done, MARCH_5)).toBe(false);
    vi.advanceTimersByTime(999);
    expect(store.isCompletionPending(done, MARCH_5)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store.isCompletionPending(done, MARCH_5)).toBe(false);
    expect(store.isCompletedForDisplay(done, MARCH_5)).toBe(true);
  });

  it('un-marks within the hold and forgets it', () => {
    const clock = { now: () => Date.now(), calendar: new AppCalendar('UTC') };
    const { store } = storeWithTasks([task({ id: 'T', date: '2026-03-05' })], MARCH_5, { clock });
    store.toggle(store.profile.tasks[0]!, MARCH_5, true);
    vi.advanceTimersByTime(300);
    store.toggle(store.profile.tasks[0]!, MARCH_5);
    const open = store.profile.tasks[0]!;
    expect(open.doneDays).toEqual([]);
    expect(store.isCompletionPending(open, MARCH_5)).toBe(false);
    store.toggle(open, MARCH_5);
    expect(store.isCompletionPending(store.profile.tasks[0]!, MARCH_5)).toBe(false);
  });

  it('keys holds by profile, task and done mark, and a to-do marks "list"', () => {
    const { store } = storeWithTasks([task({ id: 'T', listID: 'L' })], MARCH_5);
    const todo = store.profile.tasks[0]!;
    expect(store.completionKey(todo, MARCH_5)).toBe('P|T|list');
    expect(store.completionKey(task({ id: 'D' }), MARCH_5)).toBe('P|D|2026-03-05');
    store.toggle(todo, Date.UTC(2030, 0, 1), true);
    expect(store.profile.tasks[0]!.doneDays).toEqual(['list']);
    expect(store.isCompletionPending(store.profile.tasks[0]!, MARCH_5)).toBe(true);
  });

  it('is cleared by switching profile, which leaves the expired focus unset without its own notification', () => {
    const { store } = storeWithTasks([task({ id: 'T', date: '2026-03-05' })], MARCH_5);
    store.toggle(store.profile.tasks[0]!, MARCH_5, true);
    const done = store.profile.tasks[0]!;
    store.expiredFocus = { taskID: 'T', day: '2026-03-05' };
    let notified = 0;
    let expiredSeen: unknown = 'unset';
    store.observe((s) => {
      notified++;
      expiredSeen = s.expiredFocus;
    });
    store.switchProfile('P');
    expect(notified).toBe(1);
    expect(expiredSeen).toBeNull();
    expect(store.isCompletionPending(done, MARCH_5)).toBe(false);
  });
});

describe('profiles', () => {
  it('falls back to a fresh unsaved profile without an active one', () => {
    const storage = new MemoryStorage(makeAppData());
    const store = new PlannerStore(storage, { clock: new FakeClock(MARCH_5) });
    const first = store.profile;
    const second = store.profile;
    expect(first.name).toBe('내 프로필');
    expect(first.lists.map((l) => l.name)).toEqual(['할 일']);
    expect(first.id).not.toBe(second.id);
    expect(first.lists[0]!.id).not.toBe(second.lists[0]!.id);
    store.upsert(task({ id: 'T' }));
    expect(store.data.profiles).toEqual([]);
    expect(storage.saves).toBe(0);
  });

  it.each([
    ['   ', false, null],
    ['\n Work ', true, 'Work'],
    ['😀'.repeat(45), true, '😀'.repeat(40)],
  ])('createProfile(%j)', (name, ok, stored) => {
    const { store } = storeWithTasks([], MARCH_5);
    const before = store.data;
    expect(store.createProfile(name)).toBe(ok);
    if (!ok) {
      expect(store.data).toBe(before);
      return;
    }
    expect(store.profile.name).toBe(stored);
    expect(store.profile.lists.map((l) => l.name)).toEqual(['할 일']);
    expect(store.data.activeID).toBe(store.profile.id);
  });

  it('renames and deletes only profiles that are there', () => {
    const storage = new MemoryStorage(twoProfiles());
    const store = new PlannerStore(storage, { clock: new FakeClock(MARCH_5) });
    const before = store.data;
    expect(store.renameProfile('nobody', 'X')).toBe(false);
    expect(store.deleteProfile('nobody')).toBe(false);
    expect(store.renameProfile('B', '  ')).toBe(false);
    expect(store.data).toBe(before);
    expect(storage.saves).toBe(0);
    expect(store.renameProfile('B', ' Bee ')).toBe(true);
    expect(store.data.profiles[1]!.name).toBe('Bee');
    expect(store.deleteProfile('A')).toBe(true);
    expect(store.data.activeID).toBe('B');
    expect(store.deleteProfile('B')).toBe(false);
  });

  it('adopts synced profiles and resets a signed-out device', () => {
    const data = { ...twoProfiles(), activeID: 'gone', answers: { marketing: 'x', goal: 'y' } };
    const store = new PlannerStore(new MemoryStorage(data), { clock: new FakeClock(MARCH_5) });
    expect(store.adoptSyncedProfiles()).toBe(true);
    expect(store.data).toMatchObject({ activeID: 'A', onboarded: true });
    let hook = 0;
    store.onDataChange = () => hook++;
    expect(store.resetForSignedOutDevice()).toBe(true);
    expect(hook).toBe(0);
    expect(store.data).toMatchObject({ profiles: [], activeID: '', onboarded: false, onboardingStep: 0, answers: {}, selections: {} });
    expect(store.adoptSyncedProfiles()).toBe(false);
  });
});

describe('lists and preferences', () => {
  function fourLists() {
    const lists = ['A', 'B', 'C', 'D'].map((id) => makeList({ id, name: id }));
    return storeWithTasks([task({ id: 'T1', listID: 'B' })], MARCH_5, { profile: { lists, activeListID: 'B' } });
  }

  it.each([
    [1, 3, 'ACBD'],
    [2, 1, 'ACBD'],
    [0, 5, 'ABCD'],
    [-1, 0, 'ABCD'],
    [3, 0, 'DABC'],
    [0, 4, 'BCDA'],
  ])('moveList(%d, %d) gives %s', (from, to, order) => {
    const { store, storage } = fourLists();
    store.moveList(from, to);
    expect(store.profile.lists.map((l) => l.id).join('')).toBe(order);
    expect(storage.saves).toBe(1);
  });

  it('deletes a list with its to-dos and moves the active list', () => {
    const { store } = fourLists();
    expect(store.deleteList('nope')).toBe(false);
    expect(store.deleteList('B')).toBe(true);
    expect(store.profile.tasks).toEqual([]);
    expect(store.profile.activeListID).toBe('A');
    const single = storeWithTasks([], MARCH_5).store;
    expect(single.deleteList('L')).toBe(false);
  });

  it('saves a list with its name trimmed and its starter to-dos', () => {
    const { store } = storeWithTasks([], MARCH_5);
    store.saveList(makeList({ id: 'N', name: '\t New \u2028' }), ['one', 'two']);
    expect(store.profile.lists.map((l) => l.name)).toEqual(['Inbox', 'New']);
    expect(store.profile.tasks.map((t) => [t.title, t.listID])).toEqual([['one', 'N'], ['two', 'N']]);
    store.saveList({ ...store.profile.lists[0]!, name: 'Renamed\n' }, []);
    expect(store.profile.lists.map((l) => l.name)).toEqual(['Renamed\n', 'New']);
  });

  it('reads a list view from the preferences', () => {
    const { store } = storeWithTasks([], MARCH_5);
    expect(store.viewSettings(null)).toEqual({ groupBy: 'priority', sort: 'manual', showDone: true, showDuration: true });
    store.setPreferences((p) => ({ ...p, groupBy: 'size', sort: 5, showDone: false, showListTaskDuration: false }));
    expect(store.viewSettings(store.profile.lists[0]!)).toEqual({ groupBy: 'size', sort: 'manual', showDone: false, showDuration: false });
    expect(store.groupMode('L')).toBe('size');
  });

  it('stores and removes the first weekday', () => {
    const { store } = storeWithTasks([], MARCH_5);
    store.setFirstWeekday(2);
    expect(store.prefs.firstWeekday).toBe(2);
    store.setFirstWeekday(0);
    expect('firstWeekday' in store.prefs).toBe(false);
  });
});

describe('days', () => {
  it('follows today across midnight only when showing today', () => {
    const clock = new FakeClock(Date.UTC(2026, 2, 5, 23, 59));
    const { store } = storeWithTasks([], clock.now(), { clock });
    const past = storeWithTasks([], clock.now(), { clock: new FakeClock(clock.now()) }).store;
    past.selectedDate = Date.UTC(2026, 2, 1, 12);
    const midnight = Date.UTC(2026, 2, 6, 0, 0, 15);
    store.followToday(midnight);
    past.followToday(midnight);
    expect(store.selectedDate).toBe(midnight);
    expect(store.lastToday).toBe('2026-03-06');
    expect(past.selectedDate).toBe(Date.UTC(2026, 2, 1, 12));
    expect(past.lastToday).toBe('2026-03-06');
  });

  it('lists the tasks of a day in stored order, keeping pending completions in the timeline', () => {
    const { store } = storeWithTasks([
      task({ id: 'A', date: '2026-03-05' }),
      task({ id: 'B', date: '2026-03-01', repeatRule: 'daily' }),
      task({ id: 'C', date: '2026-03-06' }),
      task({ id: 'D', date: '2026-03-05', listID: 'L' }),
    ], MARCH_5);
    expect(store.todayTasks(MARCH_5).map((t) => t.id)).toEqual(['A', 'B']);
    store.toggle(store.profile.tasks[0]!, MARCH_5, true);
    expect(store.todayTimeline(MARCH_5).map((i) => i.entry)).toHaveLength(2);
    expect(store.todayCompletedTasks(MARCH_5)).toEqual([]);
  });
});

describe('task members', () => {
  const day = Date.UTC(2026, 2, 1, 12);

  it('removes, moves and reschedules through the store, saving each change', () => {
    const { store, storage } = storeWithTasks([
      task({ id: 'R', repeatRule: 'daily' }),
      task({ id: 'T' }),
    ], MARCH_5);
    store.remove(store.profile.tasks[0]!, 'one');
    expect(store.profile.tasks[0]!.excludedDays).toEqual(['2026-03-05']);
    store.moveTask(store.profile.tasks[1]!, 'L');
    expect(store.profile.tasks[1]!.listID).toBe('L');
    store.reschedule(store.profile.tasks[0]!, Date.UTC(2026, 2, 9), Date.UTC(2026, 2, 6));
    expect(store.profile.tasks.map((t) => t.id)).toEqual(['R', 'T', 'ID-1']);
    expect(store.profile.tasks[0]!.excludedDays).toEqual(['2026-03-05', '2026-03-06']);
    expect(storage.saves).toBe(3);
    const before = store.data;
    store.remove(task({ id: 'nope' }));
    store.moveTask(task({ id: 'nope' }), 'L');
    store.reschedule(task({ id: 'nope' }), MARCH_5);
    expect(store.data).toBe(before);
    expect(storage.saves).toBe(3);
  });

  it('moves to tomorrow and to today', () => {
    const { store } = storeWithTasks([task({ id: 'D', date: '2026-03-01' }), task({ id: 'L1', listID: 'L' })], MARCH_5);
    store.selectedDate = day;
    store.rescheduleTomorrow(store.profile.tasks[0]!, MARCH_5);
    expect(store.profile.tasks[0]!.date).toBe('2026-03-02');
    store.rescheduleTomorrow(store.profile.tasks[1]!, MARCH_5);
    expect(store.profile.tasks[1]).toMatchObject({ date: '2026-03-06' });
    expect(store.profile.tasks[1]!.listID).toBeUndefined();
    store.rescheduleRelative(store.profile.tasks[0]!, MARCH_5);
    expect(store.profile.tasks[0]!.date).toBe('2026-03-05');
  });

  it('copies, deletes and extracts only open steps', () => {
    const steps = [makeSubtask({ id: 'A', title: 'a', minutes: 0 }), makeSubtask({ id: 'B', doneDays: ['2026-03-05'] })];
    const { store } = storeWithTasks([task({ id: 'T', date: '2026-03-05', subTimer: true, subtasks: steps, emoji: '🏃', slot: 'time' })], MARCH_5);
    store.copySubtask('T', 'A', MARCH_5);
    expect(store.profile.tasks[0]!.subtasks.map((s) => s.id)).toEqual(['A', 'ID-1', 'B']);
    const before = store.data;
    store.deleteSubtask('T', 'B', MARCH_5);
    expect(store.data).toBe(before);
    store.deleteSubtask('T', 'ID-1', MARCH_5);
    expect(store.extractSubtask('T', 'A', MARCH_5, MARCH_5, 'nowhere')).toBeNull();
    const made = store.extractSubtask('T', 'A', MARCH_5, Date.UTC(2026, 2, 8));
    expect(made).toMatchObject({ title: 'a', emoji: '🏃', minutes: 1, date: '2026-03-08', slot: 'anytime' });
    expect(store.profile.tasks.map((t) => t.id)).toEqual(['T', made!.id]);
    expect(store.profile.tasks[0]).toMatchObject({ subtasks: [{ id: 'B' }], minutes: 10 });
  });

  it('applies a list reorder and saves the manual order, or nothing at all', () => {
    const { store, storage } = storeWithTasks([task({ id: 'A', listID: 'L' }), task({ id: 'B', listID: 'L' })], MARCH_5);
    const target = { kind: 'list' as const, id: 'L', grouping: 'none' as const };
    store.reorderTasks({ orderedIDs: ['B', 'A'], movedGroups: new Map([['B', 'x']]) }, target);
    expect(store.profile.tasks.map((t) => t.id)).toEqual(['B', 'A']);
    expect(store.profile.lists[0]!.view?.sort).toBe('manual');
    expect(storage.saves).toBe(1);
    const before = store.data;
    store.reorderTasks({ orderedIDs: ['B', 'A'], movedGroups: new Map([['B', 'x']]) }, { ...target, grouping: 'size' });
    store.reorderTasks(null, target);
    store.reorderTasks({ orderedIDs: ['A', 'B'], movedGroups: new Map() }, target, 'sometimes' as never);
    expect(store.data).toBe(before);
    expect(storage.saves).toBe(1);
  });

  it('edits with a scope on the active profile only', () => {
    const run = task({ id: 'R', repeatRule: 'daily' });
    const { store } = storeWithTasks([run], MARCH_5);
    store.edit({ ...run, title: 'Sprint' }, run, 'one', MARCH_5, '2026-03-05');
    expect(store.profile.tasks.map((t) => [t.id, t.title])).toEqual([['R', 'Task'], ['ID-1', 'Sprint']]);
    store.switchProfile('none');
    const before = store.data;
    store.edit({ ...run, title: 'x' }, run, 'all', MARCH_5);
    expect(store.data).toBe(before);
  });
});
