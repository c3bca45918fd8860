import { describe, expect, it } from 'vitest';
import type { Meeting } from '../model/calendarEvents';
import type { Task } from '../model/records';
import { storeWithTasks, task } from '../store/testKit';
import { startTaskOnDay } from '../ui/taskMenuModel';
import type { WorkAlert } from './alerts';
import {
  applyTimerPress,
  clipTrayTitle,
  formatCountdown,
  formatRemaining,
  formatStartsIn,
  parseTimerPress,
  parseTimerView,
  timerViewFor,
  trayText,
  WorkSession,
  type TimerView,
} from './session';
import { workAlertDefaults, type WorkSettingsValue } from './settings';
import { currentActivity } from '../model/activity';

// Shows the key and its arguments, so tests read which text was chosen.
const t = (key: string, ...args: readonly (string | number)[]) => (args.length === 0 ? key : `${key}[${args.join(',')}]`);

const TODAY = '2026-03-10';
const at = (time: string, day = TODAY) => Date.parse(`${day}T${time}Z`);
const MIN = 60_000;

const timed = (id: string, start: string, minutes: number, fields: Partial<Task> = {}): Task => {
  const [h, m] = start.split(':').map(Number) as [number, number];
  return task({ id, title: `Title ${id}`, emoji: '🔥', slot: 'time', date: TODAY, startMinute: h * 60 + m, minutes, ...fields });
};

describe('texts', () => {
  it.each([
    [59_200, '%lld분[1]'],
    [59_000, '%lld초[59]'],
    [-5_000, '%lld초[0]'],
    [3_600_000, '%lld시간[1]'],
    [3_601_000, '%lld시간 %lld분[1,1]'],
    [12 * MIN, '%lld분[12]'],
  ])('formatRemaining(%d)', (ms, text) => {
    expect(formatRemaining(ms, t)).toBe(text);
  });

  it.each([
    [30_000, '%lld분 후 시작[1]'],
    [-1, '%lld분 후 시작[1]'],
    [120 * MIN, '%lld시간 후 시작[2]'],
    [61 * MIN + 1, '%lld시간 %lld분 후 시작[1,2]'],
  ])('formatStartsIn(%d)', (ms, text) => {
    expect(formatStartsIn(ms, t)).toBe(text);
  });

  it.each([
    [3909, '1:05:09'],
    [3725, '1:02:05'],
    [3600, '1:00:00'],
    [3599, '59:59'],
    [247, '4:07'],
    [65, '1:05'],
    [59, '0:59'],
    [0.2, '0:01'],
    [-3, '0:00'],
  ])('formatCountdown(%d)', (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });

  it('clips the menu-bar title to 24 code points', () => {
    expect(clipTrayTitle('a'.repeat(24))).toBe('a'.repeat(24));
    expect(clipTrayTitle('😀'.repeat(25))).toBe(`${'😀'.repeat(24)}…`);
  });

  it('clips only the title, and writes a paused focus with its pause mark', () => {
    const long = 'x'.repeat(30);
    const now = at('09:30:00');
    const { store } = storeWithTasks([timed('a', '09:00', 60, { title: long })], now);
    const shown = trayText(currentActivity(store, [], now, store.clock.calendar), store, now, t);
    expect(shown.title).toBe(`${'x'.repeat(24)}… · %lld분[30]`);
    expect(shown.tooltip).toBe(`${long} · %lld분[30]`);

    startTaskOnDay(store, store.profile.tasks[0]!, TODAY, now);
    store.pauseResume(now + 48 * MIN);
    const later = now + 50 * MIN;
    const paused = trayText(currentActivity(store, [], later, store.clock.calendar), store, later, t);
    expect(paused.tooltip).toBe(`${long} · %lld분[12] · 일시 정지`);
  });

  it('idles with the product name', () => {
    const now = at('09:30:00');
    const { store } = storeWithTasks([], now);
    expect(trayText({ kind: 'none' }, store, now, t)).toEqual({ title: '', tooltip: 'Dovrane' });
  });
});

describe('payload checks', () => {
  it.each([
    [{ action: 'start', taskID: 'a', day: TODAY, extra: 1 }, { action: 'start', taskID: 'a', day: TODAY }],
    [{ action: 'jump', taskID: 'a', day: TODAY }, null],
    [{ action: 'start', taskID: 1, day: TODAY }, null],
    [['start', 'a', TODAY], null],
    [null, null],
  ])('parseTimerPress(%j)', (value, expected) => {
    expect(parseTimerPress(value)).toEqual(expected);
  });

  const focus = { kind: 'focus', taskID: 'a', day: TODAY, emoji: '', title: 'T', seconds: 5, paused: false, addMinute: true };
  it.each([
    [focus, focus],
    [{ ...focus, seconds: Number.NaN }, null],
    [{ ...focus, paused: 'no' }, null],
    [{ kind: 'timeUp', taskID: 'a', day: TODAY, emoji: '', title: 'T', more: true }, { kind: 'timeUp', taskID: 'a', day: TODAY, emoji: '', title: 'T', more: true }],
    [{ kind: 'task', taskID: 'a', day: TODAY, emoji: '', title: 'T' }, null],
    [{ kind: 'meeting', title: 'M', seconds: 3 }, { kind: 'meeting', title: 'M', seconds: 3 }],
    [{ kind: 'next', title: 'M', seconds: 3 }, null],
    [{ kind: 'off', title: 'x' }, { kind: 'off' }],
    [{ kind: 'none' }, { kind: 'none' }],
    [{ kind: 'other' }, null],
    ['focus', null],
  ])('parseTimerView(%j)', (value, expected) => {
    expect(parseTimerView(value)).toEqual(expected);
  });
});

describe('timer views and presses', () => {
  it('offers one more minute only on a running focus without sub-timers', () => {
    const now = at('09:10:00');
    const { store } = storeWithTasks([timed('a', '09:00', 30), timed('s', '11:00', 30, { subTimer: true })], now);
    const view = () => timerViewFor(store, currentActivity(store, [], store.clock.now(), store.clock.calendar), store.clock.now(), t);
    expect(view()).toEqual({ kind: 'task', taskID: 'a', day: TODAY, emoji: '🔥', title: 'Title a', seconds: 20 * 60 });
    startTaskOnDay(store, store.profile.tasks[0]!, TODAY, now);
    expect(view()).toMatchObject({ kind: 'focus', taskID: 'a', paused: false, addMinute: true, seconds: 30 * 60 });
    store.pauseResume(now);
    expect(view()).toMatchObject({ kind: 'focus', paused: true, addMinute: false });
    store.finishFocus(now);
    startTaskOnDay(store, store.profile.tasks[1]!, TODAY, now);
    expect(view()).toMatchObject({ kind: 'focus', taskID: 's', addMinute: false });
  });

  it('refuses presses the state does not allow', () => {
    const now = at('09:10:00');
    const { store } = storeWithTasks([timed('a', '09:00', 30), timed('b', '10:00', 30)], now);
    const activity = () => currentActivity(store, [], now, store.clock.calendar);
    expect(applyTimerPress(store, activity(), { action: 'start', taskID: 'b', day: TODAY }, now)).toBe(false);
    expect(applyTimerPress(store, activity(), { action: 'finish', taskID: 'a', day: TODAY }, now)).toBe(false);
    expect(applyTimerPress(store, activity(), { action: 'start', taskID: 'a', day: TODAY }, now)).toBe(true);
    expect(store.profile.focus?.taskID).toBe('a');
    // A start while the focus runs: the state is focus now.
    expect(applyTimerPress(store, activity(), { action: 'start', taskID: 'a', day: TODAY }, now)).toBe(false);
    expect(applyTimerPress(store, activity(), { action: 'addMinute', taskID: 'a', day: TODAY }, now)).toBe(true);
    expect(applyTimerPress(store, activity(), { action: 'finish', taskID: 'a', day: TODAY }, now)).toBe(true);
    expect(store.profile.focus).toBeUndefined();
  });

  it('completes a task for its day and answers time-up presses', () => {
    const now = at('09:10:00');
    const { store } = storeWithTasks([timed('a', '09:00', 30)], now);
    expect(applyTimerPress(store, currentActivity(store, [], now, store.clock.calendar), { action: 'complete', taskID: 'a', day: TODAY }, now)).toBe(true);
    expect(store.profile.tasks[0]!.doneDays).toContain(TODAY);

    const late = at('09:20:00');
    const other = storeWithTasks([timed('b', '09:00', 30)], late).store;
    startTaskOnDay(other, other.profile.tasks[0]!, TODAY, late);
    other.expireFocus(late + 31 * MIN);
    const after = late + 31 * MIN;
    const idle = currentActivity(other, [], after, other.clock.calendar);
    expect(timerViewFor(other, idle, after, t)).toEqual({ kind: 'timeUp', taskID: 'b', day: TODAY, emoji: '🔥', title: 'Title b' });
    expect(applyTimerPress(other, idle, { action: 'extend5', taskID: 'b', day: TODAY }, after)).toBe(true);
    expect(other.profile.focus?.taskID).toBe('b');
  });
});

interface Harness {
  alerts: WorkAlert[];
  trays: [string, string][];
  views: TimerView[];
  tick(): void;
  ticks: number;
}

function harness(
  tasks: Task[],
  now: number,
  options: { meetings?: Meeting[]; settings?: Partial<WorkSettingsValue>; canRun?: () => boolean } = {},
) {
  const fixture = storeWithTasks(tasks, now);
  const h: Harness = { alerts: [], trays: [], views: [], tick: () => {}, ticks: 0 };
  const settings = { ...workAlertDefaults, ...options.settings };
  const session = WorkSession(
    fixture.store,
    () => options.meetings ?? [],
    fixture.clock,
    () => settings,
    {
      tray: (title, tooltip) => h.trays.push([title, tooltip]),
      alert: (alert) => h.alerts.push(alert),
      timer: (view) => h.views.push(view),
    },
    {
      strings: t,
      canRun: options.canRun ?? (() => true),
      ticker: (tick) => {
        h.tick = tick;
        return () => {
          h.ticks = -1;
        };
      },
    },
  );
  /** Moves the clock in steps and ticks at each. */
  const run = (until: number, step = 1000) => {
    while (fixture.clock.now() + step <= until) {
      fixture.clock.advance(step);
      h.tick();
    }
  };
  return { ...fixture, h, session, run };
}

const meeting = (id: string, start: number, end: number): Meeting => ({ id, title: id, start, end, calendarID: 'A', allDay: false });

describe('WorkSession', () => {
  it('looks back only five minutes after a sleep', () => {
    const start = at('09:00:00');
    const m = meeting('standup', at('09:20:00'), at('09:30:00'));
    const { h, clock } = harness([], start, { meetings: [m] });
    // Asleep for ten minutes; the 10-minutes-before alert fell due eight minutes before waking.
    clock.set(at('09:18:00'));
    h.tick();
    expect(h.alerts.map((a) => a.kind)).toEqual(['meeting']);
    expect(h.alerts[0]!.body).toBe('%lld분 후에 시작해요.[2]');
  });

  it('raises each alert once and plans nothing that fell due before it started', () => {
    const start = at('09:09:30');
    const m = meeting('standup', at('09:20:00'), at('09:30:00'));
    const { h, run } = harness([], start, { meetings: [m] });
    expect(h.alerts).toEqual([]);
    run(at('09:18:30'));
    expect(h.alerts.map((a) => a.id)).toHaveLength(2);
    h.tick();
    expect(h.alerts).toHaveLength(2);
  });

  it('ends a focus with its alert and holds back the start reminder just after it', () => {
    const a = timed('a', '10:00', 30, { reminder: true });
    const start = at('09:29:58');
    const { h, store, clock } = harness([a], start, { settings: { overworkMinutes: null, taskEndLeadMinutes: 0 } });
    startTaskOnDay(store, store.profile.tasks[0]!, TODAY, start);
    const endAt = store.profile.focus!.endAt;
    clock.set(at('09:59:57'));
    h.tick();
    clock.set(at('09:59:59'));
    h.tick();
    expect(h.alerts).toEqual([
      { id: `dovrane.work.timerEnd.P.a.${endAt}`, kind: 'timerEnd', title: '집중 시간이 끝났어요', body: 'Dovrane에서 집중한 작업을 확인하세요.' },
    ]);
    clock.set(at('10:00:00'));
    h.tick();
    expect(h.alerts.map((x) => x.kind)).toEqual(['timerEnd']);
  });

  it('ends a focus without its alert while alerts are off', () => {
    const a = timed('a', '10:00', 30);
    const start = at('09:29:58');
    const { h, store, clock } = harness([a], start, { settings: { enabled: false, overworkMinutes: null } });
    startTaskOnDay(store, store.profile.tasks[0]!, TODAY, start);
    clock.set(at('09:59:57'));
    h.tick();
    clock.set(at('09:59:59'));
    h.tick();
    expect(h.alerts).toEqual([]);
  });

  it('counts the overwork interval again from a resumed focus', () => {
    const a = timed('a', '09:00', 120);
    const { h, run, store } = harness([a], at('09:00:00'), { settings: { overworkMinutes: 30 } });
    startTaskOnDay(store, store.profile.tasks[0]!, TODAY, at('09:00:00'));
    run(at('09:20:00'), 10_000);
    store.pauseResume(at('09:20:00'));
    run(at('09:25:00'), 10_000);
    store.pauseResume(at('09:25:00'));
    run(at('09:54:50'), 10_000);
    expect(h.alerts.filter((x) => x.kind === 'overwork')).toEqual([]);
    run(at('09:55:10'), 10_000);
    expect(h.alerts.filter((x) => x.kind === 'overwork')).toHaveLength(1);
  });

  it('raises the start reminder of a task on the minute', () => {
    const a = timed('a', '10:00', 30, { reminder: true });
    const { h, run } = harness([a], at('09:59:58'), { settings: { overworkMinutes: null } });
    run(at('10:00:01'));
    expect(h.alerts).toEqual([
      {
        id: `dovrane.plan.P.a.${TODAY}.start@${at('10:00:00')}`, kind: 'taskStart', title: 'Title a',
        body: '작업을 시작할 시간이에요.', task: { taskID: 'a', day: TODAY },
      },
    ]);
  });

  it('asks again one interval after "continue" and stops asking after "pause" on a task', () => {
    const a = timed('a', '09:00', 120);
    const { h, run, session } = harness([a], at('09:00:00'), { settings: { overworkMinutes: 30 } });
    run(at('09:30:00'), 10_000);
    const asked = h.alerts.filter((x) => x.kind === 'overwork');
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatchObject({ title: '아직 이 일 하고 있어요?', body: 'Title a', answerKey: `task:a:${TODAY}` });
    expect(asked[0]!.id).toBe(`dovrane.work.overwork.task:a:${TODAY}.${at('09:30:00')}`);
    run(at('09:40:00'), 10_000);
    session.answer(`task:a:${TODAY}`, 'continue');
    run(at('10:09:50'), 10_000);
    expect(h.alerts.filter((x) => x.kind === 'overwork')).toHaveLength(1);
    run(at('10:10:00'), 10_000);
    expect(h.alerts.filter((x) => x.kind === 'overwork')).toHaveLength(2);
    session.answer(`task:a:${TODAY}`, 'pause');
    run(at('10:59:00'), 10_000);
    expect(h.alerts.filter((x) => x.kind === 'overwork')).toHaveLength(2);
  });

  it('drops an answer to an activity that is over', () => {
    const { h, run, session, store } = harness([timed('a', '09:00', 30), timed('b', '09:30', 30)], at('09:00:00'), {
      settings: { overworkMinutes: 15 },
    });
    run(at('09:31:00'), 10_000);
    session.answer(`task:a:${TODAY}`, 'done');
    expect(store.profile.tasks.find((x) => x.id === 'a')!.doneDays).toEqual([]);
    session.answer(`task:b:${TODAY}`, 'done');
    expect(store.profile.tasks.find((x) => x.id === 'b')!.doneDays).toEqual([TODAY]);
    expect(h.trays.length).toBeGreaterThan(0);
  });

  it('shows only the icon and "off" without the lock, and alerts nothing while alerts are off', () => {
    let lock = false;
    const m = meeting('m', at('09:12:00'), at('09:30:00'));
    const { h, run } = harness([], at('09:00:00'), { meetings: [m], canRun: () => lock });
    run(at('09:01:00'));
    expect(h.trays.at(-1)).toEqual(['', 'Dovrane']);
    expect(h.views.at(-1)).toEqual({ kind: 'off' });
    lock = true;
    run(at('09:03:00'));
    expect(h.views.at(-1)).toEqual({ kind: 'next', emoji: '', title: 'm', seconds: 9 * 60 });
    expect(h.alerts.map((x) => x.kind)).toEqual(['meeting']);

    const quiet = harness([], at('09:00:00'), { meetings: [m], settings: { enabled: false } });
    quiet.run(at('09:05:00'));
    expect(quiet.h.alerts).toEqual([]);
    expect(quiet.h.trays.at(-1)![1]).toBe('m · %lld분 후 시작[7]');
  });

  it('stops once: the ticker ends and the desktop goes idle', () => {
    const { h, session } = harness([timed('a', '09:00', 30)], at('09:10:00'));
    session();
    session();
    expect(h.ticks).toBe(-1);
    expect(h.views.filter((v) => v.kind === 'off')).toHaveLength(1);
    expect(h.trays.at(-1)).toEqual(['', 'Dovrane']);
    const count = h.trays.length;
    h.tick();
    session.act({ action: 'start', taskID: 'a', day: TODAY });
    expect(h.trays.length).toBe(count);
  });
});
