export { CalendarEvents, type Meeting } from '../model/calendarEvents';

/** One calendar of the device, as the shell lists it. */
export interface CalendarInfo {
  id: string;
  title: string;
  colorHex: string;
  source: string;
}
