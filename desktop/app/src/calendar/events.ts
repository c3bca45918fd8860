/** One event of the device calendars, as the shell reads it. */
export interface Meeting {
  id: string;
  title: string;
  start: number;
  end: number;
  calendarID: string;
  allDay: boolean;
}

/** One calendar of the device, as the shell lists it. */
export interface CalendarInfo {
  id: string;
  title: string;
  colorHex: string;
  source: string;
}

function compareUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function byTime(a: Meeting, b: Meeting): number {
  return (
    a.start - b.start ||
    a.end - b.end ||
    compareUnits(a.title, b.title) ||
    compareUnits(a.calendarID, b.calendarID) ||
    compareUnits(a.id, b.id)
  );
}

/** Ordered, with the same meeting seen in two calendars kept once. */
export function distinct(events: readonly Meeting[]): Meeting[] {
  const kept: Meeting[] = [];
  const seen = new Set<string>();
  for (const event of [...events].sort(byTime)) {
    const key = JSON.stringify([event.title, event.start, event.end]);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(event);
  }
  return kept;
}

/** The meetings that count for alerts and the current activity: no all-day events. */
export function normalize(events: readonly Meeting[]): Meeting[] {
  return distinct(events.filter((event) => !event.allDay));
}

export const CalendarEvents = { distinct, normalize };
