import type { Localize } from '../i18n';
import type { AppCalendar, Instant } from '../time';
import { ReminderPlanner } from './reminders';
import { activeProfileOf } from './activity';
import { applySubTimer, makeSubtask, makeTask, type AppData, type Profile, type RepeatRule, type Task } from './records';

/** What adding a routine reads and changes (the planner store is one). */
export interface RoutineStore {
  readonly data: AppData;
  readonly clock: { now(): Instant; readonly calendar: AppCalendar };
  newId(): string;
  upsert(task: Task): void;
}

export interface RoutineStep {
  title: string;
  minutes: number;
}

export interface RoutineTemplate {
  id: string;
  title: string;
  emoji: string;
  startMinute: number;
  steps: RoutineStep[];
}

export interface RoutineRepeat {
  repeatRule: RepeatRule;
  customUnit?: 'week';
  customDays?: number[];
}

type StepRow = readonly [title: string, minutes: number];

const TEMPLATES: readonly { id: string; title: string; emoji: string; startMinute: number; steps: readonly StepRow[] }[] = [
  {
    id: 'workStart', title: '업무 시작', emoji: '☀️', startMinute: 540,
    steps: [['받은 편지 확인', 10], ['오늘 할 일 세 개 고르기', 5], ['첫 일 시작', 15]],
  },
  {
    id: 'workEnd', title: '업무 마감', emoji: '🌙', startMinute: 1065,
    steps: [['끝낸 일 표시', 5], ['내일 첫 일 정하기', 5], ['책상 정리', 5]],
  },
];

function isWeekday(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 7;
}

function sameNumbers(set: ReadonlySet<number>, values: readonly number[]): boolean {
  return set.size === values.length && values.every((v) => set.has(v));
}

export const RoutineTemplates = {
  /** Monday to Friday: the routine sheet's default days. */
  workdayNumbers: Object.freeze([2, 3, 4, 5, 6]) as readonly number[],

  templates(strings: Localize): RoutineTemplate[] {
    return TEMPLATES.map((t) => ({
      id: t.id,
      title: strings(t.title),
      emoji: t.emoji,
      startMinute: t.startMinute,
      steps: t.steps.map(([title, minutes]) => ({ title: strings(title), minutes })),
    }));
  },

  /** The plainest repeat rule that covers exactly these weekdays. */
  repeatFromWeekdays(weekdays: Iterable<number>): RoutineRepeat {
    const days = [...new Set(weekdays)];
    const set = new Set(days);
    if (sameNumbers(set, [1, 2, 3, 4, 5, 6, 7])) return { repeatRule: 'daily' };
    if (sameNumbers(set, [2, 3, 4, 5, 6])) return { repeatRule: 'weekdays' };
    if (sameNumbers(set, [1, 7])) return { repeatRule: 'weekends' };
    return { repeatRule: 'custom', customUnit: 'week', customDays: days };
  },

  /** The tasks that already are this routine. */
  existing(profile: Profile, template: RoutineTemplate): Task[] {
    return profile.tasks.filter((task) =>
      task.title === template.title
      && task.emoji === template.emoji
      && task.slot === 'time'
      && task.repeatRule !== 'none'
      && task.listID === undefined
      && task.subTimer
      && task.subtasks.length === template.steps.length
      && task.subtasks.every((sub, i) => sub.title === template.steps[i]!.title));
  },

  /** Adds the routine as a repeating timed task with its steps; null for bad input or no active profile. */
  apply(store: RoutineStore, template: RoutineTemplate, minute: number, weekdays: Iterable<number>): Task | null {
    const days = [...weekdays];
    if (days.length === 0 || !days.every(isWeekday)) return null;
    if (!Number.isInteger(minute) || minute < 0 || minute > 1439) return null;
    if (activeProfileOf(store.data) === null) return null;
    const cal = store.clock.calendar;
    const now = store.clock.now();
    const current = cal.hour(now) * 60 + cal.minute(now);
    const first = current < minute ? now : cal.addingDays(1, now);
    const prefs = { ...store.data.preferences, notifications: true };
    const task = applySubTimer(makeTask({
      id: store.newId(),
      title: template.title,
      emoji: template.emoji,
      slot: 'time',
      date: cal.dayKey(first),
      startMinute: minute,
      ...RoutineTemplates.repeatFromWeekdays(days),
      interval: 1,
      subtasks: template.steps.map((step) => makeSubtask({ id: store.newId(), title: step.title, minutes: step.minutes })),
      subTimer: true,
      reminder: ReminderPlanner.newTaskReminder('time', prefs),
    }));
    store.upsert(task);
    return activeProfileOf(store.data)?.tasks.find((t) => t.id === task.id) ?? null;
  },
} as const;
