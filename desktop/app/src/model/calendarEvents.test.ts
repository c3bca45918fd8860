import { describe, expect, it } from 'vitest';
import { CalendarEvents, type Meeting } from './calendarEvents';

const m = (id: string, calendarID: string, start: number, end: number, title = 'Standup', allDay = false): Meeting =>
  ({ id, title, start, end, calendarID, allDay });

describe('CalendarEvents', () => {
  it('keeps one copy of a meeting seen in two calendars: the first calendar in order', () => {
    const kept = CalendarEvents.distinct([m('2', 'B', 100, 200), m('1', 'A', 100, 200)]);
    expect(kept.map((e) => e.calendarID)).toEqual(['A']);
  });

  it('keeps meetings that differ in their end or title', () => {
    const kept = CalendarEvents.distinct([m('1', 'A', 100, 300), m('2', 'B', 100, 200), m('3', 'A', 100, 200, 'Other')]);
    expect(kept.map((e) => e.id)).toEqual(['3', '2', '1']);
  });

  it('orders by start, end, title, calendar and id, comparing text by code units', () => {
    const events = [m('b', 'A', 50, 60, 'a'), m('a', 'A', 50, 60, 'a'), m('x', 'Z', 50, 60, 'B'), m('y', 'A', 10, 90, 'z')];
    // Same start, end, title and calendar: the copies collapse to the lower id.
    expect(CalendarEvents.distinct(events).map((e) => e.id)).toEqual(['y', 'x', 'a']);
  });

  it('normalize drops all-day events before removing copies', () => {
    const events = [m('all', 'A', 100, 200, 'Standup', true), m('timed', 'B', 100, 200)];
    expect(CalendarEvents.normalize(events).map((e) => e.id)).toEqual(['timed']);
  });

  it('does not change its input', () => {
    const events = [m('2', 'B', 200, 300), m('1', 'A', 100, 200)];
    CalendarEvents.normalize(events);
    expect(events.map((e) => e.id)).toEqual(['2', '1']);
  });
});
