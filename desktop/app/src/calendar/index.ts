export { CalendarSection, type CalendarSectionProps } from './CalendarSection';
export { CALENDAR_EVENTS_KEY, CALENDARS_KEY, localStorageOrNull, readEventsShown, readShownCalendars } from './choices';
export {
  CALENDAR_CHANGED_EVENT,
  CALENDAR_REFRESH_MS,
  DeviceCalendars,
  sharedDeviceCalendars,
  type CalendarBridge,
  type CalendarPermission,
  type TimeRange,
} from './deviceCalendars';
export { CalendarEvents, type CalendarInfo, type Meeting } from './events';
export { useCalendarEvents, useCalendarFeed, useMeetings, type FeedKind } from './hooks';
