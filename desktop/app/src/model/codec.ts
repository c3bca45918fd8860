import { ReferenceDate } from '../time';
import {
  isCustomUnit,
  isRepeatRule,
  isSlot,
  setOwn,
  type AppData,
  type CustomUnit,
  type FocusScheduleEnd,
  type FocusSession,
  type JsonObject,
  type ListView,
  type Preferences,
  type Profile,
  type RepeatRule,
  type Slot,
  type Subtask,
  type Task,
  type TaskList,
} from './records';

const MESSAGE = 'invalid app data';

/** The error of every decoder: "invalid app data", or "invalid app data: " and a detail. */
export class InvalidAppData extends Error {
  readonly detail: string | null;

  constructor(detail: string | null = null) {
    super(detail === null ? MESSAGE : `${MESSAGE}: ${detail}`);
    this.name = 'InvalidAppData';
    this.detail = detail;
  }
}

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

// ---- Value readers ------------------------------------------------------------------------

type Reader<T> = (value: unknown) => T;

const text: Reader<string> = (value) => {
  if (typeof value !== 'string') fail('string expected');
  return value;
};

const bool: Reader<boolean> = (value) => {
  if (typeof value !== 'boolean') fail('boolean expected');
  return value;
};

const INT_MIN = -2147483648;
const INT_MAX = 2147483647;

const int: Reader<number> = (value) => {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < INT_MIN || value > INT_MAX) fail('Int expected');
  return value;
};

const num: Reader<number> = (value) => {
  if (typeof value !== 'number' || !Number.isFinite(value)) fail('number expected');
  return value;
};

const seconds: Reader<number> = (value) => ReferenceDate.fromSeconds(num(value));

const wholeObject: Reader<JsonObject> = (value) => object(value);

function arrayOf<T>(element: Reader<T>): Reader<T[]> {
  return (value) => {
    if (!Array.isArray(value)) fail('array expected');
    const out: T[] = new Array<T>(value.length);
    for (let i = 0; i < value.length; i++) out[i] = element(value[i]);
    return out;
  };
}

/** An ordered set: repeats dropped, first-seen order kept. */
function setOf<T extends string | number>(element: Reader<T>): Reader<T[]> {
  return (value) => {
    if (!Array.isArray(value)) fail('array expected');
    const out: T[] = [];
    const seen = new Set<T>();
    for (const item of value) {
      const read = element(item);
      if (seen.has(read)) continue;
      seen.add(read);
      out.push(read);
    }
    return out;
  };
}

function mapOf<T>(element: Reader<T>): Reader<Record<string, T>> {
  return (value) => {
    const source = object(value);
    const out: Record<string, T> = {};
    for (const key of Object.keys(source)) setOwn(out, key, element(source[key]));
    return out;
  };
}

function enumerated<T>(test: (value: unknown) => value is T): Reader<T> {
  return (value) => {
    if (!test(value)) fail(null);
    return value;
  };
}

const slot: Reader<Slot> = enumerated(isSlot);
const repeatRule: Reader<RepeatRule> = enumerated(isRepeatRule);
const customUnit: Reader<CustomUnit> = enumerated(isCustomUnit);

const textSet = setOf(text);
const intSet = setOf(int);

function required<T>(source: Obj, key: string, read: Reader<T>): T {
  if (!Object.hasOwn(source, key)) fail(`missing key ${key}`);
  return read(source[key]);
}

function optional<T>(source: Obj, key: string, read: Reader<T>): T | undefined {
  const value = Object.hasOwn(source, key) ? source[key] : undefined;
  return value === undefined || value === null ? undefined : read(value);
}

/** Adds a decoded optional member only when it has a value. */
function put<T extends object>(target: T, key: keyof T & string, value: unknown): void {
  if (value !== undefined) (target as Obj)[key] = value;
}

// ---- Record decoders ----------------------------------------------------------------------

export function decodeSubtask(value: unknown): Subtask {
  const o = object(value);
  return {
    id: required(o, 'id', text),
    title: required(o, 'title', text),
    minutes: required(o, 'minutes', int),
    doneDays: required(o, 'doneDays', textSet),
  };
}

export function decodeScheduleEnd(value: unknown): FocusScheduleEnd {
  const o = object(value);
  return {
    taskID: required(o, 'taskID', text),
    day: required(o, 'day', text),
    taskDate: required(o, 'taskDate', text),
    startMinute: required(o, 'startMinute', int),
    minutes: required(o, 'minutes', int),
    endAt: required(o, 'endAt', seconds),
  };
}

export function decodeFocus(value: unknown): FocusSession {
  const o = object(value);
  const taskID = required(o, 'taskID', text);
  const day = required(o, 'day', text);
  const endAt = required(o, 'endAt', seconds);
  const total = required(o, 'total', num);
  const subIndex = required(o, 'subIndex', int);
  const pausedRemaining = optional(o, 'pausedRemaining', num);
  const subStartedAt = optional(o, 'subStartedAt', seconds);
  const pausedAt = optional(o, 'pausedAt', seconds);
  const startedAt = optional(o, 'startedAt', seconds);
  const calendarSourceDate = optional(o, 'calendarSourceDate', seconds);
  const out = { taskID, day, endAt, total } as FocusSession;
  put(out, 'pausedRemaining', pausedRemaining);
  out.subIndex = subIndex;
  put(out, 'subStartedAt', subStartedAt);
  put(out, 'pausedAt', pausedAt);
  put(out, 'startedAt', startedAt);
  put(out, 'calendarSourceDate', calendarSourceDate);
  return out;
}

function decodeView(value: unknown): ListView {
  const o = object(value);
  return {
    groupBy: required(o, 'groupBy', text) as ListView['groupBy'],
    sort: required(o, 'sort', text) as ListView['sort'],
    showDone: required(o, 'showDone', bool),
    showDuration: required(o, 'showDuration', bool),
  };
}

export function decodeTaskList(value: unknown): TaskList {
  const o = object(value);
  const id = required(o, 'id', text);
  const name = required(o, 'name', text);
  const emoji = required(o, 'emoji', text);
  const reminderSourceID = optional(o, 'reminderSourceID', text);
  const color = optional(o, 'color', text);
  const view = optional(o, 'view', decodeView);
  const out = {} as TaskList;
  put(out, 'reminderSourceID', reminderSourceID);
  put(out, 'color', color);
  out.id = id;
  out.name = name;
  out.emoji = emoji;
  put(out, 'view', view);
  return out;
}

const subtasks = arrayOf(decodeSubtask);

export function decodeTask(value: unknown): Task {
  const o = object(value);
  const id = required(o, 'id', text);
  const title = required(o, 'title', text);
  const emoji = required(o, 'emoji', text);
  const color = required(o, 'color', text);
  const slotValue = required(o, 'slot', slot);
  const date = required(o, 'date', text);
  const minutes = required(o, 'minutes', int);
  const startMinute = required(o, 'startMinute', int);
  const rule = required(o, 'repeatRule', repeatRule);
  const customDays = required(o, 'customDays', intSet);
  const interval = required(o, 'interval', int);
  const excludedDays = required(o, 'excludedDays', textSet);
  const doneDays = required(o, 'doneDays', textSet);
  const steps = required(o, 'subtasks', subtasks);
  const memo = required(o, 'memo', text);
  const priority = required(o, 'priority', text);
  const eisenhower = required(o, 'eisenhower', text);
  const subTimer = required(o, 'subTimer', bool);
  const reminder = required(o, 'reminder', bool);
  const reminderOriginID = optional(o, 'reminderOriginID', text);
  const endDate = optional(o, 'endDate', text);
  const scopeStart = optional(o, 'scopeStart', text);
  const seriesID = optional(o, 'seriesID', text);
  const calendarOriginKey = optional(o, 'calendarOriginKey', text);
  const repeatUntil = optional(o, 'repeatUntil', text);
  const listID = optional(o, 'listID', text);
  const focusScheduleEnd = optional(o, 'focusScheduleEnd', decodeScheduleEnd);
  const unit = optional(o, 'customUnit', customUnit);
  const customMonthDays = optional(o, 'customMonthDays', intSet);
  const focusOnly = optional(o, 'focusOnly', bool);

  // Members are laid out in the written order, so that encoding keeps it cheaply.
  const t = {} as Task;
  put(t, 'reminderOriginID', reminderOriginID);
  t.id = id;
  t.title = title;
  t.emoji = emoji;
  t.color = color;
  t.slot = slotValue;
  t.date = date;
  put(t, 'endDate', endDate);
  put(t, 'scopeStart', scopeStart);
  put(t, 'seriesID', seriesID);
  put(t, 'calendarOriginKey', calendarOriginKey);
  t.minutes = minutes;
  t.startMinute = startMinute;
  put(t, 'focusScheduleEnd', focusScheduleEnd);
  t.repeatRule = rule;
  t.customDays = customDays;
  put(t, 'customUnit', unit);
  put(t, 'customMonthDays', customMonthDays);
  put(t, 'repeatUntil', repeatUntil);
  t.interval = interval;
  t.excludedDays = excludedDays;
  t.doneDays = doneDays;
  t.subtasks = steps;
  t.memo = memo;
  put(t, 'listID', listID);
  t.priority = priority;
  t.eisenhower = eisenhower;
  t.subTimer = subTimer;
  t.reminder = reminder;
  put(t, 'focusOnly', focusOnly);
  return t;
}

const tasks = arrayOf(decodeTask);
const lists = arrayOf(decodeTaskList);

export function decodeProfile(value: unknown): Profile {
  const o = object(value);
  const id = required(o, 'id', text);
  const name = required(o, 'name', text);
  const profileTasks = required(o, 'tasks', tasks);
  const profileLists = required(o, 'lists', lists);
  const importedReminderIDs = optional(o, 'importedReminderIDs', textSet);
  const reminderSyncListIDs = optional(o, 'reminderSyncListIDs', textSet);
  const reminderSyncSnapshots = optional(o, 'reminderSyncSnapshots', wholeObject);
  const reminderSyncSources = optional(o, 'reminderSyncSources', wholeObject);
  const activeListID = optional(o, 'activeListID', text);
  const focus = optional(o, 'focus', decodeFocus);
  const preferredFocusTask = optional(o, 'preferredFocusTask', bool);
  const calendarState = optional(o, 'calendarState', wholeObject);
  const calendarEnabled = optional(o, 'calendarEnabled', bool);
  const hiddenCalendars = optional(o, 'hiddenCalendars', textSet);

  const p = {} as Profile;
  put(p, 'importedReminderIDs', importedReminderIDs);
  put(p, 'reminderSyncListIDs', reminderSyncListIDs);
  put(p, 'reminderSyncSnapshots', reminderSyncSnapshots);
  put(p, 'reminderSyncSources', reminderSyncSources);
  p.id = id;
  p.name = name;
  p.tasks = profileTasks;
  p.lists = profileLists;
  put(p, 'activeListID', activeListID);
  put(p, 'focus', focus);
  put(p, 'preferredFocusTask', preferredFocusTask);
  put(p, 'calendarState', calendarState);
  put(p, 'calendarEnabled', calendarEnabled);
  put(p, 'hiddenCalendars', hiddenCalendars);
  return p;
}

const answers = mapOf(text);
const selections = mapOf(arrayOf(text));
const profiles = arrayOf(decodeProfile);

const preferences: Reader<Preferences> = (value) => {
  if (!isObject(value)) fail('preferences');
  return value;
};

function decodeDocument(value: unknown): AppData {
  const o = object(value);
  return {
    version: required(o, 'version', int),
    onboarded: required(o, 'onboarded', bool),
    onboardingStep: required(o, 'onboardingStep', int),
    answers: required(o, 'answers', answers),
    selections: required(o, 'selections', selections),
    profiles: required(o, 'profiles', profiles),
    activeID: required(o, 'activeID', text),
    preferences: required(o, 'preferences', preferences),
  };
}

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

/** Decodes the planner document from JSON text or UTF-8 bytes; raises `InvalidAppData`. */
export function decodeAppData(input: string | Uint8Array | ArrayBuffer): AppData {
  let source: string;
  if (typeof input === 'string') {
    source = input;
  } else {
    try {
      source = utf8.decode(input);
    } catch {
      fail('not UTF-8');
    }
  }
  let value: unknown;
  try {
    value = JSON.parse(source);
  } catch {
    fail('not JSON');
  }
  return decodeDocument(value);
}

// ---- Encoders -----------------------------------------------------------------------------

type Out = Record<string, unknown>;

/** Writes the given members in order, skipping those without a value. */
function members(source: object, keys: readonly string[]): Out {
  const from = source as Obj;
  const out: Out = {};
  for (const key of keys) {
    const value = from[key];
    if (value !== undefined) out[key] = value;
  }
  return out;
}

const SUBTASK_KEYS = ['id', 'title', 'minutes', 'doneDays'] as const;
const SCHEDULE_END_KEYS = ['taskID', 'day', 'taskDate', 'startMinute', 'minutes', 'endAt'] as const;
const FOCUS_KEYS = [
  'taskID', 'day', 'endAt', 'total', 'pausedRemaining', 'subIndex', 'subStartedAt', 'pausedAt', 'startedAt',
  'calendarSourceDate',
] as const;
const VIEW_KEYS = ['groupBy', 'sort', 'showDone', 'showDuration'] as const;

export function encodeSubtask(subtask: Subtask): Out {
  return members(subtask, SUBTASK_KEYS);
}

export function encodeScheduleEnd(end: FocusScheduleEnd): Out {
  return members(end, SCHEDULE_END_KEYS);
}

export function encodeFocus(focus: FocusSession): Out {
  return members(focus, FOCUS_KEYS);
}

export function encodeTaskList(list: TaskList): Out {
  const out: Out = {};
  if (list.reminderSourceID !== undefined) out.reminderSourceID = list.reminderSourceID;
  if (list.color !== undefined) out.color = list.color;
  if (list.id !== undefined) out.id = list.id;
  if (list.name !== undefined) out.name = list.name;
  if (list.emoji !== undefined) out.emoji = list.emoji;
  if (list.view !== undefined) out.view = members(list.view, VIEW_KEYS);
  return out;
}

function writeAll<T>(items: readonly T[] | undefined, write: (item: T) => Out): Out[] | undefined {
  if (items === undefined) return undefined;
  const out = new Array<Out>(items.length);
  for (let i = 0; i < items.length; i++) out[i] = write(items[i]!);
  return out;
}

export function encodeTask(task: Task): Out {
  const t = task;
  const out: Out = {};
  // Unrolled: this runs for every task of every save.
  if (t.reminderOriginID !== undefined) out.reminderOriginID = t.reminderOriginID;
  if (t.id !== undefined) out.id = t.id;
  if (t.title !== undefined) out.title = t.title;
  if (t.emoji !== undefined) out.emoji = t.emoji;
  if (t.color !== undefined) out.color = t.color;
  if (t.slot !== undefined) out.slot = t.slot;
  if (t.date !== undefined) out.date = t.date;
  if (t.endDate !== undefined) out.endDate = t.endDate;
  if (t.scopeStart !== undefined) out.scopeStart = t.scopeStart;
  if (t.seriesID !== undefined) out.seriesID = t.seriesID;
  if (t.calendarOriginKey !== undefined) out.calendarOriginKey = t.calendarOriginKey;
  if (t.minutes !== undefined) out.minutes = t.minutes;
  if (t.startMinute !== undefined) out.startMinute = t.startMinute;
  if (t.focusScheduleEnd !== undefined) out.focusScheduleEnd = encodeScheduleEnd(t.focusScheduleEnd);
  if (t.repeatRule !== undefined) out.repeatRule = t.repeatRule;
  if (t.customDays !== undefined) out.customDays = t.customDays;
  if (t.customUnit !== undefined) out.customUnit = t.customUnit;
  if (t.customMonthDays !== undefined) out.customMonthDays = t.customMonthDays;
  if (t.repeatUntil !== undefined) out.repeatUntil = t.repeatUntil;
  if (t.interval !== undefined) out.interval = t.interval;
  if (t.excludedDays !== undefined) out.excludedDays = t.excludedDays;
  if (t.doneDays !== undefined) out.doneDays = t.doneDays;
  if (t.subtasks !== undefined) out.subtasks = writeAll(t.subtasks, encodeSubtask);
  if (t.memo !== undefined) out.memo = t.memo;
  if (t.listID !== undefined) out.listID = t.listID;
  if (t.priority !== undefined) out.priority = t.priority;
  if (t.eisenhower !== undefined) out.eisenhower = t.eisenhower;
  if (t.subTimer !== undefined) out.subTimer = t.subTimer;
  if (t.reminder !== undefined) out.reminder = t.reminder;
  if (t.focusOnly !== undefined) out.focusOnly = t.focusOnly;
  return out;
}

export function encodeProfile(profile: Profile): Out {
  const p = profile;
  const out: Out = {};
  if (p.importedReminderIDs !== undefined) out.importedReminderIDs = p.importedReminderIDs;
  if (p.reminderSyncListIDs !== undefined) out.reminderSyncListIDs = p.reminderSyncListIDs;
  if (p.reminderSyncSnapshots !== undefined) out.reminderSyncSnapshots = p.reminderSyncSnapshots;
  if (p.reminderSyncSources !== undefined) out.reminderSyncSources = p.reminderSyncSources;
  if (p.id !== undefined) out.id = p.id;
  if (p.name !== undefined) out.name = p.name;
  if (p.tasks !== undefined) out.tasks = writeAll(p.tasks, encodeTask);
  if (p.lists !== undefined) out.lists = writeAll(p.lists, encodeTaskList);
  if (p.activeListID !== undefined) out.activeListID = p.activeListID;
  if (p.focus !== undefined) out.focus = encodeFocus(p.focus);
  if (p.preferredFocusTask !== undefined) out.preferredFocusTask = p.preferredFocusTask;
  if (p.calendarState !== undefined) out.calendarState = p.calendarState;
  if (p.calendarEnabled !== undefined) out.calendarEnabled = p.calendarEnabled;
  if (p.hiddenCalendars !== undefined) out.hiddenCalendars = p.hiddenCalendars;
  return out;
}

/** The document as a JSON value in the written member order. */
export function encodeAppDataValue(data: AppData): Out {
  const out: Out = {};
  if (data.version !== undefined) out.version = data.version;
  if (data.onboarded !== undefined) out.onboarded = data.onboarded;
  if (data.onboardingStep !== undefined) out.onboardingStep = data.onboardingStep;
  if (data.answers !== undefined) out.answers = data.answers;
  if (data.selections !== undefined) out.selections = data.selections;
  if (data.profiles !== undefined) out.profiles = writeAll(data.profiles, encodeProfile);
  if (data.activeID !== undefined) out.activeID = data.activeID;
  if (data.preferences !== undefined) out.preferences = data.preferences;
  return out;
}

/** The document as compact JSON text. */
export function encodeAppData(data: AppData): string {
  return JSON.stringify(encodeAppDataValue(data));
}
