import type { Localize } from '../i18n';
import { eisenhowerValues, makeTask, newId, patched, priorities, type Eisenhower, type Priority, type Task } from './records';

export interface GroupHeader {
  key: string;
  title: string;
  placeholder: string;
}

export type SizeGroup = 'quick' | 'short' | 'hour' | 'big';

/** The minutes a new to-do of a size group starts with. */
export const sizeGroupMinutes: Readonly<Record<SizeGroup, number>> = { quick: 15, short: 30, hour: 45, big: 60 };

type Row = readonly [key: string, title: string, placeholder: string];

const GROUPS: Readonly<Record<'size' | 'eisenhower' | 'none' | 'priority', readonly Row[]>> = {
  size: [
    ['quick', '15분 이내', '금방 끝나는 일'],
    ['short', '30분 이내', '짧게 끝나는 일'],
    ['hour', '1시간 미만', '조금 시간이 드는 일'],
    ['big', '1시간 이상', '오래 집중해야 하는 일'],
  ],
  eisenhower: [
    ['do', '지금 하기', '급하고 중요한 일'],
    ['plan', '일정 잡기', '중요하지만 급하지 않은 일'],
    ['deleg', '위임하기', '급하지만 맡겨도 되는 일'],
    ['drop', '하지 않기', '안 해도 괜찮은 일'],
    ['none', '분류 없음', '아직 분류하지 않은 일'],
  ],
  none: [['none', '할 일', '할 일을 추가해 보세요']],
  priority: [
    ['high', '높음', '먼저 해야 하는 일'],
    ['mid', '보통', '그다음에 하면 되는 일'],
    ['low', '낮음', '여유 있을 때 해도 되는 일'],
    ['none', '우선순위 없음', '우선순위를 정하지 않은 일'],
  ],
};

function rowsOf(groupBy: string): readonly Row[] {
  if (groupBy === 'size' || groupBy === 'eisenhower' || groupBy === 'none') return GROUPS[groupBy];
  return GROUPS.priority;
}

function isSizeGroup(key: string): key is SizeGroup {
  return key === 'quick' || key === 'short' || key === 'hour' || key === 'big';
}

function priority(value: unknown): Priority {
  return typeof value === 'string' && (priorities as readonly string[]).includes(value) ? (value as Priority) : 'none';
}

function eisenhower(value: unknown): Eisenhower {
  return typeof value === 'string' && (eisenhowerValues as readonly string[]).includes(value) ? (value as Eisenhower) : 'none';
}

function sizeGroup(minutes: number): SizeGroup {
  if (minutes <= 15) return 'quick';
  if (minutes <= 30) return 'short';
  if (minutes < 60) return 'hour';
  return 'big';
}

export const ListGrouping = {
  /** The group headers of a grouping; any grouping not known reads as by priority. */
  groups(groupBy: string, strings: Localize): GroupHeader[] {
    return rowsOf(groupBy).map(([key, title, placeholder]) => ({ key, title: strings(title), placeholder: strings(placeholder) }));
  },

  /** The key of the group a to-do lies in. */
  group(task: Task, groupBy: string): string {
    if (groupBy === 'size') return sizeGroup(task.minutes);
    if (groupBy === 'eisenhower') return eisenhower(task.eisenhower);
    if (groupBy === 'none') return 'none';
    return priority(task.priority);
  },

  priority,
  eisenhower,

  addTaskLabel(title: string, strings: Localize): string {
    return strings('%@ 작업 추가', title);
  },

  /** A new to-do of a list that lands in the given group. */
  newTask(listID: string, groupKey: string, groupBy: string, makeId: () => string = newId): Task {
    const task = makeTask({ id: makeId(), title: '', listID });
    if (groupBy === 'size') return { ...task, minutes: isSizeGroup(groupKey) ? sizeGroupMinutes[groupKey] : 30 };
    if (groupBy === 'eisenhower') return { ...task, eisenhower: eisenhower(groupKey) };
    if (groupBy === 'none') return task;
    return { ...task, priority: priority(groupKey) };
  },

  presetsMinutes(groupKey: string, groupBy: string): boolean {
    return groupBy === 'size' && isSizeGroup(groupKey);
  },
} as const;

export const NextTaskDraft = {
  /** The draft for adding another task after saving one: same plan, nothing of the saved one's content. */
  next(task: Task, makeId: () => string = newId): Task {
    return patched(task, {
      id: makeId(),
      title: '',
      subtasks: [],
      memo: '',
      doneDays: [],
      excludedDays: [],
      scopeStart: undefined,
      seriesID: undefined,
      calendarOriginKey: undefined,
    });
  },
} as const;

/** A copy with one item moved; indexes are clamped to the list. */
export function moveItem<T>(items: readonly T[], from: number, to: number): readonly T[] {
  if (items.length === 0) return items;
  const last = items.length - 1;
  const a = Math.min(last, Math.max(0, Math.trunc(from) || 0));
  const b = Math.min(last, Math.max(0, Math.trunc(to) || 0));
  if (a === b) return items;
  const copy = items.slice();
  const [moved] = copy.splice(a, 1);
  copy.splice(b, 0, moved as T);
  return copy;
}
