export const CALENDARS_KEY = 'dovrane:v1:device:calendars';
export const CALENDAR_EVENTS_KEY = 'dovrane:v1:device:calendarEvents';
export const EVENTS_OFF = 'off';

export type ChoiceStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The page's local storage, or null where it is missing or refuses access. */
export function localStorageOrNull(): ChoiceStorage | null {
  try {
    return typeof window === 'undefined' ? null : (window.localStorage ?? null);
  } catch {
    return null;
  }
}

/** The chosen calendar ids; null (every calendar) unless the stored value is an array of strings. */
export function readShownCalendars(storage: ChoiceStorage | null): string[] | null {
  if (storage === null) return null;
  try {
    const text = storage.getItem(CALENDARS_KEY);
    if (text === null) return null;
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed) || !parsed.every((id) => typeof id === 'string')) return null;
    return parsed as string[];
  } catch {
    return null;
  }
}

export function readEventsShown(storage: ChoiceStorage | null): boolean {
  if (storage === null) return true;
  try {
    return storage.getItem(CALENDAR_EVENTS_KEY) !== EVENTS_OFF;
  } catch {
    return true;
  }
}
