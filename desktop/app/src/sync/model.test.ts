import { describe, expect, it } from 'vitest';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask } from '../model/records';
import type { AppData, Profile, Task, TaskList } from '../model/records';
import { encodeDocument, metaOfDocument, NEVER_SEEN, type DocMeta, type SyncDocument, type TaskDoc } from './documents';
import { SyncModel, EMPTY_CONTENT } from './model';
import { freshSyncState, withState, type SyncState } from './state';
import { listDoc, marks, profileDoc, subMarks, taskDoc } from './testDocs';

const NOW = 1_000_000;

function t(id: string, fields: Partial<Task> = {}): Task {
  return makeTask({ id, title: id, date: '2026-03-01', ...fields });
}

function l(id: string, fields: Partial<TaskList> = {}): TaskList {
  return makeList({ id, name: id, ...fields });
}

function p(id: string, lists: TaskList[], tasks: Task[] = [], fields: Partial<Profile> = {}): Profile {
  return makeProfile({ id, name: id, lists, tasks, ...fields });
}

function data(...profiles: Profile[]): AppData {
  return makeAppData({ profiles, activeID: profiles[0]?.id ?? '', onboarded: true });
}

function stateWith(docs: Record<string, Partial<DocMeta>>, dirty: string[] = []): SyncState {
  return withState(freshSyncState(), {
    owner: 'U',
    docs: new Map(Object.entries(docs).map(([k, m]) => [k, { ...NEVER_SEEN, ...m }])),
    dirty: new Set(dirty),
  });
}

/** A state as if every record of the data had been synced with its order keys. */
function synced(d: AppData, at = 100): SyncState {
  const adopted = SyncModel.adopt(d, freshSyncState());
  const docs = new Map([...adopted.docs].map(([k, m]) => [k, { ...m, contentAt: at, orderAt: at }]));
  return withState(adopted, { owner: 'U', docs, dirty: new Set() });
}

function updateProfile(d: AppData, id: string, change: (p: Profile) => Profile): AppData {
  return { ...d, profiles: d.profiles.map((x) => (x.id === id ? change(x) : x)) };
}

describe('local-only records', () => {
  const reminders = l('R', { reminderSourceID: 'rem' });
  const profile = p('P', [l('L'), reminders]);
  it.each<[string, Task, boolean]>([
    ['an ordinary task', t('a'), false],
    ['a focus-only task', t('a', { focusOnly: true }), true],
    ['a task from a reminder', t('a', { reminderOriginID: 'r' }), true],
    ['a task from a calendar', t('a', { calendarOriginKey: 'c' }), true],
    ['a task in a reminder list', t('a', { listID: 'R' }), true],
    ['a task in an ordinary list', t('a', { listID: 'L' }), false],
  ])('%s', (_name, task, local) => {
    expect(SyncModel.isLocalOnly(task, profile)).toBe(local);
  });
  it('knows reminder lists', () => {
    expect(SyncModel.isLocalOnlyList(reminders)).toBe(true);
    expect(SyncModel.isLocalOnlyList(l('L'))).toBe(false);
  });
});

describe('content', () => {
  it('sorts custom days, reduces subtasks and leaves absent fields out', () => {
    const c = SyncModel.content(t('a', { customDays: [6, 2, 4], customMonthDays: [20, 3], subtasks: [makeSubtask({ id: 'S', title: 's', minutes: 5, doneDays: ['x'] })] }));
    expect(c.customDays).toEqual([2, 4, 6]);
    expect(c.customMonthDays).toEqual([3, 20]);
    expect(c.subtasks).toEqual([{ id: 'S', title: 's', minutes: 5 }]);
    expect(c).not.toHaveProperty('endDate');
    expect(c).not.toHaveProperty('listID');
  });
});

describe('updateDoneMarks', () => {
  it('turns removed days off and added days on, each past its previous time', () => {
    const before = marks({ a: [true, 5], b: [true, NOW + 7] });
    const out = SyncModel.updateDoneMarks(before, ['a', 'b'], ['b', 'c'], NOW);
    expect(out).toEqual(marks({ a: [false, NOW], b: [true, NOW + 7], c: [true, NOW] }));
    expect(SyncModel.updateDoneMarks(marks({ a: [false, NOW + 3] }), [], ['a'], NOW).get('a')).toEqual({ on: true, at: NOW + 4 });
  });
});

describe('record', () => {
  const base = data(p('P', [l('L1'), l('L2'), l('L3')], [t('T1', { listID: 'L1' }), t('T2')]));
  const state = synced(base);

  it('changes nothing for an unchanged document', () => {
    expect(SyncModel.record(base, base, state, NOW)).toBe(state);
  });

  it('stamps a new profile past its own deletion, and a rename with a touch', () => {
    const deleted = withState(state, { docs: new Map(state.docs).set('profile/Q', { ...NEVER_SEEN, contentAt: 5, deletedAt: NOW + 50 }) });
    const added = { ...base, profiles: [...base.profiles, p('Q', [])] };
    const out = SyncModel.record(base, added, deleted, NOW);
    expect(out.docs.get('profile/Q')!.contentAt).toBe(NOW + 51);
    expect(out.dirty.has('profile/Q')).toBe(true);
    const renamed = SyncModel.record(base, updateProfile(base, 'P', (x) => ({ ...x, name: 'new' })), state, NOW);
    expect(renamed.docs.get('profile/P')!.contentAt).toBe(NOW);
    expect([...renamed.dirty]).toEqual(['profile/P']);
  });

  it('marks a renamed list with a touch and leaves its neighbours alone', () => {
    const next = updateProfile(base, 'P', (x) => ({ ...x, lists: x.lists.map((li) => (li.id === 'L2' ? { ...li, name: 'two' } : li)) }));
    const out = SyncModel.record(base, next, state, NOW);
    expect([...out.dirty]).toEqual(['list/L2']);
    expect(out.docs.get('list/L2')!.contentAt).toBe(NOW);
  });

  it('re-keys only the list that moved when three lists are reordered', () => {
    const next = updateProfile(base, 'P', (x) => ({ ...x, lists: [x.lists[1]!, x.lists[0]!, x.lists[2]!] }));
    const out = SyncModel.record(base, next, state, NOW);
    expect(out.dirty.size).toBe(1);
    const moved = [...out.dirty][0]!;
    expect(out.docs.get(moved)!.orderAt).toBe(NOW);
    const keys = next.profiles[0]!.lists.map((li) => out.docs.get(`list/${li.id}`)!.order!);
    expect([...keys].sort()).toEqual(keys);
  });

  it('keeps order keys of a local-only list without marking it', () => {
    const withReminders = updateProfile(base, 'P', (x) => ({ ...x, lists: [l('R', { reminderSourceID: 'r' }), ...x.lists] }));
    const out = SyncModel.record(base, withReminders, state, NOW);
    expect(out.docs.get('list/R')!.order).toBeDefined();
    expect(out.dirty.has('list/R')).toBe(false);
  });

  it('marks a done day without touching the content', () => {
    const next = updateProfile(base, 'P', (x) => ({ ...x, tasks: x.tasks.map((tk) => (tk.id === 'T2' ? { ...tk, doneDays: ['2026-03-01'] } : tk)) }));
    const out = SyncModel.record(base, next, state, NOW);
    const meta = out.docs.get('task/T2')!;
    expect(meta.contentAt).toBe(100);
    expect(meta.done).toEqual(marks({ '2026-03-01': [true, NOW] }));
    expect([...out.dirty]).toEqual(['task/T2']);
  });

  it('marks a subtask done day under its id', () => {
    const withSub = updateProfile(base, 'P', (x) => ({ ...x, tasks: [t('T3', { subtasks: [makeSubtask({ id: 'S', title: 's' })] })] }));
    const s1 = SyncModel.record(base, withSub, state, NOW);
    const ticked = updateProfile(withSub, 'P', (x) => ({ ...x, tasks: [{ ...x.tasks[0]!, subtasks: [{ ...x.tasks[0]!.subtasks[0]!, doneDays: ['d'] }] }] }));
    const s2 = SyncModel.record(withSub, ticked, withState(s1, { dirty: new Set() }), NOW + 1);
    expect(s2.docs.get('task/T3')!.subDone).toEqual(subMarks({ S: { d: [true, NOW + 1] } }));
    expect(s2.docs.get('task/T3')!.contentAt).toBe(s1.docs.get('task/T3')!.contentAt);
  });

  it('ignores fields outside the content', () => {
    const next = updateProfile(base, 'P', (x) => ({ ...x, tasks: x.tasks.map((tk) => (tk.id === 'T2' ? { ...tk, focusScheduleEnd: { taskID: 'T2', day: 'd', taskDate: 'd', startMinute: 1, minutes: 1, endAt: 1 } } : tk)) }));
    expect(SyncModel.record(base, next, state, NOW).dirty.size).toBe(0);
  });

  it('touches a task that moved to another profile and sets its profile', () => {
    const two = data(p('P', [l('L1')], [t('T1')]), p('Q', [l('L9')]));
    const s = synced(two);
    const moved = data(p('P', [l('L1')], []), p('Q', [l('L9')], [t('T1')]));
    const out = SyncModel.record(two, moved, s, NOW);
    expect(out.docs.get('task/T1')).toMatchObject({ profileID: 'Q', contentAt: NOW });
    expect(out.dirty.has('task/T1')).toBe(true);
    expect(out.docs.get('task/T1')!.deletedAt).toBeUndefined();
  });

  it('deletes in the cloud a task that became local-only, with the empty content', () => {
    const withReminders = updateProfile(base, 'P', (x) => ({ ...x, lists: [...x.lists, l('R', { reminderSourceID: 'r' })] }));
    const s = SyncModel.record(base, withReminders, state, NOW);
    const moved = updateProfile(withReminders, 'P', (x) => ({ ...x, tasks: x.tasks.map((tk) => (tk.id === 'T2' ? { ...tk, listID: 'R' } : tk)) }));
    const out = SyncModel.record(withReminders, moved, withState(s, { dirty: new Set() }), NOW + 5);
    expect(out.docs.get('task/T2')!.deletedAt).toBe(NOW + 5);
    const doc = SyncModel.document('task/T2', moved, out) as { kind: 'task'; doc: TaskDoc };
    expect(doc.doc.deletedAt).toBe(NOW + 5);
    expect(doc.doc.content).toEqual(EMPTY_CONTENT);
  });

  it('stamps gone synced records and forgets gone local-only ones', () => {
    const local = updateProfile(base, 'P', (x) => ({ ...x, tasks: [...x.tasks, t('F', { focusOnly: true })] }));
    const s = withState(state, { docs: new Map(state.docs).set('task/F', { ...NEVER_SEEN, order: 'z' }) });
    const gone = updateProfile(local, 'P', (x) => ({ ...x, tasks: x.tasks.filter((tk) => tk.id !== 'T1' && tk.id !== 'F') }));
    const out = SyncModel.record(local, gone, s, NOW);
    expect(out.docs.get('task/T1')!.deletedAt).toBe(NOW);
    expect(out.dirty.has('task/T1')).toBe(true);
    expect(out.docs.has('task/F')).toBe(false);
  });

  it('stamps a deleted profile, its lists and its tasks', () => {
    const two = data(p('P', [l('L1')], [t('T1')]), p('Q', [l('L9')]));
    const out = SyncModel.record(two, data(p('Q', [l('L9')])), synced(two), NOW);
    for (const key of ['profile/P', 'list/L1', 'task/T1']) {
      expect(out.docs.get(key)!.deletedAt).toBe(NOW);
      expect(out.dirty.has(key)).toBe(true);
    }
  });

  it('marks the days a new task brings, starting past marks the metadata already has', () => {
    const s = stateWith({ 'task/N': { done: marks({ d1: [true, 3], d2: [false, NOW + 9] }) } });
    const next = updateProfile(base, 'P', (x) => ({ ...x, tasks: [...x.tasks, t('N', { doneDays: ['d2'] })] }));
    const out = SyncModel.record(base, next, s, NOW);
    expect(out.docs.get('task/N')!.done).toEqual(marks({ d1: [false, NOW], d2: [true, NOW + 10] }));
  });
});

describe('adopt', () => {
  it('marks every synced record, keys the orders and marks done days at time 1', () => {
    const d = data(p('P', [l('L1'), l('R', { reminderSourceID: 'r' })], [t('T1', { doneDays: ['d1'], excludedDays: ['d2'], subtasks: [makeSubtask({ id: 'S', doneDays: ['d3'] }), makeSubtask({ id: 'S0' })] }), t('F', { focusOnly: true })]));
    const out = SyncModel.adopt(d, freshSyncState());
    expect([...out.dirty].sort()).toEqual(['list/L1', 'profile/P', 'task/T1']);
    const meta = out.docs.get('task/T1')!;
    expect(meta).toMatchObject({ contentAt: 1, orderAt: 1, profileID: 'P' });
    expect(meta.done).toEqual(marks({ d1: [true, 1] }));
    expect(meta.skipped).toEqual(marks({ d2: [true, 1] }));
    expect(meta.subDone).toEqual(subMarks({ S: { d3: [true, 1] } }));
    expect(out.docs.get('list/R')!.order! < out.docs.get('list/L1')!.order! || out.docs.get('list/R')!.order! > out.docs.get('list/L1')!.order!).toBe(true);
    expect(out.docs.get('task/F')!.order).toBeDefined();
  });

  it('keeps increasing keys and existing marks', () => {
    const d = data(p('P', [l('A'), l('B')], [t('T', { doneDays: ['d'] })]));
    const s = stateWith({ 'list/A': { order: 'c' }, 'list/B': { order: 'd' }, 'task/T': { done: marks({ d: [false, 40] }) } });
    const out = SyncModel.adopt(d, s);
    expect(out.docs.get('list/A')!.order).toBe('c');
    expect(out.docs.get('list/B')!.order).toBe('d');
    expect(out.docs.get('task/T')!.done).toEqual(marks({ d: [false, 40] }));
  });
});

describe('keepingUnconfirmed', () => {
  it('keeps what the cloud never confirmed and what it needs', () => {
    const d = data(
      p('P', [l('L1'), l('L2'), l('R', { reminderSourceID: 'r' })], [t('T1', { listID: 'L2' }), t('T2')], { activeListID: 'L1', focus: { taskID: 'T2', day: 'd', endAt: 1, total: 1, subIndex: 0 } }),
      p('Q', [l('L9')], [t('T9')]),
    );
    const s = stateWith({ 'profile/P': {}, 'list/L1': {}, 'list/L2': {}, 'task/T1': {}, 'task/T2': {}, 'profile/Q': {}, 'list/L9': {}, 'task/T9': {} }, ['task/T1']);
    const out = SyncModel.keepingUnconfirmed({ ...d, activeID: 'Q' }, s);
    expect(out.profiles.map((x) => x.id)).toEqual(['P']);
    expect(out.profiles[0]!.tasks.map((x) => x.id)).toEqual(['T1']);
    expect(out.profiles[0]!.lists.map((x) => x.id)).toEqual(['L2', 'R']);
    expect(out.profiles[0]!.activeListID).toBeUndefined();
    expect(out.profiles[0]!.focus).toBeUndefined();
    expect(out.activeID).toBe('P');
  });

  it('goes back to creating a profile when nothing is left', () => {
    const d = data(p('P', [l('L1')]));
    const out = SyncModel.keepingUnconfirmed(d, stateWith({ 'profile/P': {}, 'list/L1': {} }));
    expect(out).toMatchObject({ profiles: [], activeID: '', onboarded: false, onboardingStep: 9 });
  });
});

describe('document', () => {
  const d = data(p('P', [l('L', { color: 'abc' })], [t('T', { listID: 'L', doneDays: ['d1', 'd3'], subtasks: [makeSubtask({ id: 'S', doneDays: [] }), makeSubtask({ id: 'S2', doneDays: ['x'] })] })]));

  it('builds a list with the key i when it has none', () => {
    const doc = SyncModel.document({ kind: 'list', id: 'L' }, d, freshSyncState());
    expect(encodeDocument(doc!)).toEqual({ id: 'L', v: 1, profileID: 'P', name: 'L', emoji: '📋', color: 'abc', contentAt: 1, order: 'i', orderAt: 1 });
  });

  it('brings the task marks in line with its days', () => {
    const s = stateWith({ 'task/T': { order: 'b', done: marks({ d1: [true, 5], d2: [true, 6] }), subDone: subMarks({ S: { y: [true, 2] }, gone: { z: [true, 3] } }) } });
    const doc = SyncModel.document('task/T', d, s) as { doc: TaskDoc };
    expect(doc.doc.done).toEqual(marks({ d1: [true, 5], d2: [false, 6], d3: [true, 1] }));
    expect(doc.doc.subDone).toEqual(subMarks({ S: { y: [false, 2] }, gone: { z: [true, 3] }, S2: { x: [true, 1] } }));
    expect(doc.doc.order).toBe('b');
  });

  it('leaves out a subtask whose marks end up empty', () => {
    const doc = SyncModel.document('task/T', d, freshSyncState()) as { doc: TaskDoc };
    expect([...doc.doc.subDone.keys()]).toEqual(['S2']);
  });

  it('answers tombstones for deleted records and null for nothing to send', () => {
    const s = stateWith({ 'list/X': { profileID: 'P', contentAt: 3, deletedAt: 9, order: 'c', orderAt: 4 }, 'profile/Z': { contentAt: 2, deletedAt: 2 }, 'task/Y': { contentAt: 2 } });
    expect(encodeDocument(SyncModel.document('list/X', d, s)!)).toEqual({ id: 'X', v: 1, profileID: 'P', name: '', emoji: '', contentAt: 3, order: 'c', orderAt: 4, deletedAt: 9 });
    expect(encodeDocument(SyncModel.document('profile/Z', d, s)!)).toEqual({ id: 'Z', v: 1, name: '', contentAt: 2, deletedAt: 2 });
    expect(SyncModel.document('task/Y', d, s)).toBeNull();
    expect(SyncModel.document('note/Y', d, s)).toBeNull();
    const tomb = SyncModel.document('task/Q', d, stateWith({ 'task/Q': { deletedAt: 4 } })) as { doc: TaskDoc };
    expect(tomb.doc).toMatchObject({ profileID: '', order: '', content: EMPTY_CONTENT });
  });
});

function applied(docs: SyncDocument[], d: AppData, s: SyncState = stateWith({})) {
  return SyncModel.apply(docs, d, s);
}

describe('apply', () => {
  it('changes nothing with no documents and nothing parked', () => {
    const d = data(p('P', [l('L')]));
    const s = stateWith({});
    const out = applied([], d, s);
    expect(out.data).toBe(d);
    expect(out.state).toBe(s);
  });

  it('adds profiles, lists and tasks in document order, sorted by order key', () => {
    const d = makeAppData();
    const out = applied(
      [
        taskDoc({ id: 'T2', profileID: 'A', order: 'k' }, { title: 'two', listID: 'L' }),
        profileDoc({ id: 'A', name: 'Home' }),
        listDoc({ id: 'L', profileID: 'A', name: 'Inbox', order: 'i' }),
        taskDoc({ id: 'T1', profileID: 'A', order: 'c', done: marks({ d: [true, 3], e: [false, 4] }) }, { title: 'one' }),
      ],
      d,
    );
    const profile = out.data.profiles[0]!;
    expect(profile).toMatchObject({ id: 'A', name: 'Home', activeListID: 'L' });
    expect(profile.lists.map((x) => x.name)).toEqual(['Inbox']);
    expect(profile.tasks.map((x) => x.title)).toEqual(['one', 'two']);
    expect(profile.tasks[0]!.doneDays).toEqual(['d']);
    expect(out.state.docs.get('task/T1')).toEqual(metaOfDocument(taskDoc({ id: 'T1', profileID: 'A', order: 'c', done: marks({ d: [true, 3], e: [false, 4] }) }, { title: 'one' })));
    expect(out.state.dirty.size).toBe(0);
  });

  it('parks a task that arrives before its profile and applies it once the profile came', () => {
    const d = data(p('P', [l('L')]));
    const first = applied([taskDoc({ id: 'T', profileID: 'Q' }, { title: 'early' })], d);
    expect(first.data.profiles.flatMap((x) => x.tasks)).toEqual([]);
    expect(first.state.parked.map((x) => x.doc.id)).toEqual(['T']);
    const second = SyncModel.apply([profileDoc({ id: 'Q', name: 'Q' })], first.data, first.state);
    expect(second.state.parked).toEqual([]);
    expect(second.data.profiles[1]!.tasks.map((x) => x.title)).toEqual(['early']);
  });

  it('drops a parked task of a profile deleted after the task last changed', () => {
    const s = stateWith({ 'profile/Q': { contentAt: 5, deletedAt: 50 } });
    const out = applied([taskDoc({ id: 'T', profileID: 'Q', contentAt: 20, done: marks({ d: [true, 50] }) })], data(p('P', [])), s);
    expect(out.state.parked).toEqual([]);
    const kept = applied([taskDoc({ id: 'T', profileID: 'Q', contentAt: 20, done: marks({ d: [true, 51] }) })], data(p('P', [])), s);
    expect(kept.state.parked).toHaveLength(1);
  });

  it('revives a deleted profile when another device added to it later', () => {
    const d = data(p('P', [l('L')], [t('T')]), p('Q', []));
    const s = stateWith({ 'profile/P': { contentAt: 10 }, 'list/L': { profileID: 'P', contentAt: 10 }, 'task/T': { profileID: 'P', contentAt: 80 } });
    const out = applied([profileDoc({ id: 'P', contentAt: 10, deletedAt: 60 })], d, s);
    expect(out.data.profiles.map((x) => x.id)).toEqual(['P', 'Q']);
    expect(out.state.docs.get('profile/P')).toMatchObject({ contentAt: 80, deletedAt: 60 });
    expect(out.state.dirty.has('profile/P')).toBe(true);
  });

  it('removes a deleted profile with its records and picks another active one', () => {
    const d = data(p('P', [l('L'), l('R', { reminderSourceID: 'r' })], [t('T')]), p('Q', []));
    const s = stateWith({ 'list/L': { profileID: 'P', contentAt: 10 }, 'list/R': { profileID: 'P', order: 'a' }, 'task/T': { profileID: 'P', contentAt: 60 } });
    const out = applied([profileDoc({ id: 'P', contentAt: 10, deletedAt: 60 })], d, s);
    expect(out.data.profiles.map((x) => x.id)).toEqual(['Q']);
    expect(out.data.activeID).toBe('Q');
    expect(out.state.docs.get('list/L')!.deletedAt).toBe(60);
    expect(out.state.docs.get('task/T')!.deletedAt).toBe(60);
    expect(out.state.docs.has('list/R')).toBe(false);
    expect([...out.state.dirty].sort()).toEqual(['list/L', 'task/T']);
  });

  it('reopens onboarding when the last profile is deleted', () => {
    const out = applied([profileDoc({ id: 'P', deletedAt: 60 })], data(p('P', [])));
    expect(out.data).toMatchObject({ profiles: [], activeID: '', onboarded: false, onboardingStep: 9 });
  });

  it('brings back a deleted list when a task in it changed later here, and deletes it with its tasks otherwise', () => {
    const d = data(p('P', [l('L1'), l('L2')], [t('T', { listID: 'L2' }), t('U')], { activeListID: 'L2', focus: { taskID: 'T', day: 'd', endAt: 1, total: 1, subIndex: 0 } }));
    const later = applied([listDoc({ id: 'L2', contentAt: 5, deletedAt: 50 })], d, stateWith({ 'task/T': { contentAt: 90, profileID: 'P' } }));
    expect(later.data.profiles[0]!.lists.map((x) => x.id)).toContain('L2');
    expect(later.state.docs.get('list/L2')).toMatchObject({ contentAt: 90 });
    expect(later.state.dirty.has('list/L2')).toBe(true);

    const gone = applied([listDoc({ id: 'L2', contentAt: 5, deletedAt: 50 })], d, stateWith({ 'task/T': { contentAt: 30, profileID: 'P' } }));
    const profile = gone.data.profiles[0]!;
    expect(profile.lists.map((x) => x.id)).toEqual(['L1']);
    expect(profile.tasks.map((x) => x.id)).toEqual(['U']);
    expect(profile.activeListID).toBe('L1');
    expect(profile.focus).toBeUndefined();
    expect(gone.state.docs.get('task/T')!.deletedAt).toBe(50);
    expect(gone.state.dirty.has('task/T')).toBe(true);
  });

  it('deletes with the list a task that arrives in the same batch', () => {
    const d = data(p('P', [l('L1'), l('L2')]));
    const out = applied([listDoc({ id: 'L2', contentAt: 5, deletedAt: 50 }), taskDoc({ id: 'N', contentAt: 20 }, { listID: 'L2' })], d);
    expect(out.data.profiles[0]!.tasks).toEqual([]);
    expect(out.state.docs.get('task/N')!.deletedAt).toBe(50);
  });

  it('moves lists and tasks between profiles', () => {
    const d = data(p('P', [l('L1'), l('L2')], [t('T', { memo: 'local' })]), p('Q', [l('L9')]));
    const out = applied([listDoc({ id: 'L2', profileID: 'Q', order: 'z' }), taskDoc({ id: 'T', profileID: 'Q' }, { title: 'moved' })], d);
    expect(out.data.profiles[0]!.lists.map((x) => x.id)).toEqual(['L1']);
    // L9 has no key yet, so it follows the keyed list.
    expect(out.data.profiles[1]!.lists.map((x) => x.id)).toEqual(['L2', 'L9']);
    expect(out.data.profiles[0]!.tasks).toEqual([]);
    expect(out.data.profiles[1]!.tasks.map((x) => x.title)).toEqual(['moved']);
  });

  it('takes a task document over the local task, keeping local days without marks and fields outside the content', () => {
    const local = t('T', { doneDays: ['a', 'b'], subtasks: [makeSubtask({ id: 'S', doneDays: ['s1'] })], focusScheduleEnd: { taskID: 'T', day: 'd', taskDate: 'd', startMinute: 1, minutes: 1, endAt: 1 }, endDate: '2026-04-01' });
    const d = data(p('P', [l('L')], [local]));
    const out = applied([taskDoc({ id: 'T', done: marks({ a: [false, 4], c: [true, 5] }), subDone: subMarks({ S: { s2: [true, 3] } }) }, { title: 'cloud', customDays: [3, 3, 1], subtasks: [{ id: 'S', title: 'step', minutes: 4 }] })], d);
    const task = out.data.profiles[0]!.tasks[0]!;
    expect(task.title).toBe('cloud');
    expect(task.endDate).toBeUndefined();
    expect(task.customDays).toEqual([3, 1]);
    expect(task.doneDays).toEqual(['b', 'c']);
    expect(task.subtasks).toEqual([{ id: 'S', title: 'step', minutes: 4, doneDays: ['s1', 's2'] }]);
    expect(task.focusScheduleEnd).toBeDefined();
  });

  it('ignores documents for local-only records', () => {
    const d = data(p('P', [l('R', { reminderSourceID: 'r' })], [t('F', { focusOnly: true })]));
    const out = applied([listDoc({ id: 'R', name: 'cloud' }), taskDoc({ id: 'F' }, { title: 'cloud' })], d);
    expect(out.data).toBe(d);
    expect(out.state.docs.has('list/R')).toBe(false);
  });

  it('merges two documents of one task in a batch', () => {
    const out = applied([taskDoc({ id: 'T', contentAt: 5 }, { title: 'old' }), taskDoc({ id: 'T', contentAt: 9 }, { title: 'new' })], data(p('P', [])));
    expect(out.data.profiles[0]!.tasks.map((x) => x.title)).toEqual(['new']);
  });

  it('gives items without a key a fresh one after the last key', () => {
    const d = data(p('P', [l('A'), l('B')]));
    const out = applied([listDoc({ id: 'C', order: 'm' })], d);
    expect(out.data.profiles[0]!.lists.map((x) => x.id)).toEqual(['C', 'A', 'B']);
    expect(out.state.docs.get('list/A')!.order).toBe('n');
    expect(out.state.docs.get('list/B')!.order).toBe('o');
    expect(out.state.dirty.size).toBe(0);
  });

  it('breaks equal order keys by id', () => {
    const out = applied([taskDoc({ id: 'b', order: 'k' }), taskDoc({ id: 'a', order: 'k' })], data(p('P', [])));
    expect(out.data.profiles[0]!.tasks.map((x) => x.id)).toEqual(['a', 'b']);
  });

  it('keeps the local view when the document has none', () => {
    const view = { groupBy: 'size', sort: 'name', showDone: false, showDuration: true } as const;
    const out = applied([listDoc({ id: 'L', name: 'renamed' })], data(p('P', [l('L', { view, color: 'abc' })])));
    expect(out.data.profiles[0]!.lists[0]).toEqual({ id: 'L', name: 'renamed', emoji: '📋', view });
  });
});
