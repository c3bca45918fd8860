import { describe, expect, it } from 'vitest';
import { decodeAppData, encodeAppData } from '../model/codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask } from '../model/records';
import type { AppData } from '../model/records';
import { checkStorable } from './storable';

// Every kind of record with every optional member set, so that each member gets corrupted.
function fullDocument(): AppData {
  const task = makeTask({
    id: 'T', title: 't', date: '2026-03-01', reminderOriginID: 'r', endDate: '2026-04-01', scopeStart: '2026-03-02',
    seriesID: 'S', calendarOriginKey: 'c', slot: 'time', repeatRule: 'custom', customUnit: 'month', customMonthDays: [1, 31],
    repeatUntil: '2026-05-01', listID: undefined, focusOnly: false, subtasks: [makeSubtask({ id: 'A', doneDays: ['2026-03-01'] })],
    focusScheduleEnd: { taskID: 'T', day: '2026-03-01', taskDate: '2026-03-01', startMinute: 540, minutes: 30, endAt: 795_000_000.25 },
  });
  const todo = makeTask({ id: 'U', title: 'u', date: '2026-03-01', listID: 'L' });
  const profile = makeProfile({
    id: 'P', name: 'p', tasks: [task, todo],
    lists: [makeList({ id: 'L', name: 'l', color: 'FFFFFF', reminderSourceID: 'x', view: { groupBy: 'size', sort: 'manual', showDone: true, showDuration: false } })],
    importedReminderIDs: ['a'], reminderSyncListIDs: ['b'], reminderSyncSnapshots: { a: 1 }, reminderSyncSources: {},
    activeListID: 'L', preferredFocusTask: true, calendarState: {}, calendarEnabled: true, hiddenCalendars: ['h'],
    focus: { taskID: 'T', day: '2026-03-01', endAt: 1.5, total: 60, pausedRemaining: 3, subIndex: 0, subStartedAt: 1, pausedAt: 2, startedAt: 0, calendarSourceDate: 4 },
  });
  return makeAppData({ profiles: [profile], activeID: 'P', answers: { q: 'a' }, selections: { s: ['x'] } });
}

function verdict(run: () => unknown): string {
  try {
    run();
    return 'ok';
  } catch (error) {
    return (error as Error).message;
  }
}

type Path = (string | number)[];

function paths(value: unknown, at: Path = []): Path[] {
  if (typeof value !== 'object' || value === null) return [at];
  const keys = Array.isArray(value) ? value.map((_, i) => i) : Object.keys(value);
  // Inside the objects carried whole any value reads back.
  const whole = ['preferences', 'reminderSyncSnapshots', 'reminderSyncSources', 'calendarState'];
  if (whole.includes(String(at[at.length - 1]))) return [at];
  return [at, ...keys.flatMap((k) => paths((value as Record<string | number, unknown>)[k], [...at, k]))];
}

function withValue(doc: AppData, path: Path, value: unknown): AppData {
  const copy = structuredClone(doc) as unknown as Record<string | number, unknown>;
  let node = copy;
  for (const key of path.slice(0, -1)) node = node[key] as Record<string | number, unknown>;
  node[path[path.length - 1]!] = value;
  return copy as unknown as AppData;
}

const replacements: unknown[] = [NaN, Infinity, 1.5, 2 ** 31, -(2 ** 31) - 1, -7, null, undefined, 'x', 'time', true, [], {}, [1.5], ['x']];

describe('checkStorable agrees with the decoder', () => {
  it('accepts a full document', () => {
    const doc = fullDocument();
    expect(verdict(() => decodeAppData(encodeAppData(doc)))).toBe('ok');
    expect(verdict(() => checkStorable(doc))).toBe('ok');
  });

  it('gives the same verdict for every member replaced by a bad value', () => {
    const doc = fullDocument();
    const mismatches: string[] = [];
    let refused = 0;
    for (const path of paths(doc).filter((p) => p.length > 0)) {
      for (const value of replacements) {
        const bad = withValue(doc, path, value);
        const decoded = verdict(() => decodeAppData(encodeAppData(bad)));
        const checked = verdict(() => checkStorable(bad));
        if (decoded !== 'ok') refused++;
        // Where a whole record is replaced the encoder itself stumbles; only the verdict must agree there.
        const leaf = typeof path.reduce<unknown>((node, key) => (node as Record<string | number, unknown>)[key], doc) !== 'object';
        const differs = leaf ? decoded !== checked : (decoded === 'ok') !== (checked === 'ok');
        if (differs) mismatches.push(`${path.join('.')} = ${String(value)}: decoder ${decoded}, check ${checked}`);
      }
    }
    expect(mismatches).toEqual([]);
    expect(refused).toBeGreaterThan(500);
  });

  it.each([
    ['a fractional minute', ['profiles', 0, 'tasks', 0, 'minutes'], 30.5, 'invalid app data: Int expected'],
    ['a NaN total', ['profiles', 0, 'focus', 'total'], NaN, 'invalid app data: number expected'],
    ['a missing memo', ['profiles', 0, 'tasks', 1, 'memo'], undefined, 'invalid app data: missing key memo'],
    ['a slot of night', ['profiles', 0, 'tasks', 0, 'slot'], 'night', 'invalid app data'],
    ['a NaN pause', ['profiles', 0, 'focus', 'pausedRemaining'], NaN, 'ok'],
  ])('%s', (_name, path, value, message) => {
    expect(verdict(() => checkStorable(withValue(fullDocument(), path as Path, value)))).toBe(message);
  });
});
