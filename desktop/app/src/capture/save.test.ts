import { describe, expect, it } from 'vitest';
import { makeList } from '../model/records';
import { storeWithTasks } from '../store/testKit';
import { AppCalendar } from '../time';
import { FakeClock } from '../store/testKit';
import { captureReason, CaptureSave } from './save';

// 2026-03-01 23:30 UTC is already 2026-03-02 in Seoul.
const NOW = Date.UTC(2026, 2, 1, 23, 30);

describe('title', () => {
  it.each([
    ['a\nb', 'a b'],
    ['a\r\nb\rc', 'a b c'],
    ['  \t plan \u2028', 'plan'],
    ['\n\r\n', null],
    ['   ', null],
    ['a\n\nb', 'a  b'],
  ])('%j -> %j', (text, title) => {
    expect(CaptureSave.title(text)).toBe(title);
  });
});

describe('save', () => {
  it("files a task for today's day in the store's zone into the first list that syncs", () => {
    const { store, storage } = storeWithTasks([], NOW, {
      clock: new FakeClock(NOW, new AppCalendar('Asia/Seoul')),
      profile: {
        lists: [makeList({ id: 'R', name: 'Reminders', reminderSourceID: 'x' }), makeList({ id: 'L1' }), makeList({ id: 'L2' })],
      },
    });
    const outcome = CaptureSave.save(store, 'a\nb');
    expect(outcome.kind).toBe('saved');
    if (outcome.kind !== 'saved') return;
    expect(outcome.task).toMatchObject({ id: 'ID-1', title: 'a b', listID: 'L1', date: '2026-03-02', slot: 'anytime' });
    expect(storage.stored()?.profiles[0]?.tasks.map((t) => t.id)).toEqual(['ID-1']);
    expect(captureReason(outcome)).toBeNull();
  });

  it('answers noList when every list is mirrored from reminders', () => {
    const { store, storage } = storeWithTasks([], NOW, { profile: { lists: [makeList({ id: 'R', reminderSourceID: 'x' })] } });
    const outcome = CaptureSave.save(store, 'call');
    expect(outcome).toEqual({ kind: 'noList' });
    expect(captureReason(outcome)).toBe('noList');
    expect(storage.saves).toBe(0);
  });

  it('answers empty for line breaks only and saves nothing', () => {
    const { store, storage } = storeWithTasks([], NOW);
    const outcome = CaptureSave.save(store, '\r\n\n');
    expect(outcome).toEqual({ kind: 'empty' });
    expect(captureReason(outcome)).toBe('empty');
    expect(storage.saves).toBe(0);
  });

  it('answers notSaved without an active profile', () => {
    const { store } = storeWithTasks([], NOW);
    store.update((data) => ({ ...data, activeID: 'gone' }));
    const outcome = CaptureSave.save(store, 'x');
    expect(outcome).toEqual({ kind: 'notSaved' });
    expect(captureReason(outcome)).toBe('unavailable');
  });

  it('answers notSaved when the save fails, takes the task out again unseen by sync, and a retry files it once', () => {
    const { store, storage } = storeWithTasks([], NOW);
    const recorded: number[] = [];
    store.onDataChange = (_old, next) => recorded.push(next.profiles[0]!.tasks.length);
    storage.saveError = new Error('quota');
    const outcome = CaptureSave.save(store, 'x');
    expect(outcome).toEqual({ kind: 'notSaved' });
    expect(captureReason(outcome)).toBe('unavailable');
    expect(store.profile.tasks).toEqual([]);
    expect(recorded).toEqual([]);
    storage.saveError = null;
    expect(CaptureSave.save(store, 'x').kind).toBe('saved');
    expect(store.profile.tasks.map((t) => t.title)).toEqual(['x']);
    expect(storage.stored()?.profiles[0]?.tasks.map((t) => t.title)).toEqual(['x']);
    expect(recorded).toEqual([1]);
  });
});
