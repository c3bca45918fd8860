import type { Instant } from '../time';

/** A device-calendar event as the shell returns it. */
export interface Meeting {
  id: string;
  title: string;
  start: Instant;
  end: Instant;
  calendarID: string;
  allDay: boolean;
}

function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function byPlace(a: Meeting, b: Meeting): number {
  return a.start - b.start
    || a.end - b.end
    || byText(a.title, b.title)
    || byText(a.calendarID, b.calendarID)
    || byText(a.id, b.id);
}

export const CalendarEvents = {
  /** Ordered, with a meeting seen in several calendars kept once (the first in order). */
  distinct<T extends Meeting>(events: readonly T[]): T[] {
    const sorted = [...events].sort(byPlace);
    const seen = new Set<string>();
    const kept: T[] = [];
    for (const event of sorted) {
      // The title goes last, so no title can make two keys alike.
      const key = `${event.start}|${event.end}|${event.title}`;
      if (seen.has(key)) continue;
      seen.add(key);
      kept.push(event);
    }
    return kept;
  },

  /** The timed meetings, ordered and without copies. */
  normalize<T extends Meeting>(events: readonly T[]): T[] {
    return CalendarEvents.distinct(events.filter((event) => event.allDay !== true));
  },
} as const;
