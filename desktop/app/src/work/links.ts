import { desktopBridge, type DesktopBridge, type UnlistenFn } from '../bridge';
import { CaptureInbox } from '../capture/inbox';
import { CaptureShortcutSetting } from '../capture/shortcut';
import { localize } from '../i18n';
import type { WorkAlert } from './alerts';
import { intervalTicker, parseTimerPress, parseTimerView, TICK_MS, type Ticker, type TimerPress, type TimerView } from './session';
import { defaultSettingsStorage, WorkSettings, type SettingsStorage } from './settings';

export const PLANNER_WINDOW = 'main';
export const TIMER_WINDOW = 'timer';
export const FLOATING_TIMER_KEY = 'dovrane:v1:device:floatingTimer';
export const NOTIFIER_MEMORY = 100;

export const LABEL_FAILED_LOG = 'Dovrane could not label the menu bar';
export const RESTORE_FAILED_LOG = 'Dovrane could not restore the floating timer';
export const CAPTURE_FAILED_LOG = 'Dovrane could not start quick capture';
export const HOLD_FAILED_LOG = 'Dovrane could not hold off App Nap';

export type NotificationAction = 'tap' | 'continue' | 'done' | 'pause';
export type TrayMenuID = 'open' | 'timer' | 'capture' | 'settings' | 'quit';

export interface TrayLabels {
  open: string;
  timer: string;
  capture: string;
  settings: string;
  quit: string;
}

export interface AnswerLabels {
  continue: string;
  done: string;
  pause: string;
}

const NOTIFICATION_ACTIONS: readonly string[] = ['tap', 'continue', 'done', 'pause'];
const MENU_IDS: readonly string[] = ['open', 'timer', 'capture', 'settings', 'quit'];

export function trayMenuLabels(t = localize): TrayLabels {
  return {
    open: t('계획 열기'),
    timer: t('떠 있는 타이머 보이기'),
    capture: t('빠른 입력'),
    settings: t('설정'),
    quit: t('Dovrane 끝내기'),
  };
}

export function notificationAnswerLabels(t = localize): AnswerLabels {
  return { continue: t('계속'), done: t('끝냈어요'), pause: t('잠시 멈춤') };
}

/** 1 to 2^30, so ids stay in the native command's signed 32-bit range for a page's life. */
export function randomNotificationId(random: () => number = Math.random): number {
  return 1 + Math.floor(random() * 2 ** 30);
}

const noop: UnlistenFn = () => {};

/** Listens on the desktop; in a browser resolves to a remover that does nothing. */
function listenOn<T>(bridge: DesktopBridge, event: string, target: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  if (!bridge.isDesktop()) return Promise.resolve(noop);
  return bridge.listen<T>(event, handler, { target });
}

export class WorkNotifier {
  private next: number;
  private readonly shown = new Map<number, WorkAlert>();

  constructor(private readonly bridge: DesktopBridge = desktopBridge, random: () => number = Math.random) {
    this.next = randomNotificationId(random);
  }

  show(alert: WorkAlert): void {
    if (!this.bridge.isDesktop()) return;
    const id = this.next;
    this.next += 1;
    this.shown.set(id, alert);
    if (this.shown.size > NOTIFIER_MEMORY) {
      const oldest = this.shown.keys().next().value;
      if (oldest !== undefined) this.shown.delete(oldest);
    }
    this.bridge
      .invoke('show_notification', { id, title: alert.title, body: alert.body, answers: alert.kind === 'overwork' })
      .catch(() => {});
  }

  async setAnswerLabels(labels: AnswerLabels): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('set_notification_answers', { labels });
  }

  onAction(handler: (alert: WorkAlert, action: NotificationAction) => void): Promise<UnlistenFn> {
    return listenOn<unknown>(this.bridge, 'notification-action', PLANNER_WINDOW, (payload) => {
      if (typeof payload !== 'object' || payload === null) return;
      const { id, action } = payload as { id?: unknown; action?: unknown };
      if (typeof id !== 'number' || typeof action !== 'string' || !NOTIFICATION_ACTIONS.includes(action)) return;
      const alert = this.shown.get(id);
      if (alert !== undefined) handler(alert, action as NotificationAction);
    });
  }
}

export class TrayLink {
  private last: string | null = null;

  constructor(private readonly bridge: DesktopBridge = desktopBridge) {}

  set(title: string, tooltip: string): void {
    if (!this.bridge.isDesktop()) return;
    const pair = JSON.stringify([title, tooltip]);
    if (pair === this.last) return;
    this.last = pair;
    this.bridge.invoke('set_tray', { title, tooltip }).catch(() => {
      // Sent again on the next tick.
      if (this.last === pair) this.last = null;
    });
  }

  async setMenuLabels(labels: TrayLabels): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('set_tray_menu', { labels });
  }

  onMenu(handler: (id: TrayMenuID) => void): Promise<UnlistenFn> {
    return listenOn<unknown>(this.bridge, 'tray-menu', PLANNER_WINDOW, (payload) => {
      if (typeof payload === 'string' && MENU_IDS.includes(payload)) handler(payload as TrayMenuID);
    });
  }
}

/** The work loop's tick: a local interval until the native "work-tick" listener is in place. */
export function WorkTicker(bridge: DesktopBridge = desktopBridge): Ticker {
  if (!bridge.isDesktop()) return intervalTicker;
  return (tick) => {
    let timer: ReturnType<typeof setInterval> | null = setInterval(tick, TICK_MS);
    let unlisten: UnlistenFn | null = null;
    let stopped = false;
    const clear = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    bridge.listen('work-tick', () => tick(), { target: PLANNER_WINDOW }).then(
      (remove) => {
        if (stopped) {
          remove();
          return;
        }
        unlisten = remove;
        clear();
      },
      () => {
        // The interval keeps the loop going.
      },
    );
    return () => {
      stopped = true;
      clear();
      unlisten?.();
      unlisten = null;
    };
  };
}

export function WorkActivityHold(bridge: DesktopBridge = desktopBridge): (on: boolean) => void {
  return (on) => {
    if (!bridge.isDesktop()) return;
    bridge.invoke('set_work_activity', { on }).catch((error: unknown) => console.error(HOLD_FAILED_LOG, error));
  };
}

export class FloatingTimerLink {
  constructor(private readonly bridge: DesktopBridge = desktopBridge) {}

  show(view: TimerView): void {
    if (!this.bridge.isDesktop()) return;
    this.bridge.emitTo(TIMER_WINDOW, 'timer-state', view).catch(() => {});
  }

  onAction(handler: (press: TimerPress) => void): Promise<UnlistenFn> {
    return listenOn<unknown>(this.bridge, 'timer-action', PLANNER_WINDOW, (payload) => {
      const press = parseTimerPress(payload);
      if (press !== null) handler(press);
    });
  }
}

export class FloatingTimerClient {
  constructor(private readonly bridge: DesktopBridge = desktopBridge) {}

  onState(handler: (view: TimerView) => void): Promise<UnlistenFn> {
    return listenOn<unknown>(this.bridge, 'timer-state', TIMER_WINDOW, (payload) => {
      const view = parseTimerView(payload);
      if (view !== null) handler(view);
    });
  }

  async act(press: TimerPress): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('timer_action', { press });
  }

  async openPlanner(): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('show_planner', {});
  }

  async hide(): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('toggle_floating_timer', { visible: false });
  }
}

/** The floating timer's remembered visibility; the native side owns it and reports each change. */
export class FloatingTimerSetting {
  private current: boolean;
  private readonly listeners = new Set<() => void>();
  private listening = false;

  constructor(
    private readonly bridge: DesktopBridge = desktopBridge,
    private readonly storage: SettingsStorage | null = defaultSettingsStorage(),
  ) {
    let stored: string | null = null;
    try {
      stored = storage?.getItem(FLOATING_TIMER_KEY) ?? null;
    } catch {
      stored = null;
    }
    this.current = stored === 'on';
  }

  get visible(): boolean {
    return this.current;
  }

  async set(on: boolean): Promise<void> {
    this.remember(on);
    if (!this.bridge.isDesktop()) return;
    await this.bridge.invoke('toggle_floating_timer', { visible: on });
  }

  async restore(): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    if (!this.listening) {
      this.listening = true;
      await this.bridge.listen<unknown>(
        'timer-visible',
        (payload) => {
          if (typeof payload === 'boolean') this.remember(payload);
        },
        { target: PLANNER_WINDOW },
      );
    }
    if (this.current) await this.bridge.invoke('toggle_floating_timer', { visible: true });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** For external-store reads. */
  snapshot = (): boolean => this.current;

  remember(value: boolean): void {
    if (value === this.current) return;
    this.current = value;
    try {
      this.storage?.setItem(FLOATING_TIMER_KEY, value ? 'on' : 'off');
    } catch {
      // Storage that refuses keeps the value for this page only.
    }
    for (const listener of [...this.listeners]) listener();
  }
}

export interface WorkBundle {
  settings: WorkSettings;
  menuBar: TrayLink;
  notifier: WorkNotifier;
  canRun: () => boolean;
  ticker: Ticker;
  timer: FloatingTimerLink;
  floatingTimer: FloatingTimerSetting;
  capture: CaptureInbox;
  captureShortcut: CaptureShortcutSetting;
  activity: (on: boolean) => void;
}

export interface WorkModeParts {
  bridge?: DesktopBridge;
  storage?: SettingsStorage | null;
  inbox?: CaptureInbox;
  shortcut?: CaptureShortcutSetting;
}

/** Builds the work-mode links once per planner page; none of its steps can fail the start. */
export async function startWorkMode(canRun: () => boolean, parts: WorkModeParts = {}): Promise<WorkBundle> {
  const bridge = parts.bridge ?? desktopBridge;
  const storage = parts.storage === undefined ? defaultSettingsStorage() : parts.storage;
  const menuBar = new TrayLink(bridge);
  const notifier = new WorkNotifier(bridge);
  try {
    await Promise.all([menuBar.setMenuLabels(trayMenuLabels()), notifier.setAnswerLabels(notificationAnswerLabels())]);
  } catch (error) {
    console.error(LABEL_FAILED_LOG, error);
  }
  const floatingTimer = new FloatingTimerSetting(bridge, storage);
  try {
    await floatingTimer.restore();
  } catch (error) {
    console.error(RESTORE_FAILED_LOG, error);
  }
  const capture = parts.inbox ?? new CaptureInbox(bridge);
  const captureShortcut = parts.shortcut ?? new CaptureShortcutSetting(bridge);
  try {
    await Promise.all([capture.start(), captureShortcut.apply()]);
  } catch (error) {
    console.error(CAPTURE_FAILED_LOG, error);
  }
  return {
    settings: new WorkSettings(storage),
    menuBar,
    notifier,
    canRun,
    ticker: WorkTicker(bridge),
    timer: new FloatingTimerLink(bridge),
    floatingTimer,
    capture,
    captureShortcut,
    activity: WorkActivityHold(bridge),
  };
}
