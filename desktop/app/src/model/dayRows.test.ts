import { describe, expect, it } from 'vitest';
import { localizeIn } from '../i18n/lookup';
import { en } from '../i18n/tables/en';
import { ko } from '../i18n/tables/ko';
import { AppCalendar, ReferenceDate } from '../time';
import {
  DayItems,
  DaySections,
  DayTimeline,
  listTaskOnDay,
  ReorderEntries,
  ReorderPlan,
  ReorderTarget,
  RowEntry,
  TimeGap,
  type DayEvent,
  type DayItem,
} from './dayRows';
import { makeSubtask, makeTask, type Task } from './records';

const cal = new AppCalendar('UTC');
const DAY = Date.UTC(2025, 0, 1, 12);
const at = (h: number, m = 0, s = 0) => Date.UTC(2025, 0, 1, h, m, s);
const task = (id: string, fields: Partial<Task> = {}) => makeTask({ id, date: '2025-01-01', ...fields });
const english = (key: string, ...args: (string | number)[]) => localizeIn({ ko, en, ja: {} }, 'en', key, args);
const korean = (key: string, ...args: (string | number)[]) => localizeIn({ ko, en, ja: {} }, 'ko', key, args);
const ids = (items: DayItem[]) => items.map((i) => RowEntry.id(i.entry));

describe('RowEntry', () => {
  it.each<[RowEntry, string, string | null]>([
    [RowEntry.header('morning'), 'header.morning', null],
    [RowEntry.empty('high'), 'empty.high', null],
    [RowEntry.task('T1'), 'T1', 'T1'],
    [RowEntry.event('E1'), 'event.E1', null],
  ])('%o', (entry, id, taskID) => {
    expect(RowEntry.id(entry)).toBe(id);
    expect(RowEntry.taskID(entry)).toBe(taskID);
  });

  it('compares kinds and ids', () => {
    expect(RowEntry.equals(RowEntry.task('a'), RowEntry.task('a'))).toBe(true);
    expect(RowEntry.equals(RowEntry.task('header.a'), RowEntry.header('a'))).toBe(false);
  });
});

describe('DayItems', () => {
  it.each<[string, number, string]>([
    ['time', 719, 'morning'], ['time', 720, 'afternoon'], ['time', 1079, 'afternoon'], ['time', 1080, 'evening'],
    ['allday', 5, 'allday'], ['anytime', 900, 'anytime'],
  ])('section(%s, %i) is %s', (slot, minute, expected) => {
    expect(DayItems.section(slot, minute)).toBe(expected);
    expect(DayItems.slots).toEqual(['allday', 'anytime', 'morning', 'afternoon', 'evening']);
  });

  it('clips an event from the previous evening to the day start', () => {
    const events: DayEvent[] = [
      { id: 'E', title: 'late', start: Date.UTC(2024, 11, 31, 22), end: at(1), isAllDay: false },
      { id: 'F', title: 'ended', start: Date.UTC(2024, 11, 31, 22), end: at(0), isAllDay: false },
      { id: 'G', title: 'tomorrow', start: Date.UTC(2025, 0, 2), end: Date.UTC(2025, 0, 2, 1), isAllDay: false },
    ];
    const items = DayItems.items([], events, DAY, cal);
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({ slot: 'morning', start: at(0), end: at(1), allDay: false, event: events[0] });
  });

  it('orders all-day, then untimed, then timed by start and the longer first', () => {
    const tasks = [
      task('short', { slot: 'time', startMinute: 540, minutes: 30 }),
      task('long', { slot: 'time', startMinute: 540, minutes: 60 }),
      task('any', { slot: 'anytime' }),
      task('early', { slot: 'time', startMinute: 480 }),
      task('all', { slot: 'allday' }),
      task('eve', { slot: 'evening' }),
    ];
    const events: DayEvent[] = [{ id: 'H', title: 'holiday', start: at(0), end: Date.UTC(2025, 0, 2), isAllDay: true }];
    const items = DayItems.items(tasks, events, DAY, cal);
    expect(ids(items)).toEqual(['all', 'event.H', 'any', 'eve', 'early', 'long', 'short']);
    expect(items.find((i) => RowEntry.id(i.entry) === 'long')).toMatchObject({ slot: 'morning', start: at(9), end: at(10) });
  });

  it('leaves out tasks done on the day unless kept', () => {
    const tasks = [task('done', { doneDays: ['2025-01-01'] }), task('open'), task('other', { date: '2025-01-02' })];
    expect(ids(DayItems.items(tasks, [], DAY, cal))).toEqual(['open']);
    expect(ids(DayItems.items(tasks, [], DAY, cal, ['done']))).toEqual(['done', 'open']);
  });
});

describe('ReorderPlan.make', () => {
  const entries = [RowEntry.header('a'), RowEntry.task('t1'), RowEntry.task('t2'), RowEntry.header('b'), RowEntry.task('t3')];

  it.each<[string, number[], number, string[] | null, [string, string][]]>([
    ['a move to the end', [1], 5, ['t2', 't3', 't1'], [['t1', 'b']]],
    ['a move to the start', [4], 0, ['t3', 't1', 't2'], [['t3', 'a']]],
    ['a repeated index', [2, 2], 4, ['t1', 't2', 't3'], [['t2', 'b']]],
    ['a block of two', [2, 1], 5, ['t3', 't1', 't2'], [['t1', 'b'], ['t2', 'b']]],
    ['a header index', [0], 2, null, []],
    ['a target past the end', [1], 6, null, []],
    ['a negative target', [1], -1, null, []],
    ['a fractional index', [1.5], 2, null, []],
    ['no selection', [], 2, null, []],
  ])('%s', (_name, selected, target, orderedIDs, moves) => {
    const plan = ReorderPlan.make(entries, selected, target);
    if (orderedIDs === null) {
      expect(plan).toBeNull();
      return;
    }
    expect(plan).toEqual({ orderedIDs, movedGroups: new Map(moves) });
  });

  it('needs a header to place the moved rows', () => {
    expect(ReorderPlan.make([RowEntry.task('a'), RowEntry.task('b')], [0], 2)).toBeNull();
  });

  it('builds plans and targets directly', () => {
    expect(ReorderPlan.of(['a'], [['a', 'x']])).toEqual({ orderedIDs: ['a'], movedGroups: new Map([['a', 'x']]) });
    expect(ReorderTarget.list('L', 'size')).toEqual({ kind: 'list', id: 'L', grouping: 'size' });
    expect(ReorderTarget.today(5)).toEqual({ kind: 'today', date: 5 });
  });
});

describe('ReorderEntries', () => {
  const items = DayItems.items([task('m', { slot: 'morning' }), task('a')], [], DAY, cal);

  it('lists the day sections, folded ones as a header only', () => {
    expect(ReorderEntries.today(items, ['morning']).map(RowEntry.id)).toEqual([
      'header.anytime', 'a', 'header.morning', 'header.afternoon', 'empty.afternoon', 'header.evening', 'empty.evening',
    ]);
  });

  it('lists the groups of a list view', () => {
    const entries = ReorderEntries.list(['high', 'low', 'none'], true, (k) => k === 'low', (k) => (k === 'high' ? [{ id: 'x' }] : []));
    expect(entries.map(RowEntry.id)).toEqual(['header.high', 'x', 'header.low', 'header.none', 'empty.none']);
    const flat = ReorderEntries.list(['none'], false, () => true, () => ['y']);
    expect(flat.map(RowEntry.id)).toEqual(['header.none', 'y']);
  });

  it('finds moves of repeating tasks to another group', () => {
    const plan = ReorderPlan.of(['r', 'n'], [['r', 'evening'], ['n', 'evening']]);
    const tasks = [task('r', { repeatRule: 'daily', slot: 'morning' }), task('n', { slot: 'morning' })];
    expect(ReorderEntries.movesRepeatingTaskToAnotherGroup(plan, tasks, () => 'morning')).toBe(true);
    expect(ReorderEntries.movesRepeatingTaskToAnotherGroup(plan, tasks, () => 'evening')).toBe(false);
    expect(ReorderEntries.revealedGroups(plan)).toEqual(new Set(['evening']));
    expect(ReorderEntries.revealedGroups(null)).toEqual(new Set());
    const dayItems = DayItems.items(tasks, [], DAY, cal);
    expect(DaySections.needsRecurrenceScope(plan, tasks, dayItems)).toBe(true);
    expect(DaySections.needsRecurrenceScope(null, tasks, dayItems)).toBe(false);
    expect(DaySections.revealedAfterDrop(plan, ['evening', 'morning'])).toEqual(new Set(['morning']));
  });
});

describe('DayTimeline.rows', () => {
  const past = Date.UTC(2025, 0, 5, 12);

  it('gives a past day without items one gap of 24 hours', () => {
    const rows = DayTimeline.rows([], DAY, past, cal);
    expect(rows).toHaveLength(1);
    const gap = (rows[0] as { gap: TimeGap }).gap;
    expect(gap).toMatchObject({ start: at(0), end: at(23, 59), isRemainingDay: false });
    expect(gap.durationLabel(english, cal)).toBe('24 hr');
    expect(gap.durationLabel(korean, cal)).toBe('24시간');
    expect(gap.title(english, cal)).toBe('24 hr free');
  });

  it('starts today at the current minute, after an item that began earlier', () => {
    const items = DayItems.items([task('T', { slot: 'time', startMinute: 540, minutes: 120 })], [], DAY, cal);
    const rows = DayTimeline.rows(items, DAY, at(10, 30, 40), cal);
    expect(rows.map((r) => r.kind)).toEqual(['item', 'gap']);
    expect(rows[0]!.id).toBe('T');
    expect((rows[1] as { gap: TimeGap }).gap).toMatchObject({ start: at(11), end: at(23, 59), isRemainingDay: false });
  });

  it('marks the empty rest of today as the remaining day', () => {
    const [row] = DayTimeline.rows([], DAY, at(22, 0, 30), cal);
    const gap = (row as { gap: TimeGap }).gap;
    expect(gap).toMatchObject({ start: at(22), isRemainingDay: true });
    expect(gap.title(english, cal)).toBe('2 hr left today');
    expect(gap.title(korean, cal)).toBe('남은 하루 2시간');
  });

  it('shows a gap of 60 seconds but not of 59', () => {
    const event = (id: string, start: number, end: number): DayEvent => ({ id, title: id, start, end, isAllDay: false });
    const list = DayItems.items([], [event('a', at(9), at(10)), event('b', at(10, 0, 59), at(11)), event('c', at(11, 1), at(12))], DAY, cal);
    const rows = DayTimeline.rows(list, DAY, past, cal).map((r) => r.id);
    const s = (t: number) => `${ReferenceDate.seconds(t)}.0`;
    expect(rows).toEqual([
      `gap-${s(at(0))}-${s(at(9))}`, 'event.a', 'event.b', `gap-${s(at(11))}-${s(at(11, 1))}`, 'event.c',
      `gap-${s(at(12))}-${s(at(23, 59))}`,
    ]);
  });
});

describe('TimeGap', () => {
  it.each<[number, number, string]>([
    [60, 120, 'gap-60.0-120.0'],
    [0.5, 1.25, 'gap-0.5-1.25'],
    [-60, 1e21, 'gap--60.0-1000000000000000000000.0'],
  ])('names the gap from %s to %s', (s, e, id) => {
    expect(new TimeGap(ReferenceDate.epoch + s * 1000, ReferenceDate.epoch + e * 1000).id).toBe(id);
  });

  it.each<[number, string, string]>([
    [59, '59 min', '59분'],
    [60, '1 hr', '1시간'],
    [135, '2 hr 15 min', '2시간 15분'],
  ])('labels %i minutes', (minutes, english_, korean_) => {
    const gap = new TimeGap(at(1), at(1) + minutes * 60_000 + 30_000);
    expect(gap.minutes).toBe(minutes);
    expect(gap.durationLabel(english, cal)).toBe(english_);
    expect(gap.durationLabel(korean, cal)).toBe(korean_);
    expect(new TimeGap(at(2), at(1)).minutes).toBe(0);
  });
});

describe('DaySections', () => {
  const items = DayItems.items(
    [task('all', { slot: 'allday' }), task('any'), task('eve', { slot: 'evening' }), task('t', { slot: 'time', startMinute: 600 })],
    [],
    DAY,
    cal,
  );

  it('chooses the bands above the timeline', () => {
    expect(DaySections.timelineGroups(items)).toEqual(['allday', 'anytime', 'evening', 'time']);
    expect(DaySections.timelineGroups([])).toEqual(['anytime', 'time']);
  });

  it('counts by layout', () => {
    expect(DaySections.displayCount('morning', 'timeline', items)).toBe(0);
    expect(DaySections.displayCount('morning', 'list', items)).toBe(1);
    expect(DaySections.displayCount('allday', 'timeline', items)).toBe(1);
    expect(DayTimeline.anytime(items).map((i) => RowEntry.id(i.entry))).toEqual(['any']);
    expect(DayTimeline.allDay(items)).toHaveLength(1);
  });

  it.each<[string, string]>([
    ['anytime', 'Things to do anytime today'],
    ['morning', 'Add something for the morning'],
    ['afternoon', 'Add something for the afternoon'],
    ['evening', 'Add something for the evening'],
    ['allday', 'Add task, All day'],
  ])('prompts an empty %s band', (slot, text) => {
    expect(DaySections.emptyTitle(slot, english)).toBe(text);
  });

  it('titles the header by day', () => {
    expect(DaySections.headerTitle(DAY, at(8), cal, english, 'en_US')).toBe('Today');
    expect(DaySections.headerTitle(DAY, Date.UTC(2025, 0, 2), cal, english, 'en_US')).toBe('Wednesday');
    expect(DaySections.headerDate(DAY, at(8), cal, 'en_US')).toBe('Wednesday, January 1');
    expect(DaySections.headerDate(DAY, Date.UTC(2025, 0, 2), cal, 'ko_KR')).toBe('1월 1일');
    expect(DayTimeline.monthTitle(DAY, 'ko_KR', 'UTC')).toBe('2025년 1월');
  });

  it('drafts tasks for a band and a gap', () => {
    expect(DaySections.slotDraft('evening', DAY, cal)).toMatchObject({ title: '', date: '2025-01-01', slot: 'evening' });
    expect(DaySections.gapDraft(new TimeGap(at(14, 15), at(18)), DAY, cal)).toMatchObject({ slot: 'time', startMinute: 855, minutes: 30 });
    expect(DaySections.gapDraft(new TimeGap(at(14, 15), at(14, 15, 30)), DAY, cal).minutes).toBe(1);
  });
});

describe('listTaskOnDay', () => {
  it('turns a to-do into a one-off task of the day', () => {
    const todo = task('T', {
      listID: 'L', doneDays: ['list'], excludedDays: ['x'], repeatRule: 'weekly', slot: 'time', seriesID: 'S',
      scopeStart: '2024-01-01', endDate: '2024-02-01', priority: 'high', memo: 'm', startMinute: 600,
      focusScheduleEnd: { taskID: 'T', day: 'd', taskDate: 'd', startMinute: 0, minutes: 0, endAt: 0 },
      subtasks: [makeSubtask({ id: 'S1', doneDays: ['list'] })],
    });
    const moved = listTaskOnDay(todo, '2025-03-01');
    expect(moved).toMatchObject({ id: 'T', date: '2025-03-01', slot: 'anytime', repeatRule: 'none', doneDays: [], excludedDays: [], priority: 'high', memo: 'm', startMinute: 600 });
    for (const key of ['listID', 'focusScheduleEnd', 'endDate', 'scopeStart', 'seriesID']) expect(Object.keys(moved)).not.toContain(key);
    expect(moved.subtasks[0]).toEqual({ ...todo.subtasks[0], doneDays: [] });
    expect(todo.listID).toBe('L');
  });
});
