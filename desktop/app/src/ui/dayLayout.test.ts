import { describe, expect, it } from 'vitest';
import { storeWithTasks, task } from '../store/testKit';
import { AppCalendar, DateFormatter } from '../time';
import { assignLanes, bandItems, dayLayout, hourMarks, type CalendarEvent } from './dayLayout';
import type { TimeContext } from './timeHelpers';

const at = (iso: string) => Date.parse(iso);
const NOW = at('2026-03-04T08:00:00Z');
const DAY = at('2026-03-04T00:00:00Z');

const timed = (id: string, startMinute: number, minutes: number) => task({ id, title: id, date: '2026-03-04', slot: 'time', startMinute, minutes });

function lanesOf(items: [string, number, number][]) {
  const result = assignLanes(items.map(([id, start, end]) => ({ id, start, end })));
  return Object.fromEntries([...result].map(([id, place]) => [id, [place.lane, place.lanes]]));
}

describe('assignLanes', () => {
  it('shares a lane when a block starts where another ends, and all of a cluster report its lane count', () => {
    expect(lanesOf([['a', 540, 600], ['b', 570, 660], ['c', 600, 630]])).toEqual({ a: [0, 2], b: [1, 2], c: [0, 2] });
  });

  it('starts a new cluster at the end of everything before', () => {
    expect(lanesOf([['a', 540, 600], ['b', 570, 660], ['d', 660, 700]])).toEqual({ a: [0, 2], b: [1, 2], d: [0, 1] });
  });

  it('keeps a cluster open while a long block still runs', () => {
    expect(lanesOf([['long', 0, 600], ['x', 60, 120], ['y', 120, 180], ['z', 130, 140]])).toEqual({
      long: [0, 3],
      x: [1, 3],
      y: [1, 3],
      z: [2, 3],
    });
  });
});

describe('dayLayout', () => {
  it('places tasks and events in one lane assignment, a zero-minute block included', () => {
    const { store } = storeWithTasks([timed('A', 540, 60), timed('Z', 570, 0), timed('B', 600, 30)], NOW);
    const events: CalendarEvent[] = [{ id: 'E', title: 'Standup', start: at('2026-03-04T09:15:00Z'), end: at('2026-03-04T09:45:00Z'), allDay: false }];
    const layout = dayLayout(store, DAY, events);
    expect(layout.key).toBe('2026-03-04');
    expect(layout.planned.map((p) => [p.task.id, p.start, p.end, p.lane.lane, p.lane.lanes])).toEqual([
      ['A', 540, 600, 0, 3],
      ['Z', 570, 570, 2, 3],
      ['B', 600, 630, 0, 1],
    ]);
    expect(layout.events.map((p) => [p.event.id, p.start, p.end, p.lane.lane])).toEqual([['E', 555, 585, 1]]);
  });

  it.each([
    // [hour height, the later block's start, lanes of the 5-minute block and the later one]
    [64, 550, [0, 2], [1, 2]],
    [64, 565, [0, 1], [0, 1]],
    [52, 565, [0, 2], [1, 2]],
    [52, 570, [0, 1], [0, 1]],
  ])('gives a short block the lanes of its drawn box (%i px an hour, next at %i)', (hourHeight, next, short, later) => {
    const { store } = storeWithTasks([timed('Short', 540, 5), timed('Next', next, 30)], NOW);
    const layout = dayLayout(store, DAY, [], hourHeight);
    expect(layout.planned.map((p) => [p.lane.lane, p.lane.lanes])).toEqual([short, later]);
  });

  it('cuts blocks at the day edges and sends an event covering the day to the all-day band', () => {
    const { store } = storeWithTasks([timed('Late', 1380, 120)], NOW);
    const events: CalendarEvent[] = [
      { id: 'Night', title: 'Flight', start: at('2026-03-03T22:00:00Z'), end: at('2026-03-04T02:00:00Z'), allDay: false },
      { id: 'Trip', title: 'Trip', start: at('2026-03-03T10:00:00Z'), end: at('2026-03-05T10:00:00Z'), allDay: false },
    ];
    const layout = dayLayout(store, DAY, events);
    expect(layout.planned.map((p) => [p.task.id, p.start, p.end])).toEqual([['Late', 1380, 1440]]);
    expect(layout.events.map((p) => [p.event.id, p.start, p.end])).toEqual([['Night', 0, 120]]);
    expect(layout.allDayEvents.map((e) => e.id)).toEqual(['Trip']);
    expect(layout.bands.map((b) => b.slot)).toEqual(['allday', 'anytime']);
  });

  it('keeps done tasks and lists the untimed bands that hold something', () => {
    const { store } = storeWithTasks(
      [
        task({ id: 'M', date: '2026-03-04', slot: 'morning', doneDays: ['2026-03-04'] }),
        task({ id: 'Any', date: '2026-03-04', slot: 'anytime' }),
        task({ id: 'Eve', date: '2026-03-04', slot: 'evening' }),
        task({ id: 'Other', date: '2026-03-05', slot: 'evening' }),
      ],
      NOW,
    );
    const layout = dayLayout(store, DAY);
    expect(layout.bands.map((b) => [b.slot, b.tasks.map((t) => t.id)])).toEqual([
      ['anytime', ['Any']],
      ['morning', ['M']],
      ['evening', ['Eve']],
    ]);
  });

  it('bandItems picks all-day, anytime and the untimed items of a slot', () => {
    const { store } = storeWithTasks(
      [task({ id: 'All', date: '2026-03-04', slot: 'allday' }), task({ id: 'Aft', date: '2026-03-04', slot: 'afternoon' }), timed('T', 800, 30)],
      NOW,
    );
    const items = store.todayTimeline(DAY);
    const ids = (slot: string) => bandItems(items, slot).map((item) => (item.entry.kind === 'task' ? item.entry.id : ''));
    expect([ids('allday'), ids('afternoon'), ids('anytime')]).toEqual([['All'], ['Aft'], []]);
  });
});

describe('hourMarks', () => {
  const ctx24 = (zone: string): TimeContext => ({ locale: DateFormatter.locale('en_GB', '24'), setting: '24', zone });

  it('leaves out the hour a clock change removes, and the 24:00 mark is the next midnight', () => {
    const ny = new AppCalendar('America/New_York');
    const marks = hourMarks(ny, ny.date(2026, 3, 8), ctx24('America/New_York'), 64);
    const texts = marks.map((m) => m.text);
    expect(texts).not.toContain('02:00');
    expect(texts.slice(0, 3)).toEqual(['00:00', '01:00', '03:00']);
    expect(marks.at(-1)).toEqual({ y: 1536, text: '00:00' });
    expect(marks).toHaveLength(24);
  });

  it('skips labels within 18 px of the avoided offsets', () => {
    const utc = new AppCalendar('UTC');
    const ys = hourMarks(utc, DAY, ctx24('UTC'), 64, [650, 1530]).map((m) => m.y);
    expect(ys).not.toContain(640);
    expect(ys).not.toContain(1536);
    expect(ys).toContain(576);
    expect(ys).toContain(704);
  });
});
