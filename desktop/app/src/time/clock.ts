import { AppCalendar, systemCalendar } from './calendar';
import type { DayKey, Instant } from './types';

export type TimeSource = () => Instant;
export type CalendarSource = () => AppCalendar;

/** The single source of the current instant and calendar in a window. */
export class AppClock {
  private readonly timeSource: TimeSource;
  private readonly calendarSource: CalendarSource;

  constructor(timeSource: TimeSource = () => Date.now(), calendarSource: CalendarSource = systemCalendar) {
    this.timeSource = timeSource;
    this.calendarSource = calendarSource;
  }

  now(): Instant {
    return this.timeSource();
  }

  /** Read afresh on every call, so a change of the system's zone shows at the next call. */
  calendar(): AppCalendar {
    return this.calendarSource();
  }

  todayKey(): DayKey {
    return this.calendar().dayKey(this.now());
  }
}

/** The window's clock. */
export const appClock = new AppClock();
