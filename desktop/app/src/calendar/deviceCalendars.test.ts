import { describe, expect, it } from 'vitest';
import { fakeBridge } from '../capture/testBridge';
import { CALENDAR_EVENTS_KEY, CALENDARS_KEY, readEventsShown, readShownCalendars } from './choices';
import { MapStorage } from './testStorage';
import { DeviceCalendars } from './deviceCalendars';
import type { CalendarInfo, Meeting } from './events';

const CALS: CalendarInfo[] = ['A', 'B', 'C'].map((id) => ({ id, title: `Cal ${id}`, colorHex: '#FF0000', source: '' }));

function meeting(fields: Partial<Meeting>): Meeting {
  return { id: 'm', title: 'Sync', start: 1000, end: 2000, calendarID: 'A', allDay: false, ...fields };
}

function granted(events: Meeting[] = []) {
  return fakeBridge({
    calendar_permission: () => 'granted',
    list_calendars: () => CALS,
    events_between: () => events,
  });
}

function eventReads(bridge: ReturnType<typeof fakeBridge>) {
  return bridge.calls.filter((c) => c.command === 'events_between').map((c) => c.args);
}

describe('stored choices', () => {
  it.each([
    [null, null],
    ['["A","B"]', ['A', 'B']],
    ['[]', []],
    ['{"A":true}', null],
    ['["A",1]', null],
    ['"A"', null],
    ['not json', null],
  ])('calendars %j -> %j', (stored, chosen) => {
    const storage = new MapStorage(stored === null ? {} : { [CALENDARS_KEY]: stored });
    expect(readShownCalendars(storage)).toEqual(chosen);
  });

  it.each([
    [null, true],
    ['off', false],
    ['OFF', true],
    ['on', true],
  ])('events %j -> %j', (stored, shown) => {
    expect(readEventsShown(new MapStorage(stored === null ? {} : { [CALENDAR_EVENTS_KEY]: stored }))).toBe(shown);
  });

  it('reads every calendar and shown events when storage throws or is missing', () => {
    const storage = new MapStorage({ [CALENDARS_KEY]: '["A"]', [CALENDAR_EVENTS_KEY]: 'off' });
    storage.broken = true;
    expect(readShownCalendars(storage)).toBeNull();
    expect(readEventsShown(storage)).toBe(true);
    expect(readShownCalendars(null)).toBeNull();
    expect(readEventsShown(null)).toBe(true);
  });
});

describe('DeviceCalendars', () => {
  it('answers neutral values in a browser and sends nothing', async () => {
    const bridge = granted([meeting({})]);
    bridge.desktop = false;
    const client = new DeviceCalendars(bridge, new MapStorage());
    expect(client.available).toBe(false);
    expect(await client.permission()).toBe('restricted');
    expect(await client.requestAccess()).toBe('restricted');
    expect(await client.calendars()).toEqual([]);
    expect(await client.meetings({ start: 0, end: 5000 })).toEqual([]);
    const stop = await client.onMacChange(() => {});
    stop();
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(bridge.listen).not.toHaveBeenCalled();
  });

  it.each([
    ['granted', 'granted'],
    ['notDetermined', 'notDetermined'],
    ['writeOnly', 'restricted'],
    [3, 'restricted'],
  ])('permission answer %j -> %s', async (answer, word) => {
    const client = new DeviceCalendars(fakeBridge({ calendar_permission: () => answer }), null);
    expect(await client.permission()).toBe(word);
  });

  it('folds failures into restricted and empty lists', async () => {
    const fail = () => {
      throw 'gone';
    };
    const client = new DeviceCalendars(fakeBridge({ calendar_permission: fail }), null);
    expect(await client.permission()).toBe('restricted');
    const half = new DeviceCalendars(fakeBridge({ calendar_permission: () => 'granted', list_calendars: fail, events_between: fail }), null);
    expect(await half.calendars()).toEqual([]);
    expect(await half.meetings({ start: 0, end: 1 })).toEqual([]);
  });

  it('asks for access, reads the permission again and tells its listeners', async () => {
    let word = 'notDetermined';
    const bridge = fakeBridge({
      calendar_permission: () => word,
      request_calendar_access: () => {
        word = 'granted';
        throw 'ignored';
      },
    });
    const client = new DeviceCalendars(bridge, null);
    let told = 0;
    client.subscribe(() => (told += 1));
    expect(await client.requestAccess()).toBe('granted');
    expect(told).toBe(1);
    expect(bridge.calls.map((c) => c.command)).toEqual(['request_calendar_access', 'calendar_permission']);
  });

  it('lists no calendars and reads no events without access', async () => {
    const bridge = fakeBridge({ calendar_permission: () => 'denied' });
    const client = new DeviceCalendars(bridge, null);
    expect(await client.calendars()).toEqual([]);
    expect(await client.meetings({ start: 0, end: 1 })).toEqual([]);
    expect(bridge.calls.map((c) => c.command)).toEqual(['calendar_permission', 'calendar_permission']);
  });

  it('reads every calendar without a stored choice, so a new calendar shows at once', async () => {
    const bridge = granted();
    const client = new DeviceCalendars(bridge, new MapStorage());
    await client.meetings({ start: 10, end: 20 });
    expect(eventReads(bridge)).toEqual([{ startMs: 10, endMs: 20, calendarIds: null }]);
    expect(client.isShown('added-later')).toBe(true);
  });

  it('stores the others when one is switched off and removes the key when it is on again', async () => {
    const storage = new MapStorage();
    const bridge = granted();
    const client = new DeviceCalendars(bridge, storage);
    let told = 0;
    client.subscribe(() => (told += 1));
    client.setShown('B', false, CALS);
    expect(storage.items.get(CALENDARS_KEY)).toBe('["A","C"]');
    expect(client.selection()).toEqual(['A', 'C']);
    expect(client.isShown('B')).toBe(false);
    await client.meetings({ start: 0, end: 1 });
    expect(eventReads(bridge).at(-1)?.calendarIds).toEqual(['A', 'C']);
    client.setShown('B', true, CALS);
    expect(storage.items.has(CALENDARS_KEY)).toBe(false);
    expect(client.selection()).toBeNull();
    expect(told).toBe(2);
    // A stored choice is read again by the next client of the page.
    client.setShown('A', false, CALS);
    expect(new DeviceCalendars(bridge, storage).selection()).toEqual(['B', 'C']);
  });

  it('drops ids that are no longer listed and keeps the list order', () => {
    const storage = new MapStorage({ [CALENDARS_KEY]: '["gone","C","A"]' });
    const client = new DeviceCalendars(granted(), storage);
    client.setShown('B', true, CALS);
    expect(storage.items.has(CALENDARS_KEY)).toBe(false);
    const other = new DeviceCalendars(granted(), new MapStorage({ [CALENDARS_KEY]: '["gone","C"]' }));
    other.setShown('A', true, CALS);
    expect(other.selection()).toEqual(['A', 'C']);
  });

  it('with every calendar off stores [] and sends no event read at all', async () => {
    const storage = new MapStorage();
    const bridge = granted();
    const client = new DeviceCalendars(bridge, storage);
    for (const c of CALS) client.setShown(c.id, false, CALS);
    expect(storage.items.get(CALENDARS_KEY)).toBe('[]');
    bridge.calls.length = 0;
    expect(await client.meetings({ start: 0, end: 1 })).toEqual([]);
    expect(await client.events({ start: 0, end: 1 })).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });

  it('hides events from the views but keeps meetings for the work session', async () => {
    const storage = new MapStorage();
    const events = [meeting({ id: 'day', allDay: true, start: 0, end: 5000 }), meeting({ id: 'x' }), meeting({ id: 'y', calendarID: 'B' })];
    const bridge = granted(events);
    const client = new DeviceCalendars(bridge, storage);
    expect((await client.events({ start: 0, end: 9000 })).map((e) => e.id)).toEqual(['day', 'x']);
    client.setEventsShown(false);
    expect(storage.items.get(CALENDAR_EVENTS_KEY)).toBe('off');
    const before = eventReads(bridge).length;
    expect(await client.events({ start: 0, end: 9000 })).toEqual([]);
    expect(eventReads(bridge).length).toBe(before);
    expect((await client.meetings({ start: 0, end: 9000 })).map((e) => e.id)).toEqual(['x']);
    client.setEventsShown(true);
    expect(storage.items.has(CALENDAR_EVENTS_KEY)).toBe(false);
  });

  it('keeps a choice in memory when storage refuses it', () => {
    const storage = new MapStorage();
    const client = new DeviceCalendars(granted(), storage);
    storage.broken = true;
    client.setShown('A', false, CALS);
    client.setEventsShown(false);
    expect(client.selection()).toEqual(['B', 'C']);
    expect(client.eventsShown).toBe(false);
  });

  it('listens to calendar-changed for the planner window', async () => {
    const bridge = granted();
    const client = new DeviceCalendars(bridge, null);
    let changes = 0;
    const stop = await client.onMacChange(() => (changes += 1));
    bridge.emit('calendar-changed', 'main', null);
    bridge.emit('calendar-changed', 'capture', null);
    stop();
    bridge.emit('calendar-changed', 'main', null);
    expect(changes).toBe(1);
  });
});
