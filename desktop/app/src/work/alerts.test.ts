import { describe, expect, it } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import type { CurrentActivity } from '../model/activity';
import type { Meeting } from '../model/calendarEvents';
import { makeAppData, makeProfile, type FocusSession, type Task } from '../model/records';
import { storeWithTasks, task } from '../store/testKit';
import { AppCalendar, ReferenceDate } from '../time';
import { overworkAskTimes, overworkQuestionTitle, planWorkAlerts, workAlertRuleDefaults, type WorkAlertRules } from './alerts';

const utc = new AppCalendar('UTC');
const at = (day: string, time: string) => Date.parse(`${day}T${time}:00Z`);
const DAY = '2026-03-10';
const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);
const ko: Localize = (key, ...args) => localizeIn(tables, 'ko', key, args);

const timed = (id: string, minute: number, minutes: number, fields: Partial<Task> = {}): Task =>
  task({ id, title: `T ${id}`, slot: 'time', date: DAY, startMinute: minute, minutes, reminder: true, ...fields });

function source(tasks: Task[], focus?: FocusSession) {
  const profile = makeProfile({ id: 'P', tasks, ...(focus ? { focus } : {}) });
  return { data: makeAppData({ profiles: [profile], activeID: 'P' }), strings: en };
}

const meeting = (id: string, start: number, fields: Partial<Meeting> = {}): Meeting =>
  ({ id, title: `M ${id}`, start, end: start + 1_800_000, calendarID: 'A', allDay: false, ...fields });

const rules = (fields: Partial<WorkAlertRules> = {}): WorkAlertRules => ({ ...workAlertRuleDefaults, ...fields });

describe('planWorkAlerts', () => {
  const now = at(DAY, '08:00');

  it('plans task ends before the planned end, with ids in their exact form', () => {
    const alerts = planWorkAlerts(source([timed('a', 540, 30)]), [], now, utc);
    const fire = at(DAY, '09:20');
    expect(alerts).toEqual([{
      id: `dovrane.work.taskEnd.P.a.${DAY}.${fire}`, kind: 'taskEnd', title: 'T a', body: 'Ends in 10 min.',
      task: { taskID: 'a', day: DAY }, fire,
    }]);
  });

  interface LeadCase { lead: number; fire: string | null; body?: string }
  const leadCases: LeadCase[] = [
    { lead: 0, fire: '09:30', body: 'The planned time is over.' },
    { lead: 10, fire: '09:20', body: 'Ends in 10 min.' },
    { lead: 29.6, fire: null },
    { lead: 29, fire: '09:01', body: 'Ends in 29 min.' },
    { lead: 60, fire: null },
    { lead: -5, fire: '09:30', body: 'The planned time is over.' },
  ];
  it.each(leadCases)('a task-end lead of $lead minutes', ({ lead, fire, body }) => {
    const alerts = planWorkAlerts(source([timed('a', 540, 30)]), [], now, utc, rules({ taskEndLeadMinutes: lead }));
    if (fire === null) expect(alerts).toEqual([]);
    else expect(alerts.map((a) => [a.fire, a.body])).toEqual([[at(DAY, fire), body]]);
  });

  it('plans nothing when disabled, and only for tasks with the reminder switch', () => {
    const store = source([timed('a', 540, 30), timed('b', 600, 30, { reminder: false })]);
    expect(planWorkAlerts(store, [meeting('m', at(DAY, '11:00'))], now, utc, rules({ enabled: false }))).toEqual([]);
    expect(planWorkAlerts(store, [], now, utc).map((a) => a.task?.taskID)).toEqual(['a']);
  });

  it('window: fire times in (from, to] only, finding an end just past the window', () => {
    const store = source([timed('a', 540, 30)]);
    const fire = at(DAY, '09:20');
    const window = (from: number, to: number) => planWorkAlerts(store, [], to, utc, rules(), { from, to }).length;
    expect(window(fire - 1000, fire)).toBe(1);
    expect(window(fire, fire + 1000)).toBe(0);
    expect(window(fire - 2000, fire - 1)).toBe(0);
  });

  it('an end that began yesterday is found from the day before', () => {
    const late = timed('late', 23 * 60, 120, { date: '2026-03-09' });
    const alerts = planWorkAlerts(source([late]), [], at(DAY, '00:30'), utc);
    expect(alerts.map((a) => [a.task?.day, a.fire])).toEqual([['2026-03-09', at(DAY, '00:50')]]);
  });

  describe('during a focus', () => {
    const endAt = ReferenceDate.seconds(at(DAY, '10:00'));
    const running: FocusSession = { taskID: 'a', day: DAY, endAt, total: 3600, subIndex: -1, startedAt: endAt - 3600 };

    it('only the focus end is planned, for the focus day', () => {
      const store = source([timed('a', 540, 30), timed('b', 570, 30)], running);
      const alerts = planWorkAlerts(store, [], at(DAY, '09:05'), utc);
      expect(alerts.map((a) => [a.id, a.fire])).toEqual([[`dovrane.work.taskEnd.P.a.${DAY}.${at(DAY, '09:50')}`, at(DAY, '09:50')]]);
    });

    it('a paused focus or a lead of 0 plans no task end', () => {
      const paused = { ...running, pausedRemaining: 1200 };
      expect(planWorkAlerts(source([timed('a', 540, 30), timed('b', 570, 30)], paused), [], at(DAY, '09:05'), utc)).toEqual([]);
      expect(planWorkAlerts(source([timed('a', 540, 30)], running), [], at(DAY, '09:05'), utc, rules({ taskEndLeadMinutes: 0 }))).toEqual([]);
    });

    it('no alert when the lead reaches back before the focus began', () => {
      const short = { ...running, startedAt: endAt - 300, total: 300 };
      expect(planWorkAlerts(source([timed('a', 540, 30)], short), [], at(DAY, '09:54'), utc)).toEqual([]);
      const noStart = { ...running, startedAt: undefined, total: 300 };
      expect(planWorkAlerts(source([timed('a', 540, 30)], noStart), [], at(DAY, '09:54'), utc)).toEqual([]);
    });

    it('a focus whose task is gone is ignored', () => {
      const gone = { ...running, taskID: 'x' };
      expect(planWorkAlerts(source([timed('b', 570, 30)], gone), [], at(DAY, '09:05'), utc).map((a) => a.task?.taskID)).toEqual(['b']);
    });
  });

  it('meetings: distinct leads above 0, copies and all-day events dropped, sorted by fire then id', () => {
    const start = at(DAY, '10:00');
    const meetings = [
      meeting('m1', start),
      meeting('m1-copy', start, { calendarID: 'B', title: 'M m1' }),
      meeting('day', at(DAY, '00:00'), { allDay: true }),
    ];
    const alerts = planWorkAlerts(source([]), meetings, now, utc, rules({ meetingLeads: [10, 2, 10, 0, 2.4] }));
    expect(alerts).toEqual([
      { id: `dovrane.work.meeting.m1.${start}.${start - 600_000}`, kind: 'meeting', title: 'M m1', body: 'Starts in 10 min.', fire: start - 600_000 },
      { id: `dovrane.work.meeting.m1.${start}.${start - 120_000}`, kind: 'meeting', title: 'M m1', body: 'Starts in 2 min.', fire: start - 120_000 },
    ]);
  });

  it('meeting alerts off with no leads; equal fires ordered by id', () => {
    const store = source([timed('a', 540, 30)]);
    const meetings = [meeting('m', at(DAY, '09:30'))];
    expect(planWorkAlerts(store, meetings, now, utc, rules({ meetingLeads: [] })).map((a) => a.kind)).toEqual(['taskEnd']);
    expect(planWorkAlerts(store, meetings, now, utc).map((a) => `${a.kind} ${new Date(a.fire!).toISOString().slice(11, 16)}`))
      .toEqual(['meeting 09:20', 'taskEnd 09:20', 'meeting 09:28']);
  });

  it('uses the store lookup for its texts', () => {
    const { store } = storeWithTasks([timed('a', 540, 30, { date: DAY })], now, { strings: ko });
    expect(planWorkAlerts(store, [meeting('m', at(DAY, '11:00'))], now, utc).map((a) => a.body)).toEqual(['10분 후에 끝나요.', '10분 후에 시작해요.', '2분 후에 시작해요.']);
  });
});

describe('overworkAskTimes', () => {
  const start = at(DAY, '09:00');
  const task: CurrentActivity = { kind: 'task', taskID: 'a', day: DAY, endsAt: at(DAY, '10:00') };
  const focus: CurrentActivity = { kind: 'focus', taskID: 'a', day: DAY, endsAt: at(DAY, '10:00'), paused: false, overdue: false };
  const min = (n: number) => start + n * 60_000;

  interface Case { name: string; activity: CurrentActivity; minutes: number | null; after: number; expected: number[] }
  const cases: Case[] = [
    { name: 'every 30 min before the end, the end itself excluded', activity: task, minutes: 30, after: start, expected: [min(30)] },
    { name: 'every 15 min', activity: focus, minutes: 15, after: start, expected: [min(15), min(30), min(45)] },
    { name: 'only those after `after`', activity: task, minutes: 15, after: min(30), expected: [min(45)] },
    { name: 'a paused focus asks nothing', activity: { ...focus, paused: true } as CurrentActivity, minutes: 15, after: start, expected: [] },
    { name: 'a meeting asks nothing', activity: { kind: 'meeting', title: 'm', endsAt: min(60), meetingID: 'm' }, minutes: 15, after: start, expected: [] },
    { name: 'questions switched off', activity: task, minutes: null, after: start, expected: [] },
    { name: 'an interval of 0', activity: task, minutes: 0, after: start, expected: [] },
    { name: 'an interval that is not finite', activity: task, minutes: Number.POSITIVE_INFINITY, after: start, expected: [] },
  ];
  it.each(cases)('$name', ({ activity, minutes, after, expected }) => {
    expect(overworkAskTimes(activity, start, minutes, after)).toEqual(expected);
  });

  it('stays exact when tracking began long ago', () => {
    const long: CurrentActivity = { kind: 'task', taskID: 'a', day: DAY, endsAt: start + 100 * 86_400_000 };
    const after = start + 50 * 86_400_000 + 1;
    const times = overworkAskTimes(long, start, 60, after);
    expect(times[0]).toBe(start + 50 * 86_400_000 + 3_600_000);
    expect(times).toHaveLength(50 * 24 - 1);
  });

  it('the question title', () => {
    expect(overworkQuestionTitle(en)).toBe('Still working on this?');
    expect(overworkQuestionTitle(ko)).toBe('아직 이 일 하고 있어요?');
  });
});
