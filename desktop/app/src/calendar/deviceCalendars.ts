import { desktopBridge, type DesktopBridge, type UnlistenFn } from '../bridge';
import { CALENDAR_EVENTS_KEY, CALENDARS_KEY, EVENTS_OFF, localStorageOrNull, readEventsShown, readShownCalendars, type ChoiceStorage } from './choices';
import { CalendarEvents, type CalendarInfo, type Meeting } from './events';

export type CalendarPermission = 'granted' | 'denied' | 'notDetermined' | 'restricted';
const PERMISSIONS: readonly string[] = ['granted', 'denied', 'notDetermined', 'restricted'];

export type CalendarBridge = Pick<DesktopBridge, 'isDesktop' | 'invoke' | 'listen'>;

export interface TimeRange {
  start: number;
  end: number;
}

export const CALENDAR_REFRESH_MS = 60_000;
export const CALENDAR_CHANGED_EVENT = 'calendar-changed';

const NOTHING: UnlistenFn = () => {};

function quietly(change: () => void): void {
  try {
    change();
  } catch {
    // The choice then lasts until the page closes.
  }
}

/** The planner's side of the device calendars: the four commands and the two device-local choices. */
export class DeviceCalendars {
  readonly bridge: CalendarBridge;
  readonly ls: ChoiceStorage | null;
  private chosen: string[] | null;
  private shown: boolean;
  private readonly listeners = new Set<() => void>();

  constructor(bridge: CalendarBridge = desktopBridge, storage: ChoiceStorage | null = localStorageOrNull()) {
    this.bridge = bridge;
    this.ls = storage;
    this.chosen = readShownCalendars(storage);
    this.shown = readEventsShown(storage);
  }

  get available(): boolean {
    return this.bridge.isDesktop();
  }

  async permission(): Promise<CalendarPermission> {
    if (!this.available) return 'restricted';
    try {
      const word = await this.bridge.invoke('calendar_permission');
      return typeof word === 'string' && PERMISSIONS.includes(word) ? (word as CalendarPermission) : 'restricted';
    } catch {
      return 'restricted';
    }
  }

  async requestAccess(): Promise<CalendarPermission> {
    if (!this.available) return 'restricted';
    try {
      await this.bridge.invoke('request_calendar_access');
    } catch {
      // The permission read below tells what happened.
    }
    const word = await this.permission();
    this.notify();
    return word;
  }

  async calendars(): Promise<CalendarInfo[]> {
    if ((await this.permission()) !== 'granted') return [];
    try {
      const list = await this.bridge.invoke<CalendarInfo[]>('list_calendars');
      return Array.isArray(list) ? list : [];
    } catch {
      return [];
    }
  }

  selection(): string[] | null {
    return this.chosen;
  }

  isShown(id: string): boolean {
    return this.chosen === null || this.chosen.includes(id);
  }

  setShown(id: string, on: boolean, calendars: readonly CalendarInfo[]): void {
    const ids = calendars.map((c) => c.id);
    const set = new Set(this.chosen ?? ids);
    if (on) set.add(id);
    else set.delete(id);
    const next = ids.filter((each) => set.has(each));
    if (next.length === ids.length) {
      this.chosen = null;
      quietly(() => this.ls?.removeItem(CALENDARS_KEY));
    } else {
      this.chosen = next;
      quietly(() => this.ls?.setItem(CALENDARS_KEY, JSON.stringify(next)));
    }
    this.notify();
  }

  get eventsShown(): boolean {
    return this.shown;
  }

  setEventsShown(on: boolean): void {
    this.shown = on;
    quietly(() => (on ? this.ls?.removeItem(CALENDAR_EVENTS_KEY) : this.ls?.setItem(CALENDAR_EVENTS_KEY, EVENTS_OFF)));
    this.notify();
  }

  async read(range: TimeRange): Promise<Meeting[]> {
    if (!this.available) return [];
    const chosen = this.chosen;
    // With every calendar switched off no command is sent at all.
    if (chosen !== null && chosen.length === 0) return [];
    if ((await this.permission()) !== 'granted') return [];
    try {
      const events = await this.bridge.invoke<Meeting[]>('events_between', {
        startMs: range.start,
        endMs: range.end,
        calendarIds: chosen,
      });
      return Array.isArray(events) ? events : [];
    } catch {
      return [];
    }
  }

  async meetings(range: TimeRange): Promise<Meeting[]> {
    return CalendarEvents.normalize(await this.read(range));
  }

  async events(range: TimeRange): Promise<Meeting[]> {
    if (!this.shown) return [];
    return CalendarEvents.distinct(await this.read(range));
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  async onMacChange(callback: () => void): Promise<UnlistenFn> {
    if (!this.available) return NOTHING;
    return this.bridge.listen(CALENDAR_CHANGED_EVENT, () => callback(), { target: 'main' });
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

let shared: DeviceCalendars | null = null;

/** The page's one client, made on first use. */
export function sharedDeviceCalendars(): DeviceCalendars {
  shared ??= new DeviceCalendars();
  return shared;
}
