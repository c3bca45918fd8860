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
export { AppLocale, languageOf, localeFamily, type DateLanguage, type HourCycle, type LocaleFamily } from './locale';
export { dateNamesFor, type DateNames } from './names';
export { DateFormatter, datePattern, formatPattern, type DateTemplate, type TimeFormat } from './format';
export { localFields, offsetAt, type LocalFields } from './fields';
