import { InvalidAppData } from '../model/codec';
import { isCustomUnit, isRepeatRule, isSlot } from '../model/records';
import type { AppData } from '../model/records';

// Checks, without a round trip through JSON, that the strict decoder will read back what the
// encoder writes for a document. It follows the decoder's order, so the first failure names the
// same detail; where it is unsure it refuses rather than accepts.

type Obj = Record<string, unknown>;

function fail(detail: string | null): never {
  throw new InvalidAppData(detail);
}

function isObject(value: unknown): value is Obj {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function object(value: unknown): Obj {
  if (!isObject(value)) fail('object expected');
  return value;
}

type Check = (value: unknown) => void;

const text: Check = (v) => {
  if (typeof v !== 'string') fail('string expected');
};
const bool: Check = (v) => {
  if (typeof v !== 'boolean') fail('boolean expected');
};
const int: Check = (v) => {
  if (typeof v !== 'number' || !Number.isInteger(v) || v < -2147483648 || v > 2147483647) fail('Int expected');
};
const num: Check = (v) => {
  if (typeof v !== 'number' || !Number.isFinite(v)) fail('number expected');
};

function arrayOf(element: Check): Check {
  return (v) => {
    if (!Array.isArray(v)) fail('array expected');
    for (let i = 0; i < v.length; i++) element(v[i]);
  };
}

function mapOf(element: Check): Check {
  return (v) => {
    const o = object(v);
    for (const key of Object.keys(o)) {
      const value = o[key];
      // JSON leaves such members out of an object.
      if (value === undefined || typeof value === 'function' || typeof value === 'symbol') continue;
      element(value);
    }
  };
}

function enumerated(test: (v: unknown) => boolean): Check {
  return (v) => {
    if (!test(v)) fail(null);
  };
}

const slot = enumerated(isSlot);
const repeatRule = enumerated(isRepeatRule);
const customUnit = enumerated(isCustomUnit);
const texts = arrayOf(text);
const ints = arrayOf(int);

/** A required member: the encoder leaves out an undefined one. */
function required(o: Obj, key: string, check: Check): void {
  const value = o[key];
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol') fail(`missing key ${key}`);
  check(value);
}

/** An optional member: absent, null and the numbers JSON writes as null all read as absent. */
function optional(o: Obj, key: string, check: Check): void {
  const value = o[key];
  if (value === undefined || value === null) return;
  if (typeof value === 'number' && !Number.isFinite(value)) return;
  check(value);
}

/** An optional record: the encoder writes it through its own encoder whenever it is defined. */
function optionalRecord(o: Obj, key: string, check: Check): void {
  const value = o[key];
  if (value === undefined) return;
  check(value);
}

const wholeObject: Check = (v) => {
  object(v);
};

const subtask: Check = (v) => {
  const o = object(v);
  required(o, 'id', text);
  required(o, 'title', text);
  required(o, 'minutes', int);
  required(o, 'doneDays', texts);
};

const scheduleEnd: Check = (v) => {
  const o = object(v);
  required(o, 'taskID', text);
  required(o, 'day', text);
  required(o, 'taskDate', text);
  required(o, 'startMinute', int);
  required(o, 'minutes', int);
  required(o, 'endAt', num);
};

const focus: Check = (v) => {
  const o = object(v);
  required(o, 'taskID', text);
  required(o, 'day', text);
  required(o, 'endAt', num);
  required(o, 'total', num);
  required(o, 'subIndex', int);
  for (const key of ['pausedRemaining', 'subStartedAt', 'pausedAt', 'startedAt', 'calendarSourceDate']) optional(o, key, num);
};

const view: Check = (v) => {
  const o = object(v);
  required(o, 'groupBy', text);
  required(o, 'sort', text);
  required(o, 'showDone', bool);
  required(o, 'showDuration', bool);
};

const list: Check = (v) => {
  const o = object(v);
  required(o, 'id', text);
  required(o, 'name', text);
  required(o, 'emoji', text);
  optional(o, 'reminderSourceID', text);
  optional(o, 'color', text);
  optionalRecord(o, 'view', view);
};

const subtasks = arrayOf(subtask);

const task: Check = (v) => {
  const o = object(v);
  required(o, 'id', text);
  required(o, 'title', text);
  required(o, 'emoji', text);
  required(o, 'color', text);
  required(o, 'slot', slot);
  required(o, 'date', text);
  required(o, 'minutes', int);
  required(o, 'startMinute', int);
  required(o, 'repeatRule', repeatRule);
  required(o, 'customDays', ints);
  required(o, 'interval', int);
  required(o, 'excludedDays', texts);
  required(o, 'doneDays', texts);
  required(o, 'subtasks', subtasks);
  required(o, 'memo', text);
  required(o, 'priority', text);
  required(o, 'eisenhower', text);
  required(o, 'subTimer', bool);
  required(o, 'reminder', bool);
  for (const key of ['reminderOriginID', 'endDate', 'scopeStart', 'seriesID', 'calendarOriginKey', 'repeatUntil', 'listID']) {
    optional(o, key, text);
  }
  optionalRecord(o, 'focusScheduleEnd', scheduleEnd);
  optional(o, 'customUnit', customUnit);
  optional(o, 'customMonthDays', ints);
  optional(o, 'focusOnly', bool);
};

// Records are never changed in place, so a task object that passed once passes again.
let checkedTasks: WeakSet<object> | null = null;

const tasks: Check = (v) => {
  if (!Array.isArray(v)) fail('array expected');
  const seen = checkedTasks;
  for (let i = 0; i < v.length; i++) {
    const item: unknown = v[i];
    if (seen && typeof item === 'object' && item !== null && seen.has(item)) continue;
    task(item);
    if (seen && typeof item === 'object' && item !== null) seen.add(item);
  }
};
const lists = arrayOf(list);

const profile: Check = (v) => {
  const o = object(v);
  required(o, 'id', text);
  required(o, 'name', text);
  required(o, 'tasks', tasks);
  required(o, 'lists', lists);
  optional(o, 'importedReminderIDs', texts);
  optional(o, 'reminderSyncListIDs', texts);
  optional(o, 'reminderSyncSnapshots', wholeObject);
  optional(o, 'reminderSyncSources', wholeObject);
  optional(o, 'activeListID', text);
  optionalRecord(o, 'focus', focus);
  optional(o, 'preferredFocusTask', bool);
  optional(o, 'calendarState', wholeObject);
  optional(o, 'calendarEnabled', bool);
  optional(o, 'hiddenCalendars', texts);
};

/**
 * Throws the decoder's `InvalidAppData` when the written document would not read back.
 * `memo`, when given, remembers the task objects that passed, for the next check.
 */
export function checkStorable(data: AppData, memo?: WeakSet<object>): void {
  checkedTasks = memo ?? null;
  try {
    checkDocument(data);
  } finally {
    checkedTasks = null;
  }
}

function checkDocument(data: AppData): void {
  const o = object(data);
  required(o, 'version', int);
  required(o, 'onboarded', bool);
  required(o, 'onboardingStep', int);
  required(o, 'answers', mapOf(text));
  required(o, 'selections', mapOf(texts));
  required(o, 'profiles', arrayOf(profile));
  required(o, 'activeID', text);
  const prefs = o.preferences;
  if (prefs === undefined) fail('missing key preferences');
  if (!isObject(prefs)) fail('preferences');
}
