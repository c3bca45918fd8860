import { describe, expect, it } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import { task } from '../store/testKit';
import { AppCalendar } from '../time';
import { ListEditorModel, SubtaskRules, TaskEditorModel, type ReconcileContext } from './editor';
import { makeList, makeSubtask, type Task } from './records';

const utc = new AppCalendar('UTC');
const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);
const ko: Localize = (key, ...args) => localizeIn(tables, 'ko', key, args);
const day = (key: string) => Date.parse(`${key}T00:00:00Z`);
const on = { notifications: true };
const M = TaskEditorModel;

describe('SubtaskRules', () => {
  it.each([
    ['', false], [' \t\u3000', false], ['\n', true], ['a', true],
  ])('keepsSubtask(%j) is %s', (title, kept) => {
    expect(SubtaskRules.keepsSubtask({ title })).toBe(kept);
  });

  it('counts kept steps and reads the pending title', () => {
    expect(SubtaskRules.countedSubtasks([{ title: 'a' }, { title: ' ' }, { title: '\n' }])).toBe(2);
    expect(SubtaskRules.pendingSubtask(' \n ')).toEqual({ kind: 'none' });
    expect(SubtaskRules.pendingSubtask('  Call\n')).toEqual({ kind: 'add', title: 'Call' });
    expect(SubtaskRules.saveCheck([], '\tMail ')).toEqual({ kind: 'add', title: 'Mail' });
  });
});

describe('TaskEditorModel values and labels', () => {
  it('durations: presets plus the current value', () => {
    expect(M.durationOptions(25)).toEqual([5, 10, 15, 20, 25, 30, 45, 60, 90, 120]);
    expect(M.durationOptions(30)).toHaveLength(9);
  });

  it('priority and matrix titles and options', () => {
    expect(M.priorityOptions(en)).toEqual([
      { value: 'high', title: 'High' }, { value: 'mid', title: 'Medium' }, { value: 'low', title: 'Low' }, { value: 'none', title: 'None' },
    ]);
    expect(M.eisenhowerOptions(en).map((o) => o.title)).toEqual(['None', 'Do now', 'Schedule', 'Delegate', 'Drop']);
    expect([M.priorityTitle('urgent', ko), M.eisenhowerTitle('toString', ko)]).toEqual(['없음', '없음']);
  });

  it.each([
    [1500, '24', 'en_GB', '23:59'],
    [-5, '24', 'en_GB', '00:00'],
    [615, '12', 'en_US', '10:15\u202FAM'],
    [780, 'system', 'ko_KR', '오후 1:00'],
  ] as const)('clockLabel(%i, %s, %s) is %s', (minute, format, locale, expected) => {
    expect(M.clockLabel(minute, format, locale)).toBe(expected);
  });

  it('date labels and the twelve-hour test', () => {
    expect(M.dateLabel(day('2026-03-10'), 'en_US', 'UTC')).toBe('Tuesday, March 10');
    expect(M.repeatEndLabel(day('2026-03-10'), 'en_GB', 'UTC')).toBe('10 March 2026');
    expect([M.usesTwelveHour('12', 'en_GB'), M.usesTwelveHour('24', 'en_US'), M.usesTwelveHour('system', 'ja_JP')]).toEqual([true, false, false]);
  });

  it('destination title', () => {
    const lists = [makeList({ id: 'L', name: 'Inbox' })];
    expect([M.destinationTitle('L', lists, en), M.destinationTitle('X', lists, en), M.destinationTitle(null, lists, ko)]).toEqual(['Inbox', 'Today', '오늘 일정']);
  });
});

describe('TaskEditorModel rules', () => {
  const weekly = (fields: Partial<Task> = {}) => task({ title: 'T', repeatRule: 'custom', customUnit: 'week', customDays: [2], ...fields });

  it.each<[string, Partial<Task>, boolean]>([
    ['a plain task', { title: 'Go', minutes: 30 }, true],
    ['a title of spaces and line breaks', { title: ' \n\t ' }, false],
    ['0 minutes', { minutes: 0 }, false],
    ['1441 minutes', { minutes: 1441 }, false],
    ['1440 minutes', { minutes: 1440 }, true],
    ['a fraction that rounds into range', { minutes: 1440.4 }, true],
    ['a fraction that rounds out of range', { minutes: 0.4 }, false],
    ['minutes that are not a number', { minutes: Number.NaN }, false],
  ])('canSave: %s', (_name, fields, expected) => {
    expect(M.canSave(task({ title: 'T', ...fields }))).toBe(expected);
  });

  it.each<[string, Task, boolean]>([
    ['not custom', task({ repeatRule: 'weekly', interval: 0 }), true],
    ['a weekly rule with a weekday', weekly(), true],
    ['a weekly rule without weekday', weekly({ customDays: [] }), false],
    ['no unit reads as weekly', weekly({ customUnit: undefined, customDays: [] }), false],
    ['interval 0', weekly({ interval: 0 }), false],
    ['an end before the date', weekly({ date: '2026-03-10', repeatUntil: '2026-03-09' }), false],
    ['an end on the date', weekly({ date: '2026-03-10', repeatUntil: '2026-03-10' }), true],
    ['a monthly rule without days', weekly({ customUnit: 'month' }), false],
    ['a monthly rule with an empty set', weekly({ customUnit: 'month', customMonthDays: [] }), false],
    ['a monthly rule with a day', weekly({ customUnit: 'month', customMonthDays: [31] }), true],
    ['days and years need nothing more', weekly({ customUnit: 'year', customDays: [] }), true],
  ])('validRecurrence: %s', (_name, t, expected) => {
    expect(M.validRecurrence(t)).toBe(expected);
    expect(M.canSave({ ...t, title: 'x' })).toBe(expected);
  });

  it('a custom monthly rule stays invalid until a day is toggled', () => {
    const monthly = M.withCustomUnit(weekly(), 'month');
    expect(monthly.customMonthDays).toEqual([]);
    expect(M.validRecurrence(monthly)).toBe(false);
    const withDay = M.togglingMonthDay(monthly, 15);
    expect(M.validRecurrence(withDay)).toBe(true);
    expect(M.togglingMonthDay(withDay, 15).customMonthDays).toEqual([]);
    expect(M.withCustomUnit({ ...monthly, customMonthDays: [3] }, 'month').customMonthDays).toEqual([3]);
    expect(monthly.customDays).toEqual([2]);
  });

  it('weekday toggles, repeat end and the weekday order', () => {
    const t = weekly({ date: '2026-03-10' });
    expect(M.togglingWeekday(t, 4).customDays).toEqual([2, 4]);
    expect(M.togglingWeekday(t, 2).customDays).toEqual([]);
    expect(t.customDays).toEqual([2]);
    expect(M.withRepeatEnd(t, true).repeatUntil).toBe('2026-03-10');
    expect('repeatUntil' in M.withRepeatEnd({ ...t, repeatUntil: '2026-04-01' }, false)).toBe(false);
    expect(M.weekdayOrder).toEqual([2, 3, 4, 5, 6, 7, 1]);
  });

  it('scope questions on save and delete', () => {
    const repeating = task({ repeatRule: 'daily' });
    expect(M.asksScope(repeating, repeating)).toBe(true);
    expect(M.asksScope(null, repeating)).toBe(false);
    expect(M.asksScope(repeating, { ...repeating, listID: 'L' })).toBe(false);
    expect(M.asksScope({ ...repeating, listID: 'L' }, repeating)).toBe(false);
    expect(M.asksScope(task({}), task({}))).toBe(false);
    expect([M.deletesByScope(repeating), M.deletesByScope({ ...repeating, listID: 'L' }), M.deletesByScope(task({}))]).toEqual([true, false, false]);
    expect(M.deletesByScope({ repeatRule: 'weekly', listID: null })).toBe(true);
  });

  it('the reminder default applies only to a new dated task not set by hand', () => {
    const draft = task({});
    expect(M.followsReminderDefault(true, null, false, draft)).toBe(true);
    expect(M.followsReminderDefault(false, null, false, draft)).toBe(false);
    expect(M.followsReminderDefault(true, draft, false, draft)).toBe(false);
    expect(M.followsReminderDefault(true, null, true, draft)).toBe(false);
    expect(M.followsReminderDefault(true, null, false, { ...draft, listID: 'L' })).toBe(false);
  });

  it('unsaved changes ignore undefined members and count a pending step', () => {
    const initial = task({ id: 'A' });
    expect(M.hasUnsavedChanges({ ...initial, seriesID: undefined }, initial, ' \n')).toBe(false);
    expect(M.hasUnsavedChanges({ ...initial, title: 'X' }, initial, '')).toBe(true);
    expect(M.hasUnsavedChanges(initial, initial, 'step')).toBe(true);
  });

  it.each([
    ['two\nwords', 'two words'],
    ['\n line\n', 'line'],
    ['no break', null],
  ])('titleWithoutBreaks(%j)', (title, expected) => {
    expect(M.titleWithoutBreaks(title)).toBe(expected);
  });
});

describe('TaskEditorModel.opened', () => {
  it('a repeating dated task opens on the editing day, else on the selected date', () => {
    const stored = task({ id: 'R', date: '2026-03-01', repeatRule: 'daily' });
    expect(M.opened(stored, stored, day('2026-03-10'), day('2026-03-12'), false, on, utc)).toEqual({ draft: { ...stored, date: '2026-03-10' }, editingDay: day('2026-03-10') });
    expect(M.opened(stored, stored, null, day('2026-03-12'), false, on, utc).draft.date).toBe('2026-03-12');
    const listed = { ...stored, listID: 'L' };
    expect(M.opened(listed, listed, day('2026-03-10'), day('2026-03-12'), false, on, utc).draft.date).toBe('2026-03-01');
  });

  it('a new task loses its series marks, sums its steps and takes the reminder default', () => {
    const draft = task({ seriesID: 'S', scopeStart: '2026-03-01', subTimer: true, slot: 'time', subtasks: [makeSubtask({ minutes: 5 }), makeSubtask({ minutes: 0 })] });
    const opened = M.opened(draft, null, null, day('2026-03-10'), true, on, utc).draft;
    expect(['seriesID' in opened, 'scopeStart' in opened, opened.minutes, opened.reminder]).toEqual([false, false, 6, true]);
    expect(M.opened({ ...draft, slot: 'morning' }, null, null, day('2026-03-10'), true, on, utc).draft.reminder).toBe(false);
    expect(M.opened({ ...draft, reminder: true }, null, null, day('2026-03-10'), false, {}, utc).draft.reminder).toBe(true);
  });
});

describe('TaskEditorModel.reconcile', () => {
  const context = (fields: Partial<ReconcileContext> = {}): ReconcileContext => ({
    followsReminderDefault: true, originalListID: null, actionDate: day('2026-03-10'), preferences: on, calendar: utc, ...fields,
  });
  const base = task({ id: 'A', title: 'A', date: '2026-03-10', slot: 'time', reminder: true });

  interface Case { name: string; before?: Task; change: Partial<Task>; context?: Partial<ReconcileContext>; expected: Partial<Task> }
  const cases: Case[] = [
    { name: 'custom without a unit gets weekly on the weekday of its date', change: { repeatRule: 'custom', date: '2026-03-12' }, expected: { customUnit: 'week', customDays: [5] } },
    { name: 'custom with a unit keeps it', change: { repeatRule: 'custom', customUnit: 'day' }, expected: { customUnit: 'day', customDays: [2, 3, 4, 5, 6] } },
    { name: 'a date after the repeat end moves the end', before: { ...base, repeatUntil: '2026-03-11' }, change: { date: '2026-03-15' }, expected: { repeatUntil: '2026-03-15' } },
    { name: 'a pasted title joins its lines', change: { title: 'two\nwords' }, expected: { title: 'two words' } },
    { name: 'a new slot moves a default reminder', change: { slot: 'morning' }, expected: { reminder: false } },
    { name: 'a reminder set by hand survives the slot change', before: { ...base, reminder: false }, change: { slot: 'evening' }, expected: { reminder: false } },
    { name: 'a reminder switched on by hand stays on when the slot changes', before: { ...base, slot: 'morning', reminder: true }, change: { slot: 'evening' }, expected: { reminder: true } },
    { name: 'an edited task keeps its reminder on a slot change', change: { slot: 'morning' }, context: { followsReminderDefault: false }, expected: { reminder: true } },
    { name: 'switching the step timer on sums the steps', change: { subTimer: true, subtasks: [makeSubtask({ id: 's', minutes: 25 })] }, expected: { minutes: 25 } },
    { name: 'taking a task out of its list dates it on the editing day', before: { ...base, listID: 'L', date: '2026-01-01', repeatUntil: '2026-02-01' }, change: { listID: undefined }, context: { originalListID: 'L' }, expected: { date: '2026-03-10', repeatUntil: '2026-03-10' } },
    { name: 'taking out a list the stored task did not have keeps the date', before: { ...base, listID: 'L', date: '2026-01-01' }, change: { listID: undefined }, expected: { date: '2026-01-01' } },
    { name: 'a typed fraction of a minute is rounded', change: { minutes: 42.6 }, expected: { minutes: 43 } },
    { name: 'step minutes typed with a fraction are rounded before they are summed', before: { ...base, subTimer: true, subtasks: [makeSubtask({ id: 's', minutes: 10 })] }, change: { subtasks: [makeSubtask({ id: 's', minutes: 12.5 })] }, expected: { minutes: 13 } },
  ];
  it.each(cases)('$name', ({ before = base, change, context: fields, expected }) => {
    const after = { ...before, ...change };
    if ('listID' in change && change.listID === undefined) delete after.listID;
    expect(M.reconcile(before, after, context(fields))).toMatchObject(expected);
  });

  it('changes nothing when nothing relevant changed', () => {
    const after = { ...base, memo: 'note' };
    expect(M.reconcile(base, after, context())).toEqual(after);
  });
});

describe('TaskEditorModel.prepared', () => {
  it('trims the title, drops empty steps, clamps step minutes to whole 1..1440 and sums them', () => {
    const draft = task({
      title: '\n Plan \t', subTimer: true, minutes: 10.2,
      subtasks: [makeSubtask({ title: 'a', minutes: 0 }), makeSubtask({ title: ' ', minutes: 5 }), makeSubtask({ title: 'b', minutes: 3000 }), makeSubtask({ title: 'c', minutes: 4.5 })],
    });
    const ready = M.prepared(draft);
    expect(ready.title).toBe('Plan');
    expect(ready.subtasks.map((s) => [s.title, s.minutes])).toEqual([['a', 1], ['b', 1440], ['c', 5]]);
    expect(ready.minutes).toBe(1446);
    expect(M.prepared({ ...draft, subTimer: false }).minutes).toBe(10);
  });
});

describe('ListEditorModel', () => {
  it.each([
    ['', false], [' \t\u00A0\u3000', false], ['\n', true], ['a', true], ['\uD83D', true],
  ])('canSave(%j) is %s', (name, expected) => {
    expect(ListEditorModel.canSave(name)).toBe(expected);
  });

  it('titles, deletion, starters and the emoji of a text', () => {
    expect([ListEditorModel.editTitle(en), ListEditorModel.newTitle(en)]).toEqual(['Edit list', 'New list']);
    expect([ListEditorModel.canDelete(1), ListEditorModel.canDelete(2)]).toEqual([false, true]);
    expect(ListEditorModel.starterTasks(en)).toEqual(['Organize the new list', 'Set priorities for your tasks', 'Start your first task']);
    expect(ListEditorModel.emoji('📋', '')).toBe('📋');
    expect(ListEditorModel.emoji('📋', 'ab👍🏽')).toBe('👍🏽');
    expect(ListEditorModel.emoji('📋', '🇰🇷🇯🇵')).toBe('🇯🇵');
  });
});
