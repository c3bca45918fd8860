import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, settle } from '../capture/testBridge';
import type { WorkAlert } from './alerts';
import {
  FLOATING_TIMER_KEY,
  FloatingTimerClient,
  FloatingTimerLink,
  FloatingTimerSetting,
  HOLD_FAILED_LOG,
  LABEL_FAILED_LOG,
  randomNotificationId,
  startWorkMode,
  TrayLink,
  WorkActivityHold,
  WorkNotifier,
  WorkTicker,
} from './links';

class Store {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

const alert = (id: string, kind: WorkAlert['kind'] = 'meeting'): WorkAlert => ({ id, kind, title: `T ${id}`, body: 'B' });

describe('WorkNotifier', () => {
  it('numbers notifications from a random start and asks answers only for overwork', async () => {
    const bridge = fakeBridge();
    const notifier = new WorkNotifier(bridge, () => 0.5);
    notifier.show(alert('a'));
    notifier.show(alert('b', 'overwork'));
    await settle();
    expect(bridge.calls).toEqual([
      { command: 'show_notification', args: { id: 2 ** 29 + 1, title: 'T a', body: 'B', answers: false } },
      { command: 'show_notification', args: { id: 2 ** 29 + 2, title: 'T b', body: 'B', answers: true } },
    ]);
    expect(randomNotificationId(() => 0)).toBe(1);
    expect(randomNotificationId(() => 0.9999999999)).toBe(2 ** 30);
  });

  it('forgets the 101st oldest and drops payloads it does not accept', async () => {
    const bridge = fakeBridge({ show_notification: () => { throw 'no'; } });
    const notifier = new WorkNotifier(bridge, () => 0);
    const got: [string, string][] = [];
    await notifier.onAction((a, action) => got.push([a.id, action]));
    for (let i = 1; i <= 101; i += 1) notifier.show(alert(`n${i}`));
    await settle();
    bridge.emit('notification-action', 'main', { id: 1, action: 'tap' });
    bridge.emit('notification-action', 'main', { id: 2, action: 'dismiss' });
    bridge.emit('notification-action', 'main', { id: '2', action: 'tap' });
    bridge.emit('notification-action', 'main', { id: 2, action: 'done' });
    expect(got).toEqual([['n2', 'done']]);
  });
});

describe('TrayLink', () => {
  it('sends a pair once and again after a failure', async () => {
    let fail = true;
    const bridge = fakeBridge({ set_tray: () => { if (fail) throw 'down'; } });
    const tray = new TrayLink(bridge);
    tray.set('a', 'b');
    await settle();
    tray.set('a', 'b');
    await settle();
    fail = false;
    tray.set('a', 'b');
    tray.set('a', 'b');
    await settle();
    // Two failed sends and one that went through; the last, unchanged pair is skipped.
    expect(bridge.calls.filter((c) => c.command === 'set_tray')).toHaveLength(3);
    const menus: string[] = [];
    await tray.onMenu((id) => menus.push(id));
    bridge.emit('tray-menu', 'main', 'settings');
    bridge.emit('tray-menu', 'main', 'other');
    expect(menus).toEqual(['settings']);
  });
});

describe('WorkTicker', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('ticks locally until the native tick is in place', async () => {
    const bridge = fakeBridge();
    const tick = vi.fn();
    const stop = WorkTicker(bridge)(tick);
    await settle();
    vi.advanceTimersByTime(3000);
    expect(tick).not.toHaveBeenCalled();
    bridge.emit('work-tick', 'main', null);
    expect(tick).toHaveBeenCalledTimes(1);
    stop();
    expect(bridge.listeners('work-tick')).toBe(0);
  });

  it('leaves no listener when stopped before listening resolves', async () => {
    const bridge = fakeBridge();
    const tick = vi.fn();
    const stop = WorkTicker(bridge)(tick);
    vi.advanceTimersByTime(1000);
    expect(tick).toHaveBeenCalledTimes(1);
    stop();
    await settle();
    expect(bridge.listeners('work-tick')).toBe(0);
  });

  it('keeps the interval when listening fails, and is a plain interval in a browser', async () => {
    const bridge = fakeBridge();
    bridge.listen = vi.fn(async () => { throw 'no'; }) as typeof bridge.listen;
    const tick = vi.fn();
    const stop = WorkTicker(bridge)(tick);
    await settle();
    vi.advanceTimersByTime(2000);
    expect(tick).toHaveBeenCalledTimes(2);
    stop();
    const browser = fakeBridge();
    browser.desktop = false;
    const other = vi.fn();
    const end = WorkTicker(browser)(other);
    vi.advanceTimersByTime(1000);
    expect(other).toHaveBeenCalledTimes(1);
    end();
  });
});

describe('floating timer links', () => {
  it('passes only accepted presses and states, each to its own window', async () => {
    const bridge = fakeBridge();
    const presses: unknown[] = [];
    await new FloatingTimerLink(bridge).onAction((p) => presses.push(p));
    bridge.emit('timer-action', 'main', { action: 'finish', taskID: 'a', day: 'd' });
    bridge.emit('timer-action', 'main', { action: 'nope', taskID: 'a', day: 'd' });
    expect(presses).toEqual([{ action: 'finish', taskID: 'a', day: 'd' }]);
    new FloatingTimerLink(bridge).show({ kind: 'none' });
    expect(bridge.emitTo).toHaveBeenCalledWith('timer', 'timer-state', { kind: 'none' });

    const client = new FloatingTimerClient(bridge);
    const views: unknown[] = [];
    await client.onState((v) => views.push(v));
    bridge.emit('timer-state', 'timer', { kind: 'meeting', title: 'M', seconds: 1 });
    bridge.emit('timer-state', 'timer', { kind: 'meeting' });
    expect(views).toEqual([{ kind: 'meeting', title: 'M', seconds: 1 }]);
    await client.act({ action: 'start', taskID: 'a', day: 'd' });
    await client.hide();
    await client.openPlanner();
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ['timer_action', { press: { action: 'start', taskID: 'a', day: 'd' } }],
      ['toggle_floating_timer', { visible: false }],
      ['show_planner', {}],
    ]);
  });

  it('remembers the visibility first, follows the native side and restores it', async () => {
    const storage = new Store();
    storage.setItem(FLOATING_TIMER_KEY, 'true');
    const bridge = fakeBridge({ toggle_floating_timer: () => { throw 'no window'; } });
    expect(new FloatingTimerSetting(bridge, storage).visible).toBe(false);
    const setting = new FloatingTimerSetting(bridge, storage);
    const seen = vi.fn();
    setting.subscribe(seen);
    await expect(setting.set(true)).rejects.toBe('no window');
    expect(storage.getItem(FLOATING_TIMER_KEY)).toBe('on');
    expect(seen).toHaveBeenCalledTimes(1);

    bridge.answers.toggle_floating_timer = () => null;
    await setting.restore();
    await setting.restore();
    expect(bridge.listeners('timer-visible')).toBe(1);
    expect(bridge.calls.filter((c) => c.command === 'toggle_floating_timer').at(-1)!.args).toEqual({ visible: true });
    bridge.emit('timer-visible', 'main', false);
    bridge.emit('timer-visible', 'main', 'yes');
    expect(setting.visible).toBe(false);
    expect(storage.getItem(FLOATING_TIMER_KEY)).toBe('off');
  });
});

describe('startWorkMode', () => {
  it('logs each failed step and still hands out the bundle', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = fakeBridge({ set_tray_menu: () => { throw 'no tray'; }, set_work_activity: () => { throw 'nap'; } });
    const canRun = () => true;
    const bundle = await startWorkMode(canRun, { bridge, storage: new Store() });
    expect(Object.keys(bundle)).toEqual([
      'settings', 'menuBar', 'notifier', 'canRun', 'ticker', 'timer', 'floatingTimer', 'capture', 'captureShortcut', 'activity',
    ]);
    expect(bundle.canRun).toBe(canRun);
    expect(error).toHaveBeenCalledWith(LABEL_FAILED_LOG, 'no tray');
    const answers = bridge.calls.find((c) => c.command === 'set_notification_answers')!;
    expect(Object.keys(answers.args.labels as object)).toEqual(['continue', 'done', 'pause']);
    bundle.activity(true);
    await settle();
    expect(error).toHaveBeenCalledWith(HOLD_FAILED_LOG, 'nap');
    error.mockRestore();
  });

  it('calls nothing in a browser', async () => {
    const bridge = fakeBridge();
    bridge.desktop = false;
    const bundle = await startWorkMode(() => true, { bridge, storage: null });
    bundle.menuBar.set('a', 'b');
    bundle.notifier.show(alert('x'));
    bundle.timer.show({ kind: 'off' });
    WorkActivityHold(bridge)(true);
    const stop = await bundle.notifier.onAction(() => {});
    stop();
    await settle();
    expect(bridge.calls).toEqual([]);
    expect(bridge.emitTo).not.toHaveBeenCalled();
  });
});
