import { describe, expect, it } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import { task } from '../store/testKit';
import { Collator } from '../text';
import { RowEntry } from './dayRows';
import { CollapsedGroups, ListViewChoices } from './listView';
import { makeList, makeProfile, type Task } from './records';

const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);
const ko: Localize = (key, ...args) => localizeIn(tables, 'ko', key, args);
const V = ListViewChoices;

describe('CollapsedGroups', () => {
  it.each([
    [undefined, []], [null, []], ['not json', []], ['[1,2]', []], ['["a",3]', []], ['{"a":1}', []], ['"a"', []],
    ['["P:L:high","P::none"]', ['P:L:high', 'P::none']],
  ])('decode(%j)', (text, expected) => {
    expect([...CollapsedGroups.decode(text)]).toEqual(expected);
  });

  it('keys, encoding in code-unit order, and toggling', () => {
    expect(CollapsedGroups.prefsKey).toBe('lists.collapsedGroups');
    expect([CollapsedGroups.key('P', 'L', 'high'), CollapsedGroups.key('P', null, 'none')]).toEqual(['P:L:high', 'P::none']);
    expect(CollapsedGroups.encode(new Set(['b', 'a', 'B']))).toBe('["B","a","b"]');
    const folded = CollapsedGroups.with(new Set(['x']), 'y', true);
    expect([...folded]).toEqual(['x', 'y']);
    expect([...CollapsedGroups.with(folded, 'x', false)]).toEqual(['y']);
    expect(CollapsedGroups.decode(CollapsedGroups.encode(folded))).toEqual(folded);
  });
});

describe('ListViewChoices', () => {
  it('offers the groupings and sorts with their symbols', () => {
    expect(V.groupChoices(en)).toEqual([
      { value: 'none', title: 'No grouping', symbol: 'line.3.horizontal' },
      { value: 'priority', title: 'Priority', symbol: 'flag' },
      { value: 'size', title: 'Task size', symbol: 'clock' },
      { value: 'eisenhower', title: 'Eisenhower matrix', symbol: 'square.split.2x2' },
    ]);
    expect(V.sortChoices(en).map((c) => [c.value, c.title, c.symbol])).toEqual([
      ['manual', 'Manual', 'arrow.up.arrow.down'], ['name', 'Name', 'a.circle'], ['duration', 'Duration', 'clock'],
    ]);
  });

  it.each([
    ['size', 'duration', ko, '작업 크기 · 소요 시간'],
    ['bogus', 'bogus', ko, '우선순위 · 수동 정렬'],
    ['none', 'name', en, 'No grouping · Name'],
  ])('summary(%s, %s)', (groupBy, sort, t, expected) => {
    expect(V.summary(groupBy, sort, t)).toBe(expected);
  });

  it('the active list: the chosen one, else the first, else none', () => {
    const lists = [makeList({ id: 'A' }), makeList({ id: 'B' })];
    expect(V.activeList(makeProfile({ lists, activeListID: 'B' }))?.id).toBe('B');
    expect(V.activeList(makeProfile({ lists, activeListID: 'gone' }))?.id).toBe('A');
    expect(V.activeList(makeProfile({ lists: [] }))).toBeNull();
  });

  describe('items', () => {
    const list = makeList({ id: 'L' });
    const tasks: Task[] = [
      task({ id: '1', title: 'beta', minutes: 30, listID: 'L' }),
      task({ id: '2', title: 'Alpha', minutes: 10, listID: 'L' }),
      task({ id: 'x', title: 'dated', minutes: 5 }),
      task({ id: '3', title: 'gamma', minutes: 30, listID: 'L' }),
      task({ id: '4', title: 'item 10', minutes: 10, listID: 'L' }),
      task({ id: '5', title: 'item 9', minutes: 45, listID: 'M' }),
    ];
    const profile = makeProfile({ tasks, lists: [list] });
    const compare = Collator.comparator('en_US');

    it.each([
      ['manual', ['1', '2', '3', '4']],
      ['other', ['1', '2', '3', '4']],
      ['name', ['2', '1', '3', '4']],
      ['duration', ['2', '4', '1', '3']],
    ])('sorted by %s', (sort, expected) => {
      expect(V.items(profile, list, sort, compare).map((t) => t.id)).toEqual(expected);
    });

    it('none without a list', () => {
      expect(V.items(profile, null, 'manual', compare)).toEqual([]);
    });
  });

  it('open and completed items, and the reorderable rows with folded groups', () => {
    const items = [
      task({ id: 'h', priority: 'high', listID: 'L' }),
      task({ id: 'd', priority: 'high', listID: 'L', doneDays: ['list'] }),
      task({ id: 'n', priority: 'odd', listID: 'L' }),
    ];
    const isDone = (t: Task) => t.doneDays.includes('list');
    expect(V.openItems(items, 'high', 'priority', isDone).map((t) => t.id)).toEqual(['h']);
    expect(V.openItems(items, 'none', 'priority', isDone).map((t) => t.id)).toEqual(['n']);
    expect(V.completedItems(items, isDone).map((t) => t.id)).toEqual(['d']);
    const rows = V.reorderEntries('priority', items, isDone, (key) => key === 'none', en);
    expect(rows.map((e) => RowEntry.id(e))).toEqual(['header.high', 'h', 'header.mid', 'empty.mid', 'header.low', 'empty.low', 'header.none']);
    const flat = V.reorderEntries('none', items, isDone, () => true, en);
    expect(flat.map((e) => RowEntry.id(e))).toEqual(['header.none', 'h', 'n']);
    expect([V.isGrouped('none'), V.isGrouped('size')]).toEqual([false, true]);
  });

  it.each([
    ['B', true, 'C'], ['B', false, 'A'], ['C', true, null], ['A', false, null], ['Z', true, null],
  ] as const)('switchTarget from %s forward=%s', (id, forward, expected) => {
    const lists = ['A', 'B', 'C'].map((listId) => makeList({ id: listId }));
    expect(V.switchTarget(lists, id, forward)).toBe(expected);
  });
});
