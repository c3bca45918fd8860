import type { Localize } from '../i18n';
import { deepEqual } from './equal';
import { graphemeCount, graphemePrefix, trimSpaces, trimWhitespace } from '../text';
import { dateFromDayKey, DateFormatter, type AppCalendar, type AppLocale, type Instant, type TimeFormat } from '../time';
import { ReminderPlanner } from './reminders';
import { applySubTimer, patched, type CustomUnit, type Preferences, type Subtask, type Task, type TaskList } from './records';

export type SubtaskOutcome = { kind: 'none' } | { kind: 'add'; title: string };

export interface Choice<T extends string = string> {
  value: T;
  title: string;
  symbol: string;
}

type Locale = string | AppLocale;

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** A duration as the stored plan keeps it: whole minutes. */
export function wholeMinutes(value: number): number {
  return Number.isFinite(value) ? Math.round(value) : value;
}

export const SubtaskRules = {
  keepsSubtask(subtask: Pick<Subtask, 'title'>): boolean {
    return trimSpaces(subtask.title) !== '';
  },

  countedSubtasks(subtasks: readonly Pick<Subtask, 'title'>[]): number {
    return subtasks.filter(SubtaskRules.keepsSubtask).length;
  },

  /** What to do with the title typed in the new-step field. */
  pendingSubtask(title: string): SubtaskOutcome {
    const trimmed = trimWhitespace(title);
    return trimmed === '' ? { kind: 'none' } : { kind: 'add', title: trimmed };
  },

  saveCheck(_subtasks: readonly Subtask[], pendingTitle: string): SubtaskOutcome {
    return SubtaskRules.pendingSubtask(pendingTitle);
  },
} as const;

export interface ReconcileContext {
  followsReminderDefault: boolean;
  /** The stored task's list, or null. */
  originalListID: string | null | undefined;
  /** The editing day. */
  actionDate: Instant;
  preferences: Preferences;
  calendar: AppCalendar;
}

export interface OpenedDraft {
  draft: Task;
  editingDay: Instant;
}

const PRIORITY_TITLES: Readonly<Record<string, string>> = { high: '높음', mid: '보통', low: '낮음' };
const EISENHOWER_TITLES: Readonly<Record<string, string>> = { do: '지금 하기', plan: '일정 잡기', deleg: '위임하기', drop: '하지 않기' };
const NONE_TITLE = '없음';

function titleIn(table: Readonly<Record<string, string>>, value: string): string {
  return Object.hasOwn(table, value) ? table[value]! : NONE_TITLE;
}

function hasNoList(task: { listID?: string | null }): boolean {
  return task.listID === undefined || task.listID === null;
}

function repeats(task: { repeatRule: string }): boolean {
  return task.repeatRule !== 'none';
}

/** A `repeatUntil` before the date becomes the date. */
function clampRepeatUntil(task: Task): Task {
  return task.repeatUntil !== undefined && task.repeatUntil < task.date ? { ...task, repeatUntil: task.date } : task;
}

function toggled(set: readonly number[], value: number): number[] {
  return set.includes(value) ? set.filter((v) => v !== value) : [...set, value];
}

/** Typed durations are rounded where they enter, so the stored plan only ever holds whole minutes. */
function withWholeDurations(task: Task): Task {
  const whole = (n: number) => wholeMinutes(n) === n;
  if (whole(task.minutes) && task.subtasks.every((s) => whole(s.minutes))) return task;
  return {
    ...task,
    minutes: wholeMinutes(task.minutes),
    subtasks: task.subtasks.map((s) => (whole(s.minutes) ? s : { ...s, minutes: wholeMinutes(s.minutes) })),
  };
}

function validRecurrence(task: Task): boolean {
  if (task.repeatRule !== 'custom') return true;
  if (!(task.interval >= 1)) return false;
  if (task.repeatUntil !== undefined && task.repeatUntil < task.date) return false;
  const unit: CustomUnit = task.customUnit ?? 'week';
  switch (unit) {
    case 'week':
      return task.customDays.length > 0;
    case 'month':
      return task.customMonthDays !== undefined && task.customMonthDays.length > 0;
    default:
      return true;
  }
}

export const TaskEditorModel = {
  durationPresets: Object.freeze([5, 10, 15, 20, 30, 45, 60, 90, 120]) as readonly number[],

  durationOptions(current: number): number[] {
    return [...new Set([...TaskEditorModel.durationPresets, current])].sort((a, b) => a - b);
  },

  priorityTitle(priority: string, strings: Localize): string {
    return strings(titleIn(PRIORITY_TITLES, priority));
  },

  eisenhowerTitle(value: string, strings: Localize): string {
    return strings(titleIn(EISENHOWER_TITLES, value));
  },

  priorityOptions(strings: Localize): { value: string; title: string }[] {
    return ['high', 'mid', 'low', 'none'].map((value) => ({ value, title: TaskEditorModel.priorityTitle(value, strings) }));
  },

  eisenhowerOptions(strings: Localize): { value: string; title: string }[] {
    return ['none', 'do', 'plan', 'deleg', 'drop'].map((value) => ({ value, title: TaskEditorModel.eisenhowerTitle(value, strings) }));
  },

  dateLabel(day: Instant, locale: Locale, zone: string): string {
    return DateFormatter.day(day, 'MMMMdEEEE', locale, zone);
  },

  /** A minute of the day as a time of day; out-of-range minutes are clamped to the day. */
  clockLabel(minute: number, timeFormat: TimeFormat, locale: Locale): string {
    return DateFormatter.time(clamp(minute, 0, 1439) * 60_000, timeFormat, locale, 'UTC');
  },

  usesTwelveHour(timeFormat: TimeFormat, locale: Locale): boolean {
    return /[hK]/.test(DateFormatter.timePattern(timeFormat, locale));
  },

  repeatEndLabel(day: Instant, locale: Locale, zone: string): string {
    return DateFormatter.day(day, 'yMMMMd', locale, zone);
  },

  /** The custom-repeat weekday buttons, Monday first. */
  weekdayOrder: Object.freeze([2, 3, 4, 5, 6, 7, 1]) as readonly number[],

  validRecurrence,

  canSave(task: Task): boolean {
    const minutes = wholeMinutes(task.minutes);
    return trimWhitespace(task.title) !== '' && minutes >= 1 && minutes <= 1440 && validRecurrence(task);
  },

  /** Whether saving asks which occurrences the change applies to. */
  asksScope(stored: Task | null | undefined, draft: Task): boolean {
    return stored != null && repeats(stored) && hasNoList(stored) && hasNoList(draft);
  },

  /** Whether deleting asks which occurrences go. */
  deletesByScope(task: { repeatRule: string; listID?: string | null }): boolean {
    return repeats(task) && hasNoList(task);
  },

  followsReminderDefault(useDefaults: boolean, stored: Task | null | undefined, overridden: boolean, draft: Task): boolean {
    return useDefaults && stored == null && !overridden && hasNoList(draft);
  },

  destinationTitle(listID: string | null | undefined, lists: readonly TaskList[], strings: Localize): string {
    const list = listID == null ? undefined : lists.find((l) => l.id === listID);
    return list ? list.name : strings('오늘 일정');
  },

  /** The draft as the editor opens it, and the day it edits. */
  opened(
    draft: Task,
    stored: Task | null | undefined,
    editingDay: Instant | null | undefined,
    selectedDate: Instant,
    withReminder: boolean,
    preferences: Preferences,
    calendar: AppCalendar,
  ): OpenedDraft {
    const day = editingDay ?? selectedDate;
    let next = draft;
    // A repeating task opens on the occurrence the user picked.
    if (stored != null && repeats(stored) && hasNoList(stored)) next = { ...next, date: calendar.dayKey(day) };
    if (stored == null) next = patched(next, { scopeStart: undefined, seriesID: undefined });
    next = applySubTimer(withWholeDurations(next));
    if (withReminder) next = { ...next, reminder: ReminderPlanner.newTaskReminder(next.slot, preferences) };
    return { draft: next, editingDay: day };
  },

  /** The draft after a change by the user. */
  reconcile(before: Task, after: Task, context: ReconcileContext): Task {
    let next = withWholeDurations(after);
    if (next.repeatRule === 'custom' && before.repeatRule !== 'custom' && next.customUnit === undefined) {
      const weekday = context.calendar.weekday(dateFromDayKey(context.calendar, next.date, context.actionDate));
      next = { ...next, customUnit: 'week', customDays: [weekday] };
    }
    if (next.date !== before.date) next = clampRepeatUntil(next);
    if (next.title !== before.title) {
      const joined = TaskEditorModel.titleWithoutBreaks(next.title);
      if (joined !== null) next = { ...next, title: joined };
    }
    if (next.slot !== before.slot && context.followsReminderDefault) {
      const reminder = ReminderPlanner.newTaskReminderAfterSlotChange(next.reminder, before.slot, next.slot, context.preferences);
      next = { ...next, reminder };
    }
    if (next.subTimer !== before.subTimer || !deepEqual(next.subtasks, before.subtasks)) next = applySubTimer(next);
    if (!hasNoList(before) && hasNoList(next) && context.originalListID != null) {
      next = clampRepeatUntil({ ...next, date: context.calendar.dayKey(context.actionDate) });
    }
    return next;
  },

  /** The task to save: trimmed title, only steps with a title, whole durations in range. */
  prepared(draft: Task): Task {
    const subtasks = draft.subtasks
      .filter(SubtaskRules.keepsSubtask)
      .map((s) => {
        const minutes = clamp(wholeMinutes(s.minutes), 1, 1440);
        return minutes === s.minutes ? s : { ...s, minutes };
      });
    return applySubTimer({ ...draft, title: trimWhitespace(draft.title), minutes: wholeMinutes(draft.minutes), subtasks });
  },

  hasUnsavedChanges(draft: Task, initial: Task, pendingTitle: string): boolean {
    return !deepEqual(draft, initial) || trimWhitespace(pendingTitle) !== '';
  },

  /** Pasted lines join into one; null when the title has no line feed. */
  titleWithoutBreaks(title: string): string | null {
    return title.includes('\n') ? trimSpaces(title.replaceAll('\n', ' ')) : null;
  },

  withCustomUnit(task: Task, unit: CustomUnit): Task {
    const next: Task = { ...task, customUnit: unit };
    if (unit === 'month' && next.customMonthDays === undefined) next.customMonthDays = [];
    return next;
  },

  withRepeatEnd(task: Task, on: boolean): Task {
    return on ? { ...task, repeatUntil: task.date } : patched(task, { repeatUntil: undefined });
  },

  togglingWeekday(task: Task, weekday: number): Task {
    return { ...task, customDays: toggled(task.customDays, weekday) };
  },

  togglingMonthDay(task: Task, day: number): Task {
    return { ...task, customMonthDays: toggled(task.customMonthDays ?? [], day) };
  },
} as const;

const SPACE_SEPARATOR = /\p{Zs}/u;

export const ListEditorModel = {
  editTitle: (strings: Localize): string => strings('list.edit.title'),
  newTitle: (strings: Localize): string => strings('새 목록 만들기'),

  /** A name needs one UTF-16 unit that is neither a tab nor a space separator. */
  canSave(name: string): boolean {
    for (let i = 0; i < name.length; i++) {
      const unit = name[i]!;
      if (unit !== '\t' && !SPACE_SEPARATOR.test(unit)) return true;
    }
    return false;
  },

  /** The last list cannot be deleted. */
  canDelete: (count: number): boolean => count > 1,

  starterTasks(strings: Localize): string[] {
    return ['새 목록 정리하기', '해야 할 일 우선순위 정하기', '첫 작업 시작하기'].map((title) => strings(title));
  },

  /** The last grapheme cluster of the text, or the default when it is empty. */
  emoji(fallback: string, text: string): string {
    const count = graphemeCount(text);
    if (count === 0) return fallback;
    return text.slice(graphemePrefix(text, count - 1).length);
  },
} as const;
