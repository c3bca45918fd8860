import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceCalendars } from '../calendar/deviceCalendars';
import { MapStorage } from '../calendar/testStorage';
import { fakeBridge, settle, type FakeBridge } from '../capture/testBridge';
import { setLanguage } from '../i18n';
import type { Task } from '../model/records';
import { storeWithTasks, task } from '../store/testKit';
import { deferredUnsubscribe, QuickTimerSheet, WorkSessionHost } from './host';
import { startWorkMode, type WorkBundle } from './links';

const TODAY = '2026-03-10';
const at = (time: string) => Date.parse(`${TODAY}T${time}Z`);
const timed = (id: string, start: number, minutes: number, fields: Partial<Task> = {}): Task =>
  task({ id, title: `Title ${id}`, emoji: '🔥', slot: 'time', date: TODAY, startMinute: start, minutes, ...fields });

let bridge: FakeBridge;

beforeEach(() => {
  setLanguage('en');
  bridge = fakeBridge({ calendar_permission: () => 'denied', list_calendars: () => [], read_meetings: () => [] });
});
afterEach(() => cleanup());

async function mount(tasks: Task[], now: number, canRun = () => true) {
  const fixture = storeWithTasks(tasks, now);
  const work: WorkBundle = await startWorkMode(canRun, { bridge, storage: new MapStorage() });
  const onOpenTask = vi.fn();
  const onOpenSettings = vi.fn();
  const view = render(
    <WorkSessionHost
      store={fixture.store}
      calendars={new DeviceCalendars(bridge, new MapStorage())}
      work={work}
      onOpenTask={onOpenTask}
      onOpenSettings={onOpenSettings}
    />,
  );
  await act(() => settle(10));
  const tick = (time: number) =>
    act(() => {
      fixture.clock.set(time);
      bridge.emit('work-tick', 'main', null);
    });
  return { ...fixture, work, view, onOpenTask, onOpenSettings, tick };
}

const commands = (name: string) => bridge.calls.filter((c) => c.command === name).map((c) => c.args);

describe('WorkSessionHost', () => {
  it('holds off App Nap while mounted, and leaves the desktop idle after', async () => {
    const { view, tick } = await mount([timed('a', 9 * 60, 60)], at('09:30:00'));
    expect(commands('set_work_activity')).toEqual([{ on: true }]);
    expect(commands('set_tray').at(-1)).toEqual({ title: 'Title a · 30 min', tooltip: 'Title a · 30 min' });
    tick(at('09:45:00'));
    expect(commands('set_tray').at(-1)).toEqual({ title: 'Title a · 15 min', tooltip: 'Title a · 15 min' });
    view.unmount();
    await act(() => settle());
    expect(commands('set_work_activity').at(-1)).toEqual({ on: false });
    expect(commands('set_tray').at(-1)).toEqual({ title: '', tooltip: 'Dovrane' });
    expect(bridge.emitTo).toHaveBeenLastCalledWith('timer', 'timer-state', { kind: 'off' });
    expect(bridge.listeners('work-tick') + bridge.listeners('timer-action') + bridge.listeners('tray-menu')).toBe(0);
  });

  it('opens the task of a tapped alert and the settings from the menu bar', async () => {
    const { onOpenTask, onOpenSettings, tick } = await mount([timed('a', 10 * 60, 30, { reminder: true })], at('09:59:30'));
    tick(at('10:00:00'));
    const shown = commands('show_notification');
    expect(shown).toHaveLength(1);
    act(() => bridge.emit('notification-action', 'main', { id: shown[0]!.id, action: 'tap' }));
    expect(onOpenTask).toHaveBeenCalledWith('a', TODAY);
    act(() => bridge.emit('tray-menu', 'main', 'settings'));
    act(() => bridge.emit('tray-menu', 'main', 'quit'));
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
  });

  it('asks the overwork question in the planner on a tap and passes the answer', async () => {
    const { store, tick } = await mount([timed('a', 9 * 60, 120)], at('09:00:00'));
    tick(at('09:30:00'));
    const asked = commands('show_notification').find((a) => a.answers === true)!;
    expect(asked.title).toBe('Still working on this?');
    act(() => bridge.emit('notification-action', 'main', { id: asked.id, action: 'tap' }));
    fireEvent.click(screen.getByRole('button', { name: "I'm Done" }));
    expect(screen.queryByRole('button', { name: "I'm Done" })).toBeNull();
    expect(store.profile.tasks[0]!.doneDays).toEqual([TODAY]);
  });

  it('passes a notification answer straight to the session', async () => {
    const { tick } = await mount([timed('a', 9 * 60, 180)], at('09:00:00'));
    tick(at('09:30:00'));
    const first = commands('show_notification').find((a) => a.answers === true)!;
    act(() => bridge.emit('notification-action', 'main', { id: first.id, action: 'pause' }));
    tick(at('10:00:00'));
    tick(at('10:30:00'));
    expect(commands('show_notification').filter((a) => a.answers === true)).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('applies timer presses and asks "time is up" only while the floating timer is hidden', async () => {
    const { store, work, tick } = await mount([timed('a', 9 * 60, 30)], at('09:10:00'));
    act(() => bridge.emit('timer-action', 'main', { action: 'start', taskID: 'a', day: TODAY }));
    expect(store.profile.focus?.taskID).toBe('a');
    tick(at('09:40:02'));
    expect(screen.getByText("Time's up")).toBeTruthy();
    await act(() => work.floatingTimer.set(true));
    expect(screen.queryByText("Time's up")).toBeNull();
    await act(() => work.floatingTimer.set(false));
    fireEvent.click(screen.getByRole('button', { name: '5 more min' }));
    expect(store.profile.focus?.taskID).toBe('a');
    expect(screen.queryByText("Time's up")).toBeNull();
  });

  it('files quick captures only while the planner may act', async () => {
    let lock = true;
    const { store } = await mount([], at('09:00:00'), () => lock);
    await act(() => bridge.emit('capture-text', 'main', { id: 'c1', text: 'Buy milk' }));
    await act(() => settle());
    lock = false;
    await act(() => bridge.emit('capture-text', 'main', { id: 'c2', text: 'Call' }));
    await act(() => settle());
    expect(store.profile.tasks.map((x) => x.title)).toEqual(['Buy milk']);
    expect(commands('capture_result').map((r) => r.ok)).toEqual([true, false]);
  });

  it('shows "off" and no menu-bar text while the planner lacks the lock', async () => {
    await mount([timed('a', 9 * 60, 60)], at('09:30:00'), () => false);
    expect(commands('set_tray').at(-1)).toEqual({ title: '', tooltip: 'Dovrane' });
    expect(bridge.emitTo).toHaveBeenLastCalledWith('timer', 'timer-state', { kind: 'off' });
  });
});

describe('deferredUnsubscribe', () => {
  it('undoes a subscription that resolves after the owner left, and an earlier one at once', async () => {
    const late = vi.fn();
    let resolve: (fn: () => void) => void = () => {};
    deferredUnsubscribe(new Promise<() => void>((r) => (resolve = r)))();
    resolve(late);
    await settle();
    expect(late).toHaveBeenCalledTimes(1);
    const early = vi.fn();
    const remove = deferredUnsubscribe(Promise.resolve(early));
    await settle();
    expect(early).not.toHaveBeenCalled();
    remove();
    remove();
    expect(early).toHaveBeenCalledTimes(1);
  });
});

describe('QuickTimerSheet', () => {
  it('starts from 15 minutes, picks presets and sets a custom length', () => {
    const onStart = vi.fn();
    render(<QuickTimerSheet onStart={onStart} onClose={() => {}} />);
    expect(screen.getByRole('button', { name: '15 min' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: '45 min' }));
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    expect(onStart).toHaveBeenLastCalledWith(45);
    fireEvent.click(screen.getByRole('button', { name: 'Custom' }));
    expect(screen.getByRole('button', { name: '45 min' }).getAttribute('aria-pressed')).toBe('false');
    fireEvent.change(screen.getByRole('combobox', { name: 'Hours' }), { target: { value: '2' } });
    expect(screen.getByText('165')).toBeTruthy();
    fireEvent.change(screen.getByRole('combobox', { name: 'Hours' }), { target: { value: '0' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'min' }), { target: { value: '0' } });
    expect((screen.getByRole('button', { name: 'Start' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
