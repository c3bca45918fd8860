import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeBridge, settle } from '../capture/testBridge';
import { setLanguage } from '../i18n';
import { CalendarSection } from './CalendarSection';
import { CALENDAR_EVENTS_KEY, CALENDARS_KEY } from './choices';
import { DeviceCalendars } from './deviceCalendars';
import type { CalendarInfo } from './events';
import { MapStorage } from './testStorage';

const CALS: CalendarInfo[] = [
  { id: 'W', title: 'Work', colorHex: '#FF0000', source: 'iCloud' },
  { id: 'H', title: 'Home', colorHex: '#00FF00', source: '' },
];

let word: unknown;
let cals: CalendarInfo[];

function setUp(storage = new MapStorage()) {
  const bridge = fakeBridge({
    calendar_permission: () => word,
    list_calendars: () => cals,
    request_calendar_access: () => {
      word = 'granted';
      return true;
    },
  });
  const client = new DeviceCalendars(bridge, storage);
  return { bridge, client, storage };
}

async function mount(client: DeviceCalendars) {
  const view = render(<CalendarSection calendars={client} />);
  await act(() => settle(10));
  return view;
}

beforeEach(() => {
  setLanguage('ko');
  word = 'granted';
  cals = CALS;
});
afterEach(cleanup);

describe('CalendarSection', () => {
  it('is labelled by its heading and explains what it reads', async () => {
    const { client } = setUp();
    await mount(client);
    const section = screen.getByRole('region', { name: '캘린더' });
    expect(section.className).toBe('acct-group');
    expect(section.querySelector('p.acct-note')?.textContent).toBe(
      '플래너에 보여 드리고 회의 전에 알려 드리려고 캘린더 일정을 읽어요. 이 컴퓨터 안에서만 읽어요.',
    );
  });

  it('offers only the access button until access is allowed, then lists the calendars', async () => {
    word = 'notDetermined';
    const { client, bridge } = setUp();
    let allow = () => {};
    bridge.answers.request_calendar_access = () =>
      new Promise<boolean>((done) => {
        allow = () => {
          word = 'granted';
          done(true);
        };
      });
    await mount(client);
    expect(screen.queryAllByRole('switch')).toEqual([]);
    const button = screen.getByRole('button', { name: '캘린더 접근 허용' });
    expect(button.className).toBe('acct-action');
    await act(async () => {
      fireEvent.click(button);
      await settle(10);
    });
    expect(button.hasAttribute('disabled')).toBe(true);
    expect(button.getAttribute('aria-busy')).toBe('true');
    await act(async () => {
      allow();
      await settle(20);
    });
    expect(screen.queryByRole('button', { name: '캘린더 접근 허용' })).toBeNull();
    expect(screen.getAllByRole('switch').map((s) => s.textContent)).toEqual(['캘린더 일정 보기', 'WorkiCloud', 'Home']);
  });

  it.each([
    ['denied', '캘린더 접근을 허용하려면 ~/.config/com.talveno.dovrane.desktop 폴더의 calendar-access 파일을 지워 주세요. 그러면 다시 물어봐요.'],
    ['restricted', '캘린더를 읽을 수 없어요. 이 컴퓨터의 관리 설정이 캘린더 접근을 막고 있어요.'],
    ['writeOnly', '캘린더를 읽을 수 없어요. 이 컴퓨터의 관리 설정이 캘린더 접근을 막고 있어요.'],
  ])('explains %s', async (answer, text) => {
    word = answer;
    const { client } = setUp();
    await mount(client);
    const note = screen.getByRole('status');
    expect(note.className).toBe('acct-note warn');
    expect(note.textContent).toBe(text);
    expect(screen.queryAllByRole('switch')).toEqual([]);
  });

  it('switches the events and single calendars and stores the choices', async () => {
    const { client, storage } = setUp();
    const { container } = await mount(client);
    const [events, work] = screen.getAllByRole('switch');
    expect(events?.getAttribute('aria-checked')).toBe('true');
    expect(events?.querySelector('.toggle')?.className).toBe('toggle on');
    const row = container.querySelector('button.acct-row.acct-switch.cal-row')!;
    expect((row.querySelector('.cal-dot') as HTMLElement).style.background).toBe('rgb(255, 0, 0)');
    expect(row.querySelector('.cal-source')?.textContent).toBe('iCloud');
    expect(container.querySelectorAll('.cal-source')).toHaveLength(1);
    await act(async () => {
      fireEvent.click(events!);
      await settle(10);
    });
    expect(storage.items.get(CALENDAR_EVENTS_KEY)).toBe('off');
    expect(screen.getAllByRole('switch')[0]?.getAttribute('aria-checked')).toBe('false');
    await act(async () => {
      fireEvent.click(work!);
      await settle(10);
    });
    expect(storage.items.get(CALENDARS_KEY)).toBe('["H"]');
    expect(screen.getAllByRole('switch')[1]?.getAttribute('aria-checked')).toBe('false');
    expect(screen.getAllByRole('switch')[1]?.querySelector('.toggle')?.className).toBe('toggle');
  });

  it('says so when there are no calendars, and reloads on calendar-changed', async () => {
    cals = [];
    const { client, bridge } = setUp();
    await mount(client);
    expect(screen.getByRole('group', { name: '보여 줄 캘린더' }).textContent).toContain('이 컴퓨터에 캘린더가 없어요');
    cals = CALS;
    await act(async () => {
      bridge.emit('calendar-changed', 'main', null);
      await settle(10);
    });
    expect(screen.getAllByRole('switch')).toHaveLength(3);
  });

  it('applies only the latest load', async () => {
    const answers: ((list: CalendarInfo[]) => void)[] = [];
    const bridge = fakeBridge({
      calendar_permission: () => 'granted',
      list_calendars: () => new Promise<CalendarInfo[]>((done) => answers.push(done)),
    });
    const client = new DeviceCalendars(bridge, null);
    await mount(client);
    await act(async () => {
      bridge.emit('calendar-changed', 'main', null);
      await settle(10);
    });
    expect(answers).toHaveLength(2);
    await act(async () => {
      answers[1]!([CALS[1]!]);
      await settle(10);
      answers[0]!(CALS);
      await settle(10);
    });
    expect(screen.getAllByRole('switch').map((s) => s.textContent)).toEqual(['캘린더 일정 보기', 'Home']);
  });

  it('shows nothing below the note while loading', async () => {
    const bridge = fakeBridge({ calendar_permission: () => new Promise(() => {}) });
    await mount(new DeviceCalendars(bridge, null));
    const section = screen.getByRole('region');
    expect(section.children).toHaveLength(2);
  });
});
