import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, settle } from '../capture/testBridge';
import { DeviceCalendars, type TimeRange } from './deviceCalendars';
import type { Meeting } from './events';
import { useCalendarEvents, useMeetings } from './hooks';
import { MapStorage } from './testStorage';

function meeting(id: string, fields: Partial<Meeting> = {}): Meeting {
  return { id, title: id, start: 1000, end: 2000, calendarID: 'A', allDay: false, ...fields };
}

let current: Meeting[] = [];

function Probe({ range, client, kind }: { range: TimeRange; client: DeviceCalendars | undefined; kind: 'meetings' | 'events' }) {
  const meetings = useMeetings(range, client);
  const events = useCalendarEvents(range, client);
  const list = kind === 'meetings' ? meetings : events;
  return <p>{list.map((m) => m.id).join(',')}</p>;
}

beforeEach(() => {
  vi.useFakeTimers();
  current = [meeting('m1')];
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setUp() {
  const bridge = fakeBridge({ calendar_permission: () => 'granted', events_between: () => current });
  const client = new DeviceCalendars(bridge, new MapStorage());
  return { bridge, client };
}

function reads(bridge: ReturnType<typeof fakeBridge>) {
  return bridge.calls.filter((c) => c.command === 'events_between').length;
}

const RANGE = { start: 0, end: 10_000 };

describe('calendar hooks', () => {
  it('read at once, every minute, on a choice change and on calendar-changed', async () => {
    const { bridge, client } = setUp();
    const view = render(<Probe range={RANGE} client={client} kind="meetings" />);
    await act(() => settle(10));
    expect(view.container.textContent).toBe('m1');
    // Both hooks of the probe read once each.
    expect(reads(bridge)).toBe(2);
    current = [meeting('m2')];
    await act(async () => {
      vi.advanceTimersByTime(60_000);
      await settle(10);
    });
    expect(view.container.textContent).toBe('m2');
    expect(reads(bridge)).toBe(4);
    current = [meeting('m3')];
    await act(async () => {
      bridge.emit('calendar-changed', 'main', null);
      await settle(10);
    });
    expect(view.container.textContent).toBe('m3');
    await act(async () => {
      client.setEventsShown(false);
      await settle(10);
    });
    expect(reads(bridge)).toBe(7);
  });

  it('give the views nothing while events are hidden, and meetings still come', async () => {
    const { client } = setUp();
    current = [meeting('m1'), meeting('day', { allDay: true })];
    const views = render(<Probe range={RANGE} client={client} kind="events" />);
    const work = render(<Probe range={RANGE} client={client} kind="meetings" />);
    await act(() => settle(10));
    expect(views.container.textContent).toBe('day,m1');
    expect(work.container.textContent).toBe('m1');
    await act(async () => {
      client.setEventsShown(false);
      await settle(10);
    });
    expect(views.container.textContent).toBe('');
    expect(work.container.textContent).toBe('m1');
  });

  it('drop the answer of an older read that arrives after a newer one', async () => {
    const answers: ((list: Meeting[]) => void)[] = [];
    const bridge = fakeBridge({
      calendar_permission: () => 'granted',
      events_between: () => new Promise<Meeting[]>((done) => answers.push(done)),
    });
    const client = new DeviceCalendars(bridge, null);
    function One() {
      return <p>{useMeetings(RANGE, client).map((m) => m.id).join(',')}</p>;
    }
    const view = render(<One />);
    await act(() => settle(10));
    await act(async () => {
      client.setShown('x', true, []);
      await settle(10);
    });
    expect(answers).toHaveLength(2);
    await act(async () => {
      answers[1]!([meeting('new')]);
      await settle(10);
    });
    await act(async () => {
      answers[0]!([meeting('old')]);
      await settle(10);
    });
    expect(view.container.textContent).toBe('new');
  });

  it('answer an empty list in a browser and without a client, and send nothing', async () => {
    const { bridge, client } = setUp();
    bridge.desktop = false;
    const view = render(<Probe range={RANGE} client={client} kind="meetings" />);
    const none = render(<Probe range={RANGE} client={undefined} kind="events" />);
    await act(() => settle(10));
    expect(view.container.textContent).toBe('');
    expect(none.container.textContent).toBe('');
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it('stop reading and listening when unmounted', async () => {
    const { bridge, client } = setUp();
    const view = render(<Probe range={RANGE} client={client} kind="meetings" />);
    await act(() => settle(10));
    view.unmount();
    const before = reads(bridge);
    expect(bridge.listeners('calendar-changed')).toBe(0);
    vi.advanceTimersByTime(120_000);
    client.setEventsShown(false);
    await settle(10);
    expect(reads(bridge)).toBe(before);
  });
});
