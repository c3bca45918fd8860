import type { Localize } from '../i18n';
import { ReorderEntries, type RowEntry } from './dayRows';
import type { Choice } from './editor';
import { ListGrouping } from './lists';
import type { GroupBy, Profile, SortOrder, Task, TaskList } from './records';

/** Folded groups of the list view, kept for every profile and list of the browser. */
export const CollapsedGroups = {
  prefsKey: 'lists.collapsedGroups',

  key(profileID: string, listID: string | null | undefined, groupKey: string): string {
    return `${profileID}:${listID ?? ''}:${groupKey}`;
  },

  decode(text: string | null | undefined): Set<string> {
    if (typeof text !== 'string') return new Set();
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return new Set();
    }
    if (!Array.isArray(value) || !value.every((item) => typeof item === 'string')) return new Set();
    return new Set(value as string[]);
  },

  encode(set: Iterable<string>): string {
    // Plain code-unit order, as the stored text is compared across devices.
    return JSON.stringify([...new Set(set)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
  },

  with(set: ReadonlySet<string>, key: string, folded: boolean): Set<string> {
    const copy = new Set(set);
    if (folded) copy.add(key);
    else copy.delete(key);
    return copy;
  },
} as const;

const GROUP_CHOICES: readonly (readonly [GroupBy, string, string])[] = [
  ['none', '그룹화 없음', 'line.3.horizontal'],
  ['priority', '우선순위', 'flag'],
  ['size', '작업 크기', 'clock'],
  ['eisenhower', '아이젠하워 매트릭스', 'square.split.2x2'],
];

const SORT_CHOICES: readonly (readonly [SortOrder, string, string])[] = [
  ['manual', '수동 정렬', 'arrow.up.arrow.down'],
  ['name', '이름순', 'a.circle'],
  ['duration', '소요 시간', 'clock'],
];

function choices<T extends string>(rows: readonly (readonly [T, string, string])[], strings: Localize): Choice<T>[] {
  return rows.map(([value, title, symbol]) => ({ value, title: strings(title), symbol }));
}

export const ListViewChoices = {
  groupChoices: (strings: Localize): Choice<GroupBy>[] => choices(GROUP_CHOICES, strings),
  sortChoices: (strings: Localize): Choice<SortOrder>[] => choices(SORT_CHOICES, strings),

  summary(groupBy: string, sort: string, strings: Localize): string {
    const group = GROUP_CHOICES.find(([value]) => value === groupBy)?.[1] ?? '우선순위';
    const order = SORT_CHOICES.find(([value]) => value === sort)?.[1] ?? '수동 정렬';
    return `${strings(group)} · ${strings(order)}`;
  },

  /** The profile's chosen list, else its first, else null. */
  activeList(profile: Profile): TaskList | null {
    return profile.lists.find((list) => list.id === profile.activeListID) ?? profile.lists[0] ?? null;
  },

  /** The list's to-dos in the chosen order; the sorts are stable. */
  items(profile: Profile, list: TaskList | null | undefined, sort: string, compare: (a: string, b: string) => number): Task[] {
    if (!list) return [];
    const items = profile.tasks.filter((task) => task.listID === list.id);
    if (sort === 'name') return items.sort((a, b) => compare(a.title, b.title));
    if (sort === 'duration') return items.sort((a, b) => a.minutes - b.minutes);
    return items;
  },

  isGrouped: (groupBy: string): boolean => groupBy !== 'none',

  openItems(items: readonly Task[], groupKey: string, groupBy: string, isDone: (task: Task) => boolean): Task[] {
    return items.filter((task) => !isDone(task) && ListGrouping.group(task, groupBy) === groupKey);
  },

  completedItems(items: readonly Task[], isDone: (task: Task) => boolean): Task[] {
    return items.filter(isDone);
  },

  /** The reorderable rows of the list view; completed to-dos are not among them. */
  reorderEntries(
    groupBy: string,
    items: readonly Task[],
    isDone: (task: Task) => boolean,
    isFolded: (groupKey: string) => boolean,
    strings: Localize,
  ): RowEntry[] {
    const keys = ListGrouping.groups(groupBy, strings).map((group) => group.key);
    return ReorderEntries.list(keys, ListViewChoices.isGrouped(groupBy), isFolded, (key) =>
      ListViewChoices.openItems(items, key, groupBy, isDone));
  },

  /** The list after (forward) or before the one with the id; null at either end or for an unknown id. */
  switchTarget(lists: readonly TaskList[], id: string, forward: boolean): string | null {
    const index = lists.findIndex((list) => list.id === id);
    if (index < 0) return null;
    return lists[index + (forward ? 1 : -1)]?.id ?? null;
  },
} as const;
