import { useEffect, useState } from 'react';
import { CALENDAR_REFRESH_MS, sharedDeviceCalendars, type DeviceCalendars, type TimeRange } from './deviceCalendars';
import type { Meeting } from './events';

export type FeedKind = 'meetings' | 'events';

const EMPTY: Meeting[] = [];

/** A list from the device calendars for a range, re-read every minute, on choice changes and on change notices. */
export function useCalendarFeed(range: TimeRange, calendars: DeviceCalendars | null | undefined, kind: FeedKind): Meeting[] {
  const [list, setList] = useState<Meeting[]>(EMPTY);
  const { start, end } = range;

  useEffect(() => {
    if (calendars == null || !calendars.available) {
      setList(EMPTY);
      return;
    }
    let active = true;
    let latest = 0;
    let stopListening: (() => void) | null = null;
    const load = () => {
      const request = ++latest;
      const window = { start, end };
      const read = kind === 'meetings' ? calendars.meetings(window) : calendars.events(window);
      read.then((answer) => {
        if (active && request === latest) setList(answer);
      }, () => {});
    };
    load();
    const timer = setInterval(load, CALENDAR_REFRESH_MS);
    const unsubscribe = calendars.subscribe(load);
    calendars.onMacChange(load).then(
      (stop) => {
        if (active) stopListening = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      active = false;
      clearInterval(timer);
      unsubscribe();
      stopListening?.();
    };
  }, [calendars, start, end, kind]);

  return list;
}

/** Meetings for the work session, whatever the show-events choice. */
export function useMeetings(range: TimeRange, calendars: DeviceCalendars | null | undefined = sharedDeviceCalendars()): Meeting[] {
  return useCalendarFeed(range, calendars, 'meetings');
}

/** Events for the day and week views; empty while events are hidden. */
export function useCalendarEvents(range: TimeRange, calendars: DeviceCalendars | null | undefined): Meeting[] {
  return useCalendarFeed(range, calendars, 'events');
}
