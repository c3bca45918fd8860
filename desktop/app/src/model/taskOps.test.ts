import { describe, expect, it } from 'vitest';
import { AppCalendar, ReferenceDate } from '../time';
import { makeAppData, makeList, makeProfile, makeSubtask } from './records';
import type { AppData, FocusSession, Profile, Task } from './records';
import {
  addSubtasksTo,
  editTask,
  keepDoneHistory,
  moveSeriesSlot,
  moveTaskToList,
  removeTask,
  reorderTasksIn,
  rescheduleTask,
  upsertTask,
  type RepeatScope,
} from './taskOps';
import { sequentialIds, storeWithTasks, task } from '../store/testKit';

const cal = new AppCalendar('UTC');
const at = (day: string, hour = 9) => Date.parse(`${day}T${String(hour).padStart(2, '0')}:00:00Z`);
const NOW = at('2026-03-05', 8);
const listView = { groupBy: 'priority' as const, sort: 'name' as const, showDone: true, showDuration: true };

function doc(tasks: Task[], focus?: FocusSession, extra: Partial<Profile> = {}): AppData {
  const profile = makeProfile({ id: 'P', name: 'P', tasks, lists: [makeList({ id: 'L', name: 'L' }), makeList({ id: 'M', name: 'M' })], ...extra });
  return makeAppData({ profiles: [focus ? { ...profile, focus } : profile], activeID: 'P' });
}

function tasksOf(data: AppData): Task[] {
  return data.profiles[0]!.tasks;
}

const run = task({ id: 'R', title: 'Run', date: '2026-03-01', repeatRule: 'daily' });

interface EditCase {
  name: string;
  tasks: Task[];
  edit: Partial<Task>;
  scope: RepeatScope;
  day: string;
  opened?: string;
  expected: Partial<Task>[];
  absent?: [number, keyof Task][];
}

const editCases: EditCase[] = [
  {
    name: '"one" splits off a one-off on the day',
    tasks: [run], edit: { title: 'Sprint' }, scope: 'one', day: '2026-03-05',
    expected: [
      { id: 'R', title: 'Run', seriesID: 'R', excludedDays: ['2026-03-05'], repeatRule: 'daily' },
      { id: 'ID-1', title: 'Sprint', seriesID: 'R', date: '2026-03-05', repeatRule: 'none', excludedDays: [] },
    ],
    absent: [[1, 'endDate'], [1, 'scopeStart'], [0, 'endDate']],
  },
  {
    name: '"one" with a changed date puts the one-off there',
    tasks: [run], edit: { title: 'Sprint', date: '2026-03-07' }, scope: 'one', day: '2026-03-05', opened: '2026-03-05',
    expected: [{ id: 'R', excludedDays: ['2026-03-05'] }, { id: 'ID-1', date: '2026-03-07', repeatRule: 'none' }],
  },
  {
    name: '"future" ends the stored part the day before',
    tasks: [run], edit: { title: 'Sprint' }, scope: 'future', day: '2026-03-05',
    expected: [
      { id: 'R', title: 'Run', seriesID: 'R', endDate: '2026-03-04' },
      { id: 'ID-1', title: 'Sprint', seriesID: 'R', repeatRule: 'daily', scopeStart: '2026-03-05', date: '2026-03-01' },
    ],
  },
  {
    name: '"future" keeps an earlier end date',
    tasks: [{ ...run, endDate: '2026-03-02' }], edit: { title: 'Sprint' }, scope: 'future', day: '2026-03-01',
    expected: [{ id: 'R', endDate: '2026-02-28' }, { id: 'ID-1', scopeStart: '2026-03-01', endDate: '2026-03-02' }],
  },
  {
    name: '"future" keeps a stored end date that comes before the cut',
    tasks: [{ ...run, endDate: '2026-03-03' }], edit: { title: 'Sprint' }, scope: 'future', day: '2026-03-05',
    expected: [{ id: 'R', endDate: '2026-03-03' }, { id: 'ID-1', scopeStart: '2026-03-05' }],
  },
  {
    name: '"future" rewrites later parts and leaves earlier ones',
    tasks: [
      { ...run, endDate: '2026-03-03' },
      task({ id: 'R2', title: 'Run', date: '2026-03-01', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-04', endDate: '2026-03-09' }),
      task({ id: 'R3', title: 'Run', date: '2026-03-01', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-10' }),
    ],
    edit: { title: 'Sprint', id: 'R2', scopeStart: '2026-03-04', endDate: '2026-03-09', seriesID: 'R' }, scope: 'future', day: '2026-03-06',
    expected: [
      { id: 'R', title: 'Run', endDate: '2026-03-03' },
      { id: 'R2', title: 'Run', endDate: '2026-03-05' },
      { id: 'R3', title: 'Sprint', scopeStart: '2026-03-10' },
      { id: 'ID-1', title: 'Sprint', scopeStart: '2026-03-06', endDate: '2026-03-09' },
    ],
  },
  {
    name: '"all" from weekly to daily keeps the date',
    tasks: [task({ id: 'W', date: '2026-03-02', repeatRule: 'weekly' })], edit: { repeatRule: 'daily' }, scope: 'all', day: '2026-03-09',
    expected: [{ id: 'W', date: '2026-03-02', repeatRule: 'daily', seriesID: 'W' }],
  },
  {
    name: '"all" to a rule that misses the day moves the anchor',
    tasks: [task({ id: 'W', date: '2026-03-02', repeatRule: 'weekly' })], edit: { repeatRule: 'biweekly' }, scope: 'all', day: '2026-03-09',
    expected: [{ id: 'W', date: '2026-03-09', repeatRule: 'biweekly' }],
  },
  {
    name: '"all" without a repeat keeps one task on the day and drops the other repeating parts',
    tasks: [
      { ...run, endDate: '2026-03-03', excludedDays: ['2026-03-02'] },
      task({ id: 'R2', date: '2026-03-01', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-04' }),
      task({ id: 'O', date: '2026-03-02', repeatRule: 'none', seriesID: 'R' }),
    ],
    edit: { repeatRule: 'none', title: 'Once' }, scope: 'all', day: '2026-03-03',
    expected: [
      { id: 'R', repeatRule: 'none', date: '2026-03-03', title: 'Once', excludedDays: [] },
      { id: 'O', repeatRule: 'none', date: '2026-03-02', title: 'Once', seriesID: 'R' },
    ],
    absent: [[0, 'endDate']],
  },
  {
    name: '"future" without a repeat drops later repeating parts and gives a one-off',
    tasks: [run, task({ id: 'R2', date: '2026-03-01', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-10' })],
    edit: { repeatRule: 'none' }, scope: 'future', day: '2026-03-05',
    expected: [{ id: 'R', endDate: '2026-03-04' }, { id: 'ID-1', repeatRule: 'none', date: '2026-03-05' }],
    absent: [[1, 'scopeStart']],
  },
  {
    name: 'an unknown scope changes nothing',
    tasks: [run], edit: { title: 'x' }, scope: 'some' as RepeatScope, day: '2026-03-05',
    expected: [{ id: 'R', title: 'Run' }],
  },
];

describe('editTask by scope', () => {
  it.each(editCases)('$name', ({ tasks, edit, scope, day, opened, expected, absent }) => {
    const data = doc(tasks);
    const stored = tasks.find((t) => t.id === (edit.id ?? 'R')) ?? tasks[0]!;
    const edited = { ...stored, ...edit };
    const next = editTask(data, 'P', edited, stored, scope, at(day), cal, opened, { now: NOW, newId: sequentialIds() });
    const result = tasksOf(next);
    expect(result).toHaveLength(expected.length);
    expected.forEach((fields, i) => expect(result[i]).toMatchObject(fields));
    for (const [i, key] of absent ?? []) expect(result[i]).not.toHaveProperty(key);
    if (scope === ('some' as RepeatScope)) expect(next).toBe(data);
  });

  it('keeps done history and step marks through an edit', () => {
    const stored = task({ id: 'T', doneDays: ['2026-03-01'], excludedDays: ['2026-03-02'], subtasks: [makeSubtask({ id: 'S', doneDays: ['2026-03-01'] })] });
    const profile = makeProfile({ id: 'P', name: 'P', tasks: [stored] });
    const edited = { ...stored, doneDays: [], excludedDays: [], subtasks: [makeSubtask({ id: 'S' }), makeSubtask({ id: 'N', doneDays: ['x'] })] };
    const kept = keepDoneHistory(profile, edited, 'T');
    expect(kept.doneDays).toEqual(['2026-03-01']);
    expect(kept.excludedDays).toEqual(['2026-03-02']);
    expect(kept.subtasks.map((s) => s.doneDays)).toEqual([['2026-03-01'], []]);
  });

  it('turns a repeating dated task moved into a list into a to-do of it', () => {
    const parts = [run, task({ id: 'R2', date: '2026-03-01', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-10' }), task({ id: 'O', seriesID: 'R' })];
    const edited = { ...run, listID: 'M', priority: 'high', eisenhower: 'do' };
    const next = tasksOf(editTask(doc(parts), 'P', edited, run, 'one', at('2026-03-05'), cal, null, { now: NOW }));
    expect(next.map((t) => t.id)).toEqual(['R', 'O']);
    expect(next[0]).toMatchObject({ listID: 'M', priority: 'high', eisenhower: 'do', repeatRule: 'none', slot: 'anytime', doneDays: [] });
  });

  it('adds a new task and replaces a plain one whatever the scope', () => {
    const plain = task({ id: 'T', doneDays: ['2026-03-01'] });
    const added = editTask(doc([plain]), 'P', task({ id: 'N' }), null, 'one', NOW, cal);
    expect(tasksOf(added).map((t) => t.id)).toEqual(['T', 'N']);
    const replaced = editTask(doc([plain]), 'P', { ...plain, title: 'new', doneDays: [] }, plain, 'future', NOW, cal);
    expect(tasksOf(replaced)).toMatchObject([{ id: 'T', title: 'new', doneDays: ['2026-03-01'] }]);
  });

  it('changes nothing for an unknown profile or stored task', () => {
    const data = doc([run]);
    expect(editTask(data, 'nobody', { ...run, title: 'x' }, run, 'all', NOW, cal)).toBe(data);
    const ghost = task({ id: 'G' });
    expect(editTask(data, 'P', { ...ghost, title: 'x' }, ghost, 'all', NOW, cal)).toBe(data);
  });
});

describe('the focus follows a series edit', () => {
  const timedRun = { ...run, slot: 'time' as const, startMinute: 540, minutes: 30 };
  const sessionOn = (day: string, taskID = 'R'): FocusSession => {
    const start = ReferenceDate.seconds(at(day));
    return { taskID, day, endAt: start + 1800, total: 1800, subIndex: -1, startedAt: start };
  };

  it('moves to the new one-off part and is refitted', () => {
    const data = doc([timedRun], sessionOn('2026-03-05'));
    const next = editTask(data, 'P', { ...timedRun, minutes: 45 }, timedRun, 'one', at('2026-03-05'), cal, null, { now: at('2026-03-05'), newId: sequentialIds() });
    const focus = next.profiles[0]!.focus!;
    expect(focus.taskID).toBe('ID-1');
    expect(focus.total).toBe(2700);
  });

  it('ends when the new part does not occur on the focus day', () => {
    const data = doc([timedRun], sessionOn('2026-03-05'));
    const next = editTask(data, 'P', { ...timedRun, date: '2026-03-08' }, timedRun, 'one', at('2026-03-05'), cal, '2026-03-05', { now: NOW, newId: sequentialIds() });
    expect(next.profiles[0]!.focus).toBeUndefined();
  });

  it('stays on the stored part for a focus on an earlier day', () => {
    const data = doc([timedRun], sessionOn('2026-03-03'));
    const next = editTask(data, 'P', { ...timedRun, title: 'x' }, timedRun, 'future', at('2026-03-05'), cal, null, { now: NOW, newId: sequentialIds() });
    expect(next.profiles[0]!.focus).toEqual(sessionOn('2026-03-03'));
  });

  it('is refitted on its part for "all"', () => {
    const data = doc([timedRun], sessionOn('2026-03-05'));
    const next = editTask(data, 'P', { ...timedRun, minutes: 60 }, timedRun, 'all', at('2026-03-05'), cal, null, { now: at('2026-03-05'), newId: sequentialIds() });
    expect(next.profiles[0]!.focus).toMatchObject({ total: 3600 });
  });
});

describe('remove', () => {
  const parts = [
    { ...run, endDate: '2026-03-09' },
    task({ id: 'R2', date: '2026-03-01', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-10' }),
    task({ id: 'O', date: '2026-03-12', seriesID: 'R' }),
  ];
  const focusOn = (day: string): FocusSession => ({ taskID: 'R2', day, endAt: 0, total: 60, subIndex: -1 });

  it.each([
    // The focus runs on R2 on 2026-03-11.
    ['one', '2026-03-11', ['R', 'R2', 'O'], 'ends'],
    ['one', '2026-03-15', ['R', 'R2', 'O'], 'keeps'],
    ['future', '2026-03-01', [], 'ends'],
    ['future', '2026-03-10', ['R'], 'ends'],
    ['future', '2026-03-11', ['R', 'R2'], 'ends'],
    ['future', '2026-03-12', ['R', 'R2'], 'keeps'],
    ['all', '2026-03-20', [], 'ends'],
  ] as [RepeatScope, string, string[], string][])('%s on %s', (scope, day, left, focus) => {
    const profile = doc(parts, focusOn('2026-03-11')).profiles[0]!;
    const next = removeTask(profile, 'R2', scope, at(day), cal);
    expect(next.tasks.map((t) => t.id)).toEqual(left);
    expect(next.focus === undefined ? 'ends' : 'keeps').toBe(focus);
  });

  it('excludes one day and cuts the rest for "future"', () => {
    const profile = doc(parts).profiles[0]!;
    expect(removeTask(profile, 'R2', 'one', at('2026-03-11'), cal).tasks[1]!.excludedDays).toEqual(['2026-03-11']);
    const cut = removeTask(profile, 'R2', 'future', at('2026-03-11'), cal).tasks;
    expect(cut.map((t) => t.endDate)).toEqual(['2026-03-09', '2026-03-10']);
  });

  it('leaves an unknown id alone', () => {
    const profile = doc(parts).profiles[0]!;
    expect(removeTask(profile, 'nope', 'all', NOW, cal)).toBe(profile);
  });
});

describe('reschedule and lists', () => {
  const ctx = { cal, now: NOW, newId: sequentialIds() };

  it('moves one occurrence of a repeating task as a one-off copy', () => {
    const profile = doc([{ ...run, doneDays: ['2026-03-02'], subtasks: [makeSubtask({ id: 'S', doneDays: ['2026-03-05'] })] }]).profiles[0]!;
    const next = rescheduleTask(profile, 'R', at('2026-03-07'), at('2026-03-05'), ctx);
    expect(next.tasks[0]).toMatchObject({ id: 'R', repeatRule: 'daily', excludedDays: ['2026-03-05'] });
    expect(next.tasks[1]).toMatchObject({ id: 'ID-1', date: '2026-03-07', repeatRule: 'none', doneDays: [], excludedDays: [] });
    expect(next.tasks[1]!.subtasks[0]!.doneDays).toEqual(['2026-03-05']);
    expect(next.tasks[1]).not.toHaveProperty('seriesID');
  });

  it('plans a to-do on the day and moves a dated task', () => {
    const profile = doc([task({ id: 'T', listID: 'L', doneDays: ['list'] }), task({ id: 'D', date: '2026-03-01' })]).profiles[0]!;
    const next = rescheduleTask(rescheduleTask(profile, 'T', at('2026-03-07'), NOW, ctx), 'D', at('2026-03-08'), NOW, ctx);
    expect(next.tasks[0]).toMatchObject({ id: 'T', date: '2026-03-07', slot: 'anytime', doneDays: [] });
    expect(next.tasks[0]).not.toHaveProperty('listID');
    expect(next.tasks[1]).toMatchObject({ id: 'D', date: '2026-03-08' });
  });

  it('turns a repeating task into a plain to-do and drops its other repeating parts', () => {
    const parts = [
      { ...run, priority: 'high', subTimer: true, subtasks: [makeSubtask({ doneDays: ['2026-03-01'] })] },
      task({ id: 'R2', repeatRule: 'daily', seriesID: 'R' }),
      task({ id: 'O', seriesID: 'R' }),
    ];
    const profile = doc(parts, { taskID: 'R2', day: '2026-03-05', endAt: 0, total: 60, subIndex: -1 }).profiles[0]!;
    const next = moveTaskToList(profile, 'R', 'L');
    expect(next.tasks.map((t) => t.id)).toEqual(['R', 'O']);
    expect(next.tasks[0]).toMatchObject({ listID: 'L', priority: 'none', slot: 'anytime', repeatRule: 'none', subTimer: false, doneDays: [] });
    expect(next.tasks[0]!.subtasks[0]!.doneDays).toEqual([]);
    expect(next.focus).toBeUndefined();
    expect(moveTaskToList(profile, 'R', 'nowhere')).toBe(profile);
    const moved = moveTaskToList(moveTaskToList(profile, 'O', 'L'), 'O', 'M');
    expect(moved.tasks[2]!.listID).toBe('M');
  });

  it('appends a new task and refits a focus on a replaced one', () => {
    const t = task({ id: 'T', slot: 'time', date: '2026-03-05', minutes: 30 });
    const focus = { taskID: 'T', day: '2026-03-05', endAt: ReferenceDate.seconds(NOW) + 1800, total: 1800, subIndex: -1 };
    const profile = doc([t], focus).profiles[0]!;
    expect(upsertTask(profile, task({ id: 'N' }), ctx).tasks.map((x) => x.id)).toEqual(['T', 'N']);
    expect(upsertTask(profile, { ...t, minutes: 40 }, ctx).focus!.endAt).toBe(focus.endAt + 600);
  });
});

describe('addSubtasksTo', () => {
  it('adds to every part for "all" and splits for "one"', () => {
    const parts = [{ ...run, subTimer: true, subtasks: [makeSubtask({ id: 'A', minutes: 5 })] }, task({ id: 'R2', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-10' })];
    const steps = [makeSubtask({ id: 'B', minutes: 20 })];
    const all = tasksOf(addSubtasksTo(doc(parts), 'P', steps, run, 'all', at('2026-03-05'), cal, { now: NOW }));
    expect(all.map((t) => t.subtasks.map((s) => s.id))).toEqual([['A', 'B'], ['B']]);
    expect(all[0]!.minutes).toBe(25);
    const one = tasksOf(addSubtasksTo(doc(parts), 'P', steps, run, 'one', at('2026-03-05'), cal, { now: NOW, newId: sequentialIds() }));
    expect(one.map((t) => t.id)).toEqual(['R', 'R2', 'ID-1']);
    expect(one[0]!.excludedDays).toEqual(['2026-03-05']);
    expect(one[2]).toMatchObject({ date: '2026-03-05', repeatRule: 'none', minutes: 25 });
  });

  it('does nothing for no steps, a bad scope or an unknown task', () => {
    const data = doc([run]);
    expect(addSubtasksTo(data, 'P', [], run, 'all', NOW, cal)).toBe(data);
    expect(addSubtasksTo(data, 'P', [makeSubtask()], run, 'x' as RepeatScope, NOW, cal)).toBe(data);
    expect(addSubtasksTo(data, 'P', [makeSubtask()], task({ id: 'nope' }), 'all', NOW, cal)).toBe(data);
  });
});

describe('reorderTasksIn', () => {
  const todo = (id: string, minutes: number, fields: Partial<Task> = {}) => task({ id, listID: 'L', minutes, ...fields });
  const sizeTarget = { kind: 'list' as const, id: 'L', grouping: 'size' as const };
  const plan = (orderedIDs: string[], moves: Record<string, string>) => ({ orderedIDs, movedGroups: new Map(Object.entries(moves)) });

  it.each([
    ['quick', 40, 15],
    ['short', 10, 16],
    ['short', 45, 30],
    ['hour', 10, 31],
    ['hour', 90, 59],
    ['big', 90, 90],
    ['big', 30, 60],
  ])('size group %s pulls %d minutes to %d', (group, minutes, result) => {
    const data = doc([todo('A', minutes, { subTimer: true, subtasks: [makeSubtask({ minutes })] })]);
    const next = reorderTasksIn(data, 'P', plan(['A'], { A: group }), sizeTarget, 'all', cal, listView);
    const moved = tasksOf(next)[0]!;
    expect(moved.minutes).toBe(result);
    expect(moved.subTimer).toBe(result === minutes);
  });

  it('orders the plan tasks in their own places and sets the list to manual order', () => {
    const data = doc([todo('A', 10), task({ id: 'X' }), todo('B', 10), todo('C', 10)]);
    const next = reorderTasksIn(data, 'P', plan(['C', 'A', 'B'], {}), { kind: 'list', id: 'L', grouping: 'none' }, 'all', cal, listView);
    expect(tasksOf(next).map((t) => t.id)).toEqual(['C', 'X', 'A', 'B']);
    expect(next.profiles[0]!.lists[0]!.view).toEqual({ ...listView, sort: 'manual' });
    expect(tasksOf(next)[1]).toBe(tasksOf(data)[1]);
  });

  it.each([
    ['a key that is no size group', plan(['A', 'B'], { A: 'huge' }), sizeTarget],
    ['a repeated id', plan(['A', 'A'], {}), sizeTarget],
    ['a moved id outside the order', plan(['A'], { B: 'quick' }), sizeTarget],
    ['a done to-do', plan(['D'], {}), sizeTarget],
    ['a task of another list', plan(['A', 'Z'], {}), sizeTarget],
    ['a bad priority', plan(['A'], { A: 'urgent' }), { kind: 'list' as const, id: 'L', grouping: 'priority' as const }],
    ['a bad Eisenhower value', plan(['A'], { A: 'high' }), { kind: 'list' as const, id: 'L', grouping: 'eisenhower' as const }],
  ])('refuses %s as a whole', (_name, badPlan, target) => {
    const data = doc([todo('A', 10), todo('B', 10), todo('D', 10, { doneDays: ['list'] }), todo('Z', 10, { listID: 'M' })]);
    expect(reorderTasksIn(data, 'P', badPlan, target, 'all', cal, listView)).toBe(data);
  });

  it('sets priority and Eisenhower groups', () => {
    const data = doc([todo('A', 10)]);
    const byPriority = reorderTasksIn(data, 'P', plan(['A'], { A: 'high' }), { kind: 'list', id: 'L', grouping: 'priority' }, 'all', cal, listView);
    expect(tasksOf(byPriority)[0]!.priority).toBe('high');
    const byMatrix = reorderTasksIn(data, 'P', plan(['A'], { A: 'deleg' }), { kind: 'list', id: 'L', grouping: 'eisenhower' }, 'all', cal, listView);
    expect(tasksOf(byMatrix)[0]!.eisenhower).toBe('deleg');
  });

  const day = '2026-03-05';
  const today = { kind: 'today' as const, date: at(day) };
  const timedAt = (id: string, startMinute: number, fields: Partial<Task> = {}) => task({ id, date: day, slot: 'time', startMinute, ...fields });

  it.each([
    ['between 09:00 and 10:00', [timedAt('N1', 540), task({ id: 'M', date: day, startMinute: 660 }), timedAt('N2', 600)], 600],
    ['with no timed neighbours', [task({ id: 'M', date: day, startMinute: 660 })], 660],
    ['after 12:00 with nothing later', [timedAt('N1', 720), task({ id: 'M', date: day, startMinute: 500 })], 720],
  ])('clamps a task moved into "time" %s', (_name, tasks, start) => {
    const data = doc(tasks);
    const next = reorderTasksIn(data, 'P', plan(tasks.map((t) => t.id), { M: 'time' }), today, 'all', cal, listView);
    expect(tasksOf(next).find((t) => t.id === 'M')).toMatchObject({ slot: 'time', startMinute: start });
  });

  it('leaves a task in its own section and refuses a key that is no slot', () => {
    const data = doc([timedAt('A', 540)]);
    const same = reorderTasksIn(data, 'P', plan(['A'], { A: 'morning' }), today, 'all', cal, listView);
    expect(tasksOf(same)[0]).toBe(tasksOf(data)[0]);
    expect(reorderTasksIn(data, 'P', plan(['A'], { A: 'night' }), today, 'all', cal, listView)).toBe(data);
  });

  it('splits a repeating task for "one" and puts the new part in its place', () => {
    const data = doc([task({ id: 'X', date: day }), { ...run, slot: 'anytime' }]);
    const next = reorderTasksIn(data, 'P', plan(['R', 'X'], { R: 'evening' }), today, 'one', cal, listView, { now: NOW, newId: sequentialIds() });
    const tasks = tasksOf(next);
    expect(tasks.map((t) => t.id)).toEqual(['ID-1', 'R', 'X']);
    expect(tasks[0]).toMatchObject({ slot: 'evening', repeatRule: 'none', date: day });
    expect(tasks[1]).toMatchObject({ slot: 'anytime', excludedDays: [day] });
  });

  it('splits from the day on for "future"', () => {
    const data = doc([{ ...run, slot: 'anytime' }]);
    const next = reorderTasksIn(data, 'P', plan(['R'], { R: 'time' }), today, 'future', cal, listView, { now: NOW, newId: sequentialIds() });
    expect(tasksOf(next)).toMatchObject([
      { id: 'R', slot: 'anytime', endDate: '2026-03-04' },
      { id: 'ID-1', slot: 'time', startMinute: 540, repeatRule: 'daily', scopeStart: day },
    ]);
  });

  it('moves every part of a split series for "all"', () => {
    const data = doc([
      { ...run, seriesID: 'R', endDate: '2026-03-04' },
      task({ id: 'R2', date: '2026-03-01', repeatRule: 'daily', seriesID: 'R', scopeStart: '2026-03-05' }),
    ]);
    const next = reorderTasksIn(data, 'P', plan(['R2'], { R2: 'allday' }), today, 'all', cal, listView);
    expect(tasksOf(next).map((t) => t.slot)).toEqual(['allday', 'allday']);
  });
});

describe('moveSeriesSlot', () => {
  it('moves every part; only repeating parts take the date', () => {
    const { store } = storeWithTasks([
      { ...run, seriesID: 'R' },
      task({ id: 'O', seriesID: 'R', date: '2026-03-04' }),
      task({ id: 'X' }),
    ], NOW);
    moveSeriesSlot(store, 'O', { slot: 'time', startMinute: 600.4, date: '2026-03-09' });
    expect(store.profile.tasks.map((t) => [t.slot, t.startMinute, t.date])).toEqual([
      ['time', 600, '2026-03-09'],
      ['time', 600, '2026-03-04'],
      ['anytime', 540, '2026-03-01'],
    ]);
    const before = store.data;
    moveSeriesSlot(store, 'nope', { slot: 'time', startMinute: 0 });
    expect(store.data).toBe(before);
  });
});
