import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceCalendars } from '../calendar/deviceCalendars';
import { MapStorage } from '../calendar/testStorage';
import { fakeBridge, settle } from '../capture/testBridge';
import { setLanguage } from '../i18n';
import { storeWithTasks } from '../store/testKit';
import { FLOATING_TIMER_KEY, FloatingTimerSetting } from './links';
import { workAlertKeys, WorkSettings } from './settings';
import { leadOptions, SettingsSheet, SHOW_TIMER_FAILED_LOG } from './settingsSheet';

beforeEach(() => setLanguage('en'));
afterEach(() => cleanup());

function calendars() {
  return new DeviceCalendars(fakeBridge({ calendar_permission: () => 'denied', list_calendars: () => [] }), new MapStorage());
}

async function mount(props: Partial<Parameters<typeof SettingsSheet>[0]> = {}) {
  const view = render(<SettingsSheet calendars={calendars()} onClose={() => {}} {...props} />);
  await act(() => settle(10));
  return view;
}

const select = (name: string) => screen.getByLabelText(name) as HTMLSelectElement;
const optionTexts = (name: string) => [...select(name).options].map((o) => o.textContent);

describe('SettingsSheet', () => {
  it('orders its sections and leaves out those it was not given', async () => {
    const storage = new MapStorage();
    const { store } = storeWithTasks([], Date.parse('2026-03-10T09:00:00Z'));
    await mount({ work: new WorkSettings(storage), floatingTimer: new FloatingTimerSetting(fakeBridge(), storage), store });
    const dialog = screen.getByRole('dialog');
    expect(dialog.className).toContain('account-sheet');
    expect(dialog.className).toContain('mac-settings');
    const labels = [...dialog.querySelectorAll('section.acct-group > .acct-label')].map((p) => p.textContent);
    expect(labels.slice(0, 2)).toEqual(['Notifications', 'Focus']);
    expect(labels.at(-1)).toBe('Calendar');
    expect(labels).toHaveLength(4);
    cleanup();
    await mount();
    expect([...document.querySelectorAll('section.acct-group > .acct-label')].map((p) => p.textContent)).toEqual(['Calendar']);
  });
});

describe('WorkAlertSection', () => {
  it('offers a stored odd lead among the choices, and writes each choice', async () => {
    const storage = new MapStorage();
    storage.setItem(workAlertKeys.taskEndLeadMinutes, '7');
    storage.setItem(workAlertKeys.overworkMinutes, 'off');
    const work = new WorkSettings(storage);
    await mount({ work });
    expect(leadOptions(7)).toEqual([0, 1, 5, 7, 10, 15, 30]);
    expect(optionTexts('Before a task ends')).toEqual([
      'When it ends', '1 min before', '5 min before', '7 min before', '10 min before', '15 min before', '30 min before',
    ]);
    expect(select('Before a task ends').value).toBe('7');
    expect(select('Check-in interval').value).toBe('off');
    expect(optionTexts('Check-in interval')).toEqual(['Every 15 min', 'Every 30 min', 'Every 45 min', 'Every 60 min', 'Off']);
    fireEvent.change(select('Check-in interval'), { target: { value: '45' } });
    fireEvent.change(select('Before meetings'), { target: { value: 'off' } });
    fireEvent.change(select('Before a task ends'), { target: { value: '0' } });
    expect(work.value).toEqual({ enabled: true, taskEndLeadMinutes: 0, meetingAlerts: false, overworkMinutes: 45 });
    expect(storage.getItem(workAlertKeys.overworkMinutes)).toBe('45');
  });

  it('hides the choices while switched off and shows the earlier values again', async () => {
    const work = new WorkSettings(new MapStorage());
    work.update({ overworkMinutes: 15 });
    await mount({ work });
    const toggle = screen.getByRole('switch', { name: 'Get task alerts on this computer' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(screen.queryByLabelText('Check-in interval')).toBeNull();
    expect(screen.queryByText(/Dovrane asks at this interval/)).toBeNull();
    fireEvent.click(toggle);
    expect(select('Check-in interval').value).toBe('15');
  });
});

describe('FloatingTimerSection', () => {
  it('keeps the switch on when the shell fails, and logs it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = new MapStorage();
    const setting = new FloatingTimerSetting(fakeBridge({ toggle_floating_timer: () => { throw 'no timer'; } }), storage);
    await mount({ floatingTimer: setting });
    const group = screen.getByRole('region', { name: 'Focus' });
    const toggle = within(group).getByRole('switch', { name: 'Show Floating Timer' });
    fireEvent.click(toggle);
    await act(() => settle());
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(storage.getItem(FLOATING_TIMER_KEY)).toBe('on');
    expect(error).toHaveBeenCalledWith(SHOW_TIMER_FAILED_LOG, 'no timer');
    act(() => setting.remember(false));
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    error.mockRestore();
  });
});
