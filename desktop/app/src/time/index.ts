export type { DayKey, Instant, Weekday } from './types';
export { ReferenceDate, secondsBetween } from './reference';
export {
  AppCalendar,
  dateFromDayKey,
  dayKeyOf,
  systemCalendar,
  systemFirstWeekday,
  systemZone,
  type WallClock,
} from './calendar';
export { AppClock, appClock, type CalendarSource, type TimeSource } from './clock';
export { Temporal, type PlainDateTime, type ZonedDateTime } from './temporal';
