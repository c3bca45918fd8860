import { localize, type Localize } from '../i18n';
import { activeProfileOf, currentActivity, type CurrentActivity } from '../model/activity';
import type { Meeting } from '../model/calendarEvents';
import { isDoneOn } from '../model/occurrence';
import type { Task } from '../model/records';
import type { PlannerStore } from '../store/plannerStore';
import { dateFromDayKey, type AppCalendar, type DayKey, type Instant } from '../time';
import { startTaskOnDay } from '../ui/taskMenuModel';
import { overworkAskTimes, planWorkAlerts, type WorkAlert } from './alerts';
import { planReminders } from '../model/reminders';
import { alertRulesOf, type WorkSettingsValue } from './settings';

export type { WorkAlert } from './alerts';

export type TimerView =
  | { kind: 'focus'; taskID: string; day: DayKey; emoji: string; title: string; seconds: number; paused: boolean; addMinute: boolean }
  | { kind: 'timeUp'; taskID: string; day: DayKey; emoji: string; title: string }
  | { kind: 'task'; taskID: string; day: DayKey; emoji: string; title: string; seconds: number }
  | { kind: 'meeting'; title: string; seconds: number }
  | { kind: 'next'; emoji: string; title: string; seconds: number }
  | { kind: 'none' }
  | { kind: 'off' };

export const timerActionNames = [
  'start', 'complete', 'pauseResume', 'addMinute', 'finish', 'completeExpired', 'extend5', 'dismiss',
] as const;

export type TimerActionName = (typeof timerActionNames)[number];

export interface TimerPress {
  action: TimerActionName;
  taskID: string;
  day: DayKey;
}

export const timerActionsByView: Readonly<Record<'task' | 'focus' | 'timeUp', readonly TimerActionName[]>> = {
  task: ['start', 'complete'],
  focus: ['pauseResume', 'addMinute', 'finish'],
  timeUp: ['completeExpired', 'extend5', 'dismiss'],
};

export const EXTEND_MINUTES = 5;
export const TICK_MS = 1_000;
export const LOOK_BACK_MS = 300_000;
export const MINUTE_MS = 60_000;
export const SHOWN_MEMORY_MS = 360_000;
export const START_AFTER_FOCUS_MS = 5_000;
export const REMINDER_HORIZON_DAYS = 2;

export const IDLE_TOOLTIP = 'Dovrane';
export const FOCUS_TEXT = '집중';
export const PAUSED_TEXT = '일시 정지';
export const TIMER_END_TITLE = '집중 시간이 끝났어요';
export const TIMER_END_BODY = 'Dovrane에서 집중한 작업을 확인하세요.';
export const OVERWORK_TITLE = '아직 이 일 하고 있어요?';

const SEPARATOR = ' · ';
const TITLE_LIMIT = 24;

export type Strings = Localize;

function taskOf(store: PlannerStore, taskID: string): Task | null {
  return activeProfileOf(store.data)?.tasks.find((task) => task.id === taskID) ?? null;
}

/** The key naming one continuous activity, or null for next and none. */
export function activityKey(activity: CurrentActivity, store: PlannerStore): string | null {
  switch (activity.kind) {
    case 'focus': {
      const focus = activeProfileOf(store.data)?.focus;
      const start = focus === undefined ? activity.endsAt : (focus.startedAt ?? focus.endAt - focus.total);
      return `focus:${activity.taskID}:${activity.day}:${String(start)}`;
    }
    case 'task':
      return `task:${activity.taskID}:${activity.day}`;
    case 'meeting':
      return `meeting:${activity.meetingID}`;
    default:
      return null;
  }
}

export function formatRemaining(ms: number, t: Strings = localize): string {
  const s = Math.max(0, Math.ceil(ms / 1000));
  if (s < 60) return t('%lld초', s);
  const m = Math.ceil(s / 60);
  if (m < 60) return t('%lld분', m);
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? t('%lld시간', h) : t('%lld시간 %lld분', h, r);
}

export function formatStartsIn(ms: number, t: Strings = localize): string {
  const m = Math.max(1, Math.ceil(ms / 60_000));
  if (m < 60) return t('%lld분 후 시작', m);
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? t('%lld시간 후 시작', h) : t('%lld시간 %lld분 후 시작', h, r);
}

export function clipTrayTitle(text: string): string {
  const points = Array.from(text);
  return points.length <= TITLE_LIMIT ? text : `${points.slice(0, TITLE_LIMIT).join('')}…`;
}

export function activityTitle(activity: CurrentActivity, store: PlannerStore, t: Strings = localize): string {
  switch (activity.kind) {
    case 'focus':
    case 'task': {
      const title = taskOf(store, activity.taskID)?.title.trim() ?? '';
      return title === '' ? t(FOCUS_TEXT) : title;
    }
    case 'meeting':
    case 'next': {
      const title = activity.title.trim();
      if (title !== '') return title;
      return activity.kind === 'next' && activity.emoji !== undefined && activity.emoji !== '' ? t('작업') : t('일정');
    }
    default:
      return '';
  }
}

export function trayText(
  activity: CurrentActivity,
  store: PlannerStore,
  now: Instant,
  t: Strings = localize,
): { title: string; tooltip: string } {
  if (activity.kind === 'none') return { title: '', tooltip: IDLE_TOOLTIP };
  const name = activityTitle(activity, store, t);
  const parts =
    activity.kind === 'next'
      ? [formatStartsIn(activity.startsAt - now, t)]
      : [formatRemaining(activity.endsAt - now, t), ...(activity.kind === 'focus' && activity.paused ? [t(PAUSED_TEXT)] : [])];
  const suffix = parts.map((part) => SEPARATOR + part).join('');
  return { title: clipTrayTitle(name) + suffix, tooltip: name + suffix };
}

export function timeUpTask(store: PlannerStore, _now?: Instant): { taskID: string; day: DayKey; task: Task } | null {
  const expired = store.expiredFocus;
  const profile = activeProfileOf(store.data);
  if (expired === null || profile === null || profile.focus !== undefined) return null;
  const task = profile.tasks.find((item) => item.id === expired.taskID);
  if (task === undefined) return null;
  const calendar = store.clock.calendar;
  if (isDoneOn(task, dateFromDayKey(calendar, expired.day, store.clock.now()), calendar)) return null;
  return { taskID: expired.taskID, day: expired.day, task };
}

export function timerViewFor(store: PlannerStore, activity: CurrentActivity, now: Instant, t: Strings = localize): TimerView {
  const seconds = (x: number) => Math.max(0, Math.ceil((x - now) / 1000));
  const up = timeUpTask(store, now);
  if (up !== null) {
    const title = up.task.title.trim();
    return { kind: 'timeUp', taskID: up.taskID, day: up.day, emoji: up.task.emoji, title: title === '' ? t(FOCUS_TEXT) : title };
  }
  switch (activity.kind) {
    case 'focus': {
      const task = taskOf(store, activity.taskID);
      return {
        kind: 'focus', taskID: activity.taskID, day: activity.day, emoji: task?.emoji ?? '',
        title: activityTitle(activity, store, t), seconds: seconds(activity.endsAt), paused: activity.paused,
        addMinute: !activity.paused && task?.subTimer !== true,
      };
    }
    case 'task':
      return {
        kind: 'task', taskID: activity.taskID, day: activity.day, emoji: taskOf(store, activity.taskID)?.emoji ?? '',
        title: activityTitle(activity, store, t), seconds: seconds(activity.endsAt),
      };
    case 'meeting':
      return { kind: 'meeting', title: activityTitle(activity, store, t), seconds: seconds(activity.endsAt) };
    case 'next':
      return { kind: 'next', emoji: activity.emoji ?? '', title: activityTitle(activity, store, t), seconds: seconds(activity.startsAt) };
    default:
      return { kind: 'none' };
  }
}

export function applyTimerPress(store: PlannerStore, activity: CurrentActivity, press: TimerPress, now: Instant): boolean {
  const up = timeUpTask(store, now);
  const state =
    up !== null
      ? { kind: 'timeUp' as const, taskID: up.taskID, day: up.day }
      : activity.kind === 'focus' || activity.kind === 'task'
        ? { kind: activity.kind, taskID: activity.taskID, day: activity.day }
        : null;
  if (state === null || press.taskID !== state.taskID || press.day !== state.day) return false;
  if (!timerActionsByView[state.kind].includes(press.action)) return false;
  const calendar = store.clock.calendar;
  switch (press.action) {
    case 'start': {
      const task = taskOf(store, press.taskID);
      if (task === null) return false;
      startTaskOnDay(store, task, press.day, now);
      return true;
    }
    case 'complete': {
      const task = taskOf(store, press.taskID);
      if (task === null) return false;
      store.toggle(task, dateFromDayKey(calendar, press.day, now), false, now);
      return true;
    }
    case 'pauseResume':
      store.pauseResume(now);
      return true;
    case 'addMinute': {
      if (activity.kind !== 'focus' || activity.paused) return false;
      if (taskOf(store, activity.taskID)?.subTimer === true) return false;
      store.addFocusMinute();
      return true;
    }
    case 'finish':
      store.finishFocus(now);
      return true;
    case 'completeExpired':
      store.completeExpiredFocus(now);
      return true;
    case 'extend5':
      store.extendExpiredFocus(EXTEND_MINUTES, now);
      return true;
    case 'dismiss':
      store.expiredFocus = null;
      return true;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function parseTimerPress(value: unknown): TimerPress | null {
  if (!isRecord(value)) return null;
  const { action, taskID, day } = value;
  if (typeof taskID !== 'string' || typeof day !== 'string') return null;
  if (typeof action !== 'string' || !(timerActionNames as readonly string[]).includes(action)) return null;
  return { action: action as TimerActionName, taskID, day };
}

export function parseTimerView(value: unknown): TimerView | null {
  if (!isRecord(value)) return null;
  const text = (...keys: string[]) => keys.every((key) => typeof value[key] === 'string');
  const count = () => typeof value.seconds === 'number' && Number.isFinite(value.seconds);
  const flag = (...keys: string[]) => keys.every((key) => typeof value[key] === 'boolean');
  let ok: boolean;
  switch (value.kind) {
    case 'focus':
      ok = text('taskID', 'day', 'emoji', 'title') && count() && flag('paused', 'addMinute');
      break;
    case 'timeUp':
      ok = text('taskID', 'day', 'emoji', 'title');
      break;
    case 'task':
      ok = text('taskID', 'day', 'emoji', 'title') && count();
      break;
    case 'meeting':
      ok = text('title') && count();
      break;
    case 'next':
      ok = text('emoji', 'title') && count();
      break;
    case 'none':
    case 'off':
      return { kind: value.kind };
    default:
      return null;
  }
  return ok ? (value as unknown as TimerView) : null;
}

export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  const two = (n: number) => String(n).padStart(2, '0');
  if (s >= 3600) return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

// The session

export type Ticker = (tick: () => void) => () => void;

export const intervalTicker: Ticker = (tick) => {
  const timer = setInterval(tick, TICK_MS);
  return () => clearInterval(timer);
};

export interface SessionClock {
  now(): Instant;
  readonly calendar: AppCalendar;
}

export interface WorkSinks {
  tray(title: string, tooltip: string): void;
  alert(alert: WorkAlert): void;
  timer?(view: TimerView): void;
}

export interface WorkSessionOptions {
  strings?: Strings;
  canRun?: () => boolean;
  ticker?: Ticker;
}

export type WorkAnswer = 'continue' | 'done' | 'pause';

export interface WorkSessionHandle {
  (): void;
  answer(answerKey: string, action: WorkAnswer): void;
  act(press: TimerPress): void;
}

interface Tracking {
  key: string;
  since: Instant;
  paused: boolean;
}

/** The planner's once-a-second work loop: menu-bar text, the floating timer's state and the work alerts. */
export function WorkSession(
  store: PlannerStore,
  meetings: () => readonly Meeting[],
  clock: SessionClock,
  settings: () => WorkSettingsValue,
  sinks: WorkSinks,
  options: WorkSessionOptions = {},
): WorkSessionHandle {
  const t = options.strings ?? localize;
  const canRun = options.canRun ?? (() => true);
  const ticker = options.ticker ?? intervalTicker;
  const shown = new Map<string, Instant>();
  let lastTick = clock.now();
  let tracking: Tracking | null = null;
  let snoozedKey: string | null = null;
  let lastFocus: { taskID: string; day: DayKey; end: Instant } | null = null;
  let stopped = false;

  const raise = (alert: WorkAlert, at: Instant) => {
    if (shown.has(alert.id)) return;
    shown.set(alert.id, at);
    sinks.alert(alert);
  };

  const idle = () => {
    sinks.tray('', IDLE_TOOLTIP);
    sinks.timer?.({ kind: 'off' });
  };

  const tick = () => {
    if (stopped) return;
    const now = clock.now();
    const calendar = clock.calendar;
    if (!canRun()) {
      idle();
      lastTick = now;
      tracking = null;
      return;
    }
    const value = settings();
    const profile = activeProfileOf(store.data);
    const running = profile?.focus;
    const profileID = profile?.id ?? '';
    // The store tells only of an end it notices within seconds of it: no alert after a sleep.
    let noticed = false;
    const ended = store.expireFocusIfDue(now, { feedback: () => (noticed = true) });
    if (ended && noticed && value.enabled && running !== undefined) {
      raise(
        {
          id: `dovrane.work.timerEnd.${profileID}.${running.taskID}.${String(running.endAt)}`,
          kind: 'timerEnd', title: t(TIMER_END_TITLE), body: t(TIMER_END_BODY),
        },
        now,
      );
    }

    const events = meetings();
    const activity = currentActivity(store, events, now, calendar);
    const text = trayText(activity, store, now, t);
    sinks.tray(text.title, text.tooltip);
    sinks.timer?.(timerViewFor(store, activity, now, t));

    const key = activityKey(activity, store);
    const paused = activity.kind === 'focus' && activity.paused;
    if (key === null) {
      tracking = null;
    } else if (tracking === null || tracking.key !== key) {
      tracking = { key, since: now, paused };
      if (snoozedKey !== key) snoozedKey = null;
    } else {
      if (tracking.paused && !paused) tracking.since = now;
      tracking.paused = paused;
    }

    if (activity.kind === 'focus') lastFocus = { taskID: activity.taskID, day: activity.day, end: activity.endsAt };
    else if (lastFocus !== null && lastFocus.end > now) lastFocus = null;

    const from = Math.max(lastTick, now - LOOK_BACK_MS);
    lastTick = now;
    if (value.enabled && from < now) {
      const source = { data: store.data, strings: t };
      for (const alert of planWorkAlerts(source, events, now, calendar, alertRulesOf(value), { from, to: now })) {
        raise(alert, alert.fire ?? now);
      }

      if (Math.floor(now / MINUTE_MS) > Math.floor(from / MINUTE_MS)) {
        const prefs = { ...store.data.preferences, notifications: true };
        // Read after the expiry above: an ended focus no longer hides its task's reminder.
        const current = activeProfileOf(store.data);
        for (const reminder of planReminders(current, prefs, from, calendar, t, undefined, REMINDER_HORIZON_DAYS)) {
          if (reminder.fire > now) break;
          if (reminder.kind !== 'start') continue;
          if (
            lastFocus !== null && lastFocus.taskID === reminder.taskID && lastFocus.day === reminder.day &&
            reminder.fire - lastFocus.end < START_AFTER_FOCUS_MS
          ) continue;
          raise(
            {
              id: `${reminder.id}@${String(reminder.fire)}`, kind: 'taskStart', title: reminder.title, body: reminder.body,
              task: { taskID: reminder.taskID, day: reminder.day },
            },
            reminder.fire,
          );
        }
      }

      if (tracking !== null && tracking.key !== snoozedKey) {
        const tracked = tracking.key;
        for (const fire of overworkAskTimes(activity, tracking.since, value.overworkMinutes, from)) {
          if (fire > now) break;
          raise(
            {
              id: `dovrane.work.overwork.${tracked}.${String(fire)}`, kind: 'overwork', title: t(OVERWORK_TITLE),
              body: activityTitle(activity, store, t), answerKey: tracked,
            },
            fire,
          );
        }
      }
    }

    const forget = now - LOOK_BACK_MS - MINUTE_MS;
    for (const [id, at] of shown) if (at < forget) shown.delete(id);
  };

  const answer = (answerKey: string, action: WorkAnswer) => {
    if (stopped || !canRun()) return;
    const now = clock.now();
    const activity = currentActivity(store, meetings(), now, clock.calendar);
    if (tracking === null || tracking.key !== answerKey || activityKey(activity, store) !== answerKey) return;
    if (action === 'continue') {
      tracking.since = now;
    } else if (action === 'done') {
      if (activity.kind === 'focus') store.finishFocus(now);
      else if (activity.kind === 'task') {
        const task = taskOf(store, activity.taskID);
        if (task !== null) store.toggle(task, dateFromDayKey(clock.calendar, activity.day, now), false, now);
      }
    } else if (activity.kind === 'focus') {
      if (!activity.paused) store.pauseResume(now);
    } else {
      snoozedKey = answerKey;
    }
    tick();
  };

  const act = (press: TimerPress) => {
    if (stopped || !canRun()) return;
    const now = clock.now();
    const activity = currentActivity(store, meetings(), now, clock.calendar);
    if (applyTimerPress(store, activity, press, now)) tick();
  };

  const stopTicks = ticker(tick);
  tick();

  const stop = (() => {
    if (stopped) return;
    stopped = true;
    stopTicks();
    idle();
  }) as WorkSessionHandle;
  stop.answer = answer;
  stop.act = act;
  return stop;
}
