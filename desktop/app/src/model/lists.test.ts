import { describe, expect, it } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import { task } from '../store/testKit';
import { sequentialIds } from '../store/testKit';
import { ListGrouping, moveItem, NextTaskDraft } from './lists';

const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);
const ko: Localize = (key, ...args) => localizeIn(tables, 'ko', key, args);

describe('ListGrouping', () => {
  it.each([
    [15, 'quick'], [16, 'short'], [30, 'short'], [31, 'hour'], [59, 'hour'], [60, 'big'], [0, 'quick'],
  ])('a to-do of %i minutes is in size group %s', (minutes, group) => {
    expect(ListGrouping.group(task({ minutes }), 'size')).toBe(group);
  });

  it.each([
    ['eisenhower', { eisenhower: 'deleg' }, 'deleg'],
    ['eisenhower', { eisenhower: 'later' }, 'none'],
    ['priority', { priority: 'high' }, 'high'],
    ['priority', { priority: 'urgent' }, 'none'],
    ['whatever', { priority: 'low' }, 'low'],
    ['none', { priority: 'high' }, 'none'],
  ] as const)('under %s, %j is in %s', (groupBy, fields, group) => {
    expect(ListGrouping.group(task(fields), groupBy)).toBe(group);
  });

  it('lists the group headers of each grouping, localized, unknown ones by priority', () => {
    expect(ListGrouping.groups('size', en).map((g) => g.key)).toEqual(['quick', 'short', 'hour', 'big']);
    expect(ListGrouping.groups('eisenhower', en).map((g) => g.key)).toEqual(['do', 'plan', 'deleg', 'drop', 'none']);
    expect(ListGrouping.groups('none', en)).toEqual([{ key: 'none', title: 'To-do', placeholder: 'Add a task' }]);
    expect(ListGrouping.groups('other', en)[0]).toEqual({ key: 'high', title: 'High', placeholder: 'Tasks to do first' });
    expect(ListGrouping.groups('size', ko)[2]).toEqual({ key: 'hour', title: '1시간 미만', placeholder: '조금 시간이 드는 일' });
    expect(ListGrouping.groups('eisenhower', en)[3]).toEqual({ key: 'drop', title: 'Drop', placeholder: 'Fine to skip' });
  });

  it.each([
    ['size', 'hour', { minutes: 45 }],
    ['size', 'quick', { minutes: 15 }],
    ['size', 'nope', { minutes: 30 }],
    ['eisenhower', 'plan', { eisenhower: 'plan', priority: 'none' }],
    ['eisenhower', 'x', { eisenhower: 'none' }],
    ['priority', 'mid', { priority: 'mid' }],
    ['priority', 'x', { priority: 'none' }],
    ['none', 'none', { minutes: 30, priority: 'none', eisenhower: 'none' }],
  ] as const)('newTask under %s for group %s', (groupBy, key, fields) => {
    const made = ListGrouping.newTask('L', key, groupBy, sequentialIds('N'));
    expect(made).toMatchObject({ id: 'N-1', title: '', listID: 'L', ...fields });
  });

  it('presets minutes for size groups only, and labels the add button', () => {
    expect(ListGrouping.presetsMinutes('big', 'size')).toBe(true);
    expect(ListGrouping.presetsMinutes('big', 'priority')).toBe(false);
    expect(ListGrouping.presetsMinutes('none', 'size')).toBe(false);
    expect(ListGrouping.addTaskLabel('High', en)).toBe('Add task, High');
    expect([ListGrouping.priority(3), ListGrouping.eisenhower('do')]).toEqual(['none', 'do']);
  });
});

describe('NextTaskDraft', () => {
  it('keeps the plan and drops the content of the saved task', () => {
    const saved = task({
      id: 'T', title: 'Run', listID: 'L', date: '2026-03-05', slot: 'time', startMinute: 600, minutes: 45, repeatRule: 'weekly',
      priority: 'high', color: '123456', emoji: '🏃', reminder: true, memo: 'notes', doneDays: ['2026-03-05'],
      excludedDays: ['2026-03-12'], subtasks: [{ id: 'S', title: 's', minutes: 5, doneDays: [] }],
      scopeStart: '2026-03-05', seriesID: 'R', calendarOriginKey: 'cal',
    });
    const next = NextTaskDraft.next(saved, () => 'NEW');
    expect(next).toEqual({
      ...saved, id: 'NEW', title: '', memo: '', doneDays: [], excludedDays: [], subtasks: [],
      scopeStart: undefined, seriesID: undefined, calendarOriginKey: undefined,
    });
    expect(Object.keys(next)).not.toContain('seriesID');
    expect(saved.title).toBe('Run');
  });
});

describe('moveItem', () => {
  const abc = ['a', 'b', 'c'];
  it.each([
    [0, 9, ['b', 'c', 'a']],
    [2, 0, ['c', 'a', 'b']],
    [-4, 1, ['b', 'a', 'c']],
    [1, 2, ['a', 'c', 'b']],
  ])('from %i to %i', (from, to, expected) => {
    expect(moveItem(abc, from, to)).toEqual(expected);
    expect(abc).toEqual(['a', 'b', 'c']);
  });

  it('gives the same list when empty or when nothing moves', () => {
    const empty: string[] = [];
    expect(moveItem(empty, 0, 1)).toBe(empty);
    expect(moveItem(abc, 1, 1)).toBe(abc);
    expect(moveItem(abc, 5, 2)).toBe(abc);
  });
});
