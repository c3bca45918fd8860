import { localize, type Localize } from '../i18n';
import { appClock, ReferenceDate, type AppCalendar, type DayKey, type Instant } from '../time';

// ---- Enumerations -------------------------------------------------------------------------

export type Slot = 'anytime' | 'morning' | 'afternoon' | 'evening' | 'time' | 'allday';
export type RepeatRule =
  | 'none' | 'daily' | 'weekdays' | 'weekends' | 'weekly' | 'biweekly' | 'monthly' | 'yearly' | 'custom';
export type CustomUnit = 'day' | 'week' | 'month' | 'year';
export type Priority = 'high' | 'mid' | 'low' | 'none';
export type Eisenhower = 'do' | 'plan' | 'deleg' | 'drop' | 'none';
export type GroupBy = 'none' | 'priority' | 'size' | 'eisenhower';
export type SortOrder = 'manual' | 'name' | 'duration';
export type TimeFormat = '12' | '24' | 'system';

export const slots: readonly Slot[] = ['anytime', 'morning', 'afternoon', 'evening', 'time', 'allday'];
export const repeatRules: readonly RepeatRule[] = [
  'none', 'daily', 'weekdays', 'weekends', 'weekly', 'biweekly', 'monthly', 'yearly', 'custom',
];
export const customUnits: readonly CustomUnit[] = ['day', 'week', 'month', 'year'];
export const priorities: readonly Priority[] = ['high', 'mid', 'low', 'none'];
export const eisenhowerValues: readonly Eisenhower[] = ['do', 'plan', 'deleg', 'drop', 'none'];
export const groupByValues: readonly GroupBy[] = ['none', 'priority', 'size', 'eisenhower'];
export const sortOrders: readonly SortOrder[] = ['manual', 'name', 'duration'];
export const timeFormats: readonly TimeFormat[] = ['12', '24', 'system'];

const slotKeys: Readonly<Record<Slot, string>> = {
  anytime: '언제든지',
  morning: '아침',
  afternoon: '오후',
  evening: '저녁',
  time: '특정 시간',
  allday: '하루 종일',
};

const repeatRuleKeys: Readonly<Record<RepeatRule, string>> = {
  none: '반복 없음',
  daily: '매일',
  weekdays: '평일마다',
  weekends: '주말마다',
  weekly: '매주',
  biweekly: '격주',
  monthly: '매월',
  yearly: '매년',
  custom: '사용자 지정',
};

export function isSlot(value: unknown): value is Slot {
  return typeof value === 'string' && Object.hasOwn(slotKeys, value);
}

export function isRepeatRule(value: unknown): value is RepeatRule {
  return typeof value === 'string' && Object.hasOwn(repeatRuleKeys, value);
}

export function isCustomUnit(value: unknown): value is CustomUnit {
  return value === 'day' || value === 'week' || value === 'month' || value === 'year';
}

export function slotTitle(slot: Slot, lookup: Localize = localize): string {
  return lookup(slotKeys[slot]);
}

export function repeatRuleTitle(rule: RepeatRule, lookup: Localize = localize): string {
  return lookup(repeatRuleKeys[rule]);
}

// ---- Records ------------------------------------------------------------------------------

/** Any JSON object; carried whole through the codec. */
export type JsonObject = { [member: string]: unknown };

/** The preferences object: stored and written back whole, with every member. */
export interface Preferences {
  [member: string]: unknown;
}

export interface ListView {
  /** A `GroupBy` value as stored; the decoder keeps other texts. */
  groupBy: GroupBy;
  /** A `SortOrder` value as stored; the decoder keeps other texts. */
  sort: SortOrder;
  showDone: boolean;
  showDuration: boolean;
}

export interface Subtask {
  id: string;
  title: string;
  minutes: number;
  /** Day keys, or "list" for a step of a list task; no repeats. */
  doneDays: string[];
}

export interface FocusScheduleEnd {
  taskID: string;
  day: DayKey;
  taskDate: DayKey;
  startMinute: number;
  minutes: number;
  /** Reference seconds. */
  endAt: number;
}

export interface FocusSession {
  taskID: string;
  day: DayKey;
  /** Reference seconds. */
  endAt: number;
  total: number;
  pausedRemaining?: number;
  subIndex: number;
  subStartedAt?: number;
  pausedAt?: number;
  startedAt?: number;
  calendarSourceDate?: number;
}

export interface Task {
  reminderOriginID?: string;
  id: string;
  title: string;
  emoji: string;
  color: string;
  slot: Slot;
  date: DayKey;
  endDate?: DayKey;
  scopeStart?: DayKey;
  seriesID?: string;
  calendarOriginKey?: string;
  minutes: number;
  startMinute: number;
  focusScheduleEnd?: FocusScheduleEnd;
  repeatRule: RepeatRule;
  customDays: number[];
  customUnit?: CustomUnit;
  customMonthDays?: number[];
  repeatUntil?: DayKey;
  interval: number;
  excludedDays: DayKey[];
  doneDays: string[];
  subtasks: Subtask[];
  memo: string;
  listID?: string;
  /** A `Priority` value; other texts are kept and read as "none". */
  priority: string;
  /** An `Eisenhower` value; other texts are kept and read as "none". */
  eisenhower: string;
  subTimer: boolean;
  reminder: boolean;
  focusOnly?: boolean;
}

export interface TaskList {
  reminderSourceID?: string;
  color?: string;
  id: string;
  name: string;
  emoji: string;
  view?: ListView;
}

export interface Profile {
  importedReminderIDs?: string[];
  reminderSyncListIDs?: string[];
  reminderSyncSnapshots?: JsonObject;
  reminderSyncSources?: JsonObject;
  id: string;
  name: string;
  tasks: Task[];
  lists: TaskList[];
  activeListID?: string;
  focus?: FocusSession;
  preferredFocusTask?: boolean;
  calendarState?: JsonObject;
  calendarEnabled?: boolean;
  hiddenCalendars?: string[];
}

export interface AppData {
  version: number;
  onboarded: boolean;
  onboardingStep: number;
  answers: Record<string, string>;
  selections: Record<string, string[]>;
  profiles: Profile[];
  activeID: string;
  preferences: Preferences;
}

export const Onboarding = {
  /** The step at which a device without profiles starts the introduction again. */
  profileCreationStep: 9,
} as const;

// ---- Makers -------------------------------------------------------------------------------

function hex(bytes: Uint8Array, from: number, to: number): string {
  let out = '';
  for (let i = from; i < to; i++) out += bytes[i]!.toString(16).padStart(2, '0');
  return out;
}

/** A new random version-4 UUID in upper case. */
export function newId(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID().toUpperCase();
  const bytes = new Uint8Array(16);
  c.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  return [hex(bytes, 0, 4), hex(bytes, 4, 6), hex(bytes, 6, 8), hex(bytes, 8, 10), hex(bytes, 10, 16)]
    .join('-')
    .toUpperCase();
}

/** Sets own data members, so that a name such as "__proto__" stays an ordinary member. */
export function setOwn<T extends object>(target: T, key: string, value: unknown): T {
  Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  return target;
}

function withFields<T extends object>(base: T, fields: Partial<T> | undefined): T {
  if (fields === undefined) return base;
  for (const key of Object.keys(fields)) {
    const value = (fields as Record<string, unknown>)[key];
    if (value === undefined) continue;
    // Plain assignment keeps the record's fast shape; only "__proto__" needs a defined member.
    if (key === '__proto__') setOwn(base, key, value);
    else (base as Record<string, unknown>)[key] = value;
  }
  return base;
}

export function defaultPreferences(): Preferences {
  return {
    theme: 'dark',
    timeFormat: 'system',
    sound: true,
    taskSound: true,
    subSound: true,
    focusSound: true,
    haptic: true,
    notifications: false,
    calendarEnabled: false,
    hiddenCalendars: [],
    groupBy: 'priority',
    sort: 'manual',
    showDone: true,
    showSuggestions: true,
    updates: false,
    newsletter: false,
    appUpdates: false,
    offers: false,
  };
}

export function makeTask(fields?: Partial<Task>): Task {
  const task: Task = {
    id: fields?.id ?? newId(),
    title: '',
    emoji: '📝',
    color: 'AF8DFF',
    slot: 'anytime',
    date: fields?.date ?? appClock.todayKey(),
    minutes: 30,
    startMinute: 540,
    repeatRule: 'none',
    customDays: [2, 3, 4, 5, 6],
    interval: 1,
    excludedDays: [],
    doneDays: [],
    subtasks: [],
    memo: '',
    priority: 'none',
    eisenhower: 'none',
    subTimer: false,
    reminder: false,
  };
  return withFields(task, fields);
}

export function makeSubtask(fields?: Partial<Subtask>): Subtask {
  return withFields<Subtask>({ id: fields?.id ?? newId(), title: '', minutes: 10, doneDays: [] }, fields);
}

export function makeList(fields?: Partial<TaskList>): TaskList {
  return withFields<TaskList>({ id: fields?.id ?? newId(), name: '', emoji: '📋' }, fields);
}

export function makeProfile(fields?: Partial<Profile>): Profile {
  const profile: Profile = {
    id: fields?.id ?? newId(),
    name: '',
    tasks: [],
    lists: fields?.lists ?? [makeList({ name: '할 일' })],
  };
  return withFields(profile, fields);
}

export function makeAppData(fields?: Partial<AppData>): AppData {
  return withFields<AppData>({
    version: 3,
    onboarded: false,
    onboardingStep: 0,
    answers: {},
    selections: {},
    profiles: [],
    activeID: '',
    preferences: fields?.preferences ?? defaultPreferences(),
  }, fields);
}

// ---- Record operations --------------------------------------------------------------------

/**
 * A copy of the record with the changes applied; a change whose value is undefined removes
 * the field, which is how optional fields are cleared.
 */
export function patched<T extends object>(record: T, changes: { [K in keyof T]?: T[K] | undefined }): T {
  const copy = { ...record } as Record<string, unknown>;
  for (const key of Object.keys(changes)) {
    const value = (changes as Record<string, unknown>)[key];
    if (value === undefined) delete copy[key];
    else setOwn(copy, key, value);
  }
  return copy as T;
}

/** The document with the introduction reopened at a step; the "marketing" answer is dropped. */
export function restartOnboarding(data: AppData, step: number): AppData {
  const answers: Record<string, string> = {};
  for (const key of Object.keys(data.answers)) {
    if (key !== 'marketing') setOwn(answers, key, data.answers[key]);
  }
  return { ...data, onboarded: false, onboardingStep: step, answers };
}

/** For a step-timed task, the duration becomes the sum of its steps (each at least 1 minute). */
export function applySubTimer(task: Task): Task {
  if (!task.subTimer) return task;
  if (task.subtasks.length === 0) return { ...task, subTimer: false };
  let minutes = 0;
  for (const sub of task.subtasks) minutes += Math.max(1, sub.minutes);
  return { ...task, minutes };
}

/** The copy made by "Duplicate": fresh ids, nothing done, no series or origin marks. */
export function duplicateTask(task: Task, instant: Instant, calendar: AppCalendar, makeId: () => string = newId): Task {
  const copy = patched(task, {
    id: makeId(),
    reminderOriginID: undefined,
    focusScheduleEnd: undefined,
    seriesID: undefined,
    scopeStart: undefined,
    endDate: undefined,
    calendarOriginKey: undefined,
  });
  copy.excludedDays = [];
  copy.doneDays = [];
  if (task.repeatRule !== 'none') copy.date = calendar.dayKey(instant);
  copy.subtasks = task.subtasks.map((sub) => ({ ...sub, id: makeId(), doneDays: [] }));
  return copy;
}

/** Seconds left in a focus at an instant, never below 0. */
export function focusRemaining(focus: FocusSession, instant: Instant): number {
  const left = focus.pausedRemaining ?? focus.endAt - ReferenceDate.seconds(instant);
  return Math.max(0, left);
}
