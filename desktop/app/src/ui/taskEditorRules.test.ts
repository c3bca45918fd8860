import { describe, expect, it } from 'vitest';
import { makeTask, type Task } from '../model/records';
import {
  newTaskDraft,
  parseTimeInput,
  rebaseDraft,
  repeatChanged,
  saveShortcutHint,
  splitNoticeText,
  taskAfterSave,
  typedNumber,
} from './taskEditorRules';

const t = (fields: Partial<Task>) => makeTask({ title: 'T', date: '2026-03-04', ...fields });
const english = (key: string) => `<${key}>`;

describe('newTaskDraft', () => {
  it('is an untitled any-time task without a minute, else a 30-minute timed one', () => {
    expect(newTaskDraft('2026-03-04', null)).toMatchObject({ title: '', date: '2026-03-04', slot: 'anytime' });
    expect(newTaskDraft('2026-03-04', 570)).toMatchObject({ title: '', slot: 'time', startMinute: 570, minutes: 30 });
  });
});

describe('taskAfterSave', () => {
  const a = t({ id: 'A' });
  const b = t({ id: 'B' });
  const split = t({ id: 'S' });
  it.each([
    ['the split-off part of an existing task', [a, b], [a, b, split], 'A', 'S'],
    ['the edited task when nothing was added', [a, b], [a, b], 'A', 'A'],
    ['a new task itself', [a], [a, b], 'B', 'B'],
    ['a new task stored under another id', [a], [a, split], 'N', 'S'],
    ['nothing when the edited task is gone and nothing came', [a, b], [b], 'A', null],
  ])('selects %s', (_name, before, after, edited, expected) => {
    expect(taskAfterSave(before, after, edited)).toBe(expected);
  });
});

describe('repeatChanged and rebaseDraft', () => {
  it('compares only the repeat fields, structurally', () => {
    expect(repeatChanged(t({ customDays: [2, 3] }), t({ customDays: [2, 3] }))).toBe(false);
    expect(repeatChanged(t({ customDays: [2, 3] }), t({ customDays: [3, 2] }))).toBe(true);
    expect(repeatChanged(t({ repeatUntil: '2026-04-01' }), t({}))).toBe(true);
    expect(repeatChanged(t({ title: 'x' }), t({ title: 'y' }))).toBe(false);
  });

  it('lays the user edits over the new baseline', () => {
    const oldInitial = t({ id: 'A', title: 'Old', repeatRule: 'daily', memo: '' });
    const draft = { ...oldInitial, title: 'Mine', memo: 'note' };
    const newInitial = t({ id: 'S', title: 'Old', repeatRule: 'daily', startMinute: 600 });
    expect(rebaseDraft(newInitial, oldInitial, draft)).toMatchObject({ id: 'S', title: 'Mine', memo: 'note', startMinute: 600 });
  });

  it('drops repeat edits when the new baseline does not repeat, and removes cleared members', () => {
    const oldInitial = t({ id: 'A', repeatRule: 'daily', listID: 'L' });
    const draft: Task = { ...oldInitial, repeatRule: 'weekly', interval: 2, title: 'Mine' };
    delete draft.listID;
    const rebased = rebaseDraft(t({ id: 'S', repeatRule: 'none', listID: 'L' }), oldInitial, draft);
    expect(rebased).toMatchObject({ id: 'S', repeatRule: 'none', interval: 1, title: 'Mine' });
    expect('listID' in rebased).toBe(false);
  });
});

describe('small texts', () => {
  it.each([
    ['MacIntel', '⌘↩'],
    ['iPhone', '⌘↩'],
    ['iPad', '⌘↩'],
    ['Linux x86_64', 'Ctrl+Enter'],
    ['Win32', 'Ctrl+Enter'],
  ])('save hint on %s is %s', (platform, hint) => {
    expect(saveShortcutHint(platform)).toBe(hint);
  });

  it('joins the split notice and the lost-repeat sentence with a space', () => {
    expect(splitNoticeText({ byTimer: true, lostRepeat: false }, english)).toBe(
      '<타이머 때문에 이 날이 따로 저장됐어요. 이제 이 날의 작업만 바뀌어요.>',
    );
    expect(splitNoticeText({ byTimer: false, lostRepeat: true }, english)).toBe(
      '<이 날이 따로 저장됐어요. 이제 이 날의 작업만 바뀌어요.> <반복을 바꾼 내용은 남지 않았어요.>',
    );
  });

  it.each([
    ['09:30', 570],
    ['00:00', 0],
    ['23:59', 1439],
    ['09:30:15', 570],
    ['24:00', null],
    ['', null],
    ['9', null],
  ])('time input %j is %j', (text, minutes) => {
    expect(parseTimeInput(text)).toBe(minutes);
  });

  it.each([
    ['45', 45],
    [' 7 ', 7],
    ['abc', 0],
    ['', 0],
    ['1441', 1441],
  ])('typed number %j counts as %j', (text, value) => {
    expect(typedNumber(text)).toBe(value);
  });
});
