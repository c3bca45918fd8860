import { describe, expect, it } from 'vitest';
import { AppCalendar, ReferenceDate } from '../time';
import { task } from '../store/testKit';
import { currentActivity, dayMs, reminderSlot, timedOccurrences, type CurrentActivity } from './activity';
import type { Meeting } from './calendarEvents';
import { makeAppData, makeProfile, type FocusSession, type Task } from './records';

const utc = new AppCalendar('UTC');
const at = (day: string, time: string) => Date.parse(`${day}T${time}:00Z`);
const TODAY = '2026-03-10';
const YESTERDAY = '2026-03-09';

const timed = (id: string, start: string, minutes: number, fields: Partial<Task> = {}): Task => {
  const [h, m] = start.split(':').map(Number) as [number, number];
  return task({ id, title: id, emoji: `e-${id}`, slot: 'time', date: TODAY, startMinute: h * 60 + m, minutes, ...fields });
};

function source(tasks: Task[], focus?: FocusSession) {
  const profile = makeProfile({ id: 'P', tasks, ...(focus ? { focus } : {}) });
  return { data: makeAppData({ profiles: [profile], activeID: 'P' }) };
}

function meeting(id: string, start: number, end: number, fields: Partial<Meeting> = {}): Meeting {
  return { id, title: id, start, end, calendarID: 'A', allDay: false, ...fields };
}

describe('currentActivity', () => {
  interface Case {
    name: string;
    tasks: Task[];
    events?: Meeting[];
    focus?: FocusSession;
    now: number;
    expected: CurrentActivity;
  }
  const now935 = at(TODAY, '09:35');
  const focusEnd = ReferenceDate.seconds(at(TODAY, '10:00'));
  const cases: Case[] = [
    {
      name: 'the latest start wins among overlapping tasks',
      tasks: [timed('long', '09:00', 60), timed('inner', '09:30', 15)],
      now: now935,
      expected: { kind: 'task', taskID: 'inner', day: TODAY, endsAt: at(TODAY, '09:45') },
    },
    {
      name: 'equal starts: the earliest end wins',
      tasks: [timed('hour', '09:30', 60), timed('short', '09:30', 20)],
      now: now935,
      expected: { kind: 'task', taskID: 'short', day: TODAY, endsAt: at(TODAY, '09:50') },
    },
    {
      name: 'fully equal: the first in stored order',
      tasks: [timed('a', '09:30', 20), timed('b', '09:30', 20)],
      now: now935,
      expected: { kind: 'task', taskID: 'a', day: TODAY, endsAt: at(TODAY, '09:50') },
    },
    {
      name: 'a task that began yesterday and runs past midnight',
      tasks: [timed('late', '23:00', 120, { date: YESTERDAY })],
      now: at(TODAY, '00:30'),
      expected: { kind: 'task', taskID: 'late', day: YESTERDAY, endsAt: at(TODAY, '01:00') },
    },
    {
      name: 'the end instant itself is no longer in progress',
      tasks: [timed('a', '09:00', 35)],
      now: now935,
      expected: { kind: 'none' },
    },
    {
      name: 'a task in progress wins over a meeting in progress',
      tasks: [timed('a', '09:00', 60)],
      events: [meeting('m', at(TODAY, '09:30'), at(TODAY, '09:40'))],
      now: now935,
      expected: { kind: 'task', taskID: 'a', day: TODAY, endsAt: at(TODAY, '10:00') },
    },
    {
      name: 'a done task is neither current nor next',
      tasks: [timed('a', '09:00', 60, { doneDays: [TODAY] }), timed('b', '11:00', 60, { doneDays: [TODAY] })],
      now: now935,
      expected: { kind: 'none' },
    },
    {
      name: 'to-dos and untimed tasks never count',
      tasks: [timed('todo', '09:00', 60, { listID: 'L' }), timed('slot', '09:00', 60, { slot: 'morning' })],
      now: now935,
      expected: { kind: 'none' },
    },
    {
      name: 'meetings: latest start, then earliest end; all-day ones never count',
      tasks: [],
      events: [
        meeting('early', at(TODAY, '09:00'), at(TODAY, '11:00')),
        meeting('long', at(TODAY, '09:30'), at(TODAY, '10:30')),
        meeting('short', at(TODAY, '09:30'), at(TODAY, '10:00')),
        meeting('allday', at(TODAY, '00:00'), at('2026-03-11', '00:00'), { allDay: true }),
      ],
      now: now935,
      expected: { kind: 'meeting', title: 'short', endsAt: at(TODAY, '10:00'), meetingID: 'short' },
    },
    {
      name: 'next: a task and a meeting at the same time give the task, with its emoji',
      tasks: [timed('task', '10:00', 30)],
      events: [meeting('meet', at(TODAY, '10:00'), at(TODAY, '11:00'))],
      now: at(TODAY, '08:00'),
      expected: { kind: 'next', title: 'task', emoji: 'e-task', startsAt: at(TODAY, '10:00') },
    },
    {
      name: 'next: an earlier meeting wins, without emoji',
      tasks: [timed('task', '10:00', 30)],
      events: [meeting('meet', at(TODAY, '09:00'), at(TODAY, '09:30'))],
      now: at(TODAY, '08:00'),
      expected: { kind: 'next', title: 'meet', startsAt: at(TODAY, '09:00') },
    },
    {
      name: 'next: a meeting exactly 24 hours ahead is too far',
      tasks: [],
      events: [meeting('far', at(TODAY, '08:00') + dayMs, at(TODAY, '09:00') + dayMs)],
      now: at(TODAY, '08:00'),
      expected: { kind: 'none' },
    },
    {
      name: 'next: a meeting 24 hours less 1 ms ahead counts',
      tasks: [],
      events: [meeting('near', at(TODAY, '08:00') + dayMs - 1, at(TODAY, '09:00') + dayMs)],
      now: at(TODAY, '08:00'),
      expected: { kind: 'next', title: 'near', startsAt: at(TODAY, '08:00') + dayMs - 1 },
    },
    {
      name: 'next: a task exactly 24 hours ahead is outside the window',
      tasks: [timed('daily', '08:00', 30, { repeatRule: 'daily', doneDays: [TODAY] })],
      now: at(TODAY, '08:00'),
      expected: { kind: 'none' },
    },
    {
      name: 'next: a task 24 hours less 1 ms ahead is next',
      tasks: [timed('daily', '08:00', 30, { repeatRule: 'daily', doneDays: [TODAY] })],
      now: at(TODAY, '08:00') + 1,
      expected: { kind: 'next', title: 'daily', emoji: 'e-daily', startsAt: at('2026-03-11', '08:00') },
    },
    {
      name: 'a paused focus ends its rest from now, rounded to the millisecond',
      tasks: [timed('a', '09:00', 60), timed('b', '09:30', 30)],
      focus: { taskID: 'a', day: TODAY, endAt: focusEnd, total: 3600, subIndex: -1, pausedRemaining: 90.4004 },
      now: now935,
      expected: { kind: 'focus', taskID: 'a', day: TODAY, endsAt: now935 + 90_400, paused: true, overdue: false },
    },
    {
      name: 'a running focus past its end is overdue and ends now',
      tasks: [timed('a', '09:00', 60)],
      focus: { taskID: 'a', day: TODAY, endAt: ReferenceDate.seconds(now935) - 10, total: 3600, subIndex: -1 },
      now: now935,
      expected: { kind: 'focus', taskID: 'a', day: TODAY, endsAt: now935, paused: false, overdue: true },
    },
    {
      name: 'a focus wins over a meeting in progress',
      tasks: [timed('a', '12:00', 60)],
      events: [meeting('m', at(TODAY, '09:00'), at(TODAY, '10:00'))],
      focus: { taskID: 'a', day: TODAY, endAt: focusEnd, total: 3600, subIndex: -1 },
      now: now935,
      expected: { kind: 'focus', taskID: 'a', day: TODAY, endsAt: at(TODAY, '10:00'), paused: false, overdue: false },
    },
    {
      name: 'a focus whose task is gone is ignored',
      tasks: [timed('b', '09:30', 30)],
      focus: { taskID: 'gone', day: TODAY, endAt: focusEnd, total: 3600, subIndex: -1 },
      now: now935,
      expected: { kind: 'task', taskID: 'b', day: TODAY, endsAt: at(TODAY, '10:00') },
    },
  ];
  it.each(cases)('$name', ({ tasks, events = [], focus, now, expected }) => {
    expect(currentActivity(source(tasks, focus), events, now, utc)).toEqual(expected);
  });

  it('is none without an active profile and changes nothing', () => {
    const data = makeAppData({ profiles: [makeProfile({ id: 'P', tasks: [timed('a', '09:00', 60)] })], activeID: 'Q' });
    const frozen = JSON.stringify(data);
    expect(currentActivity({ data }, [], at(TODAY, '09:30'), utc)).toEqual({ kind: 'none' });
    expect(JSON.stringify(data)).toBe(frozen);
  });
});

describe('timedOccurrences', () => {
  it('gathers from the day before through the day of the window end, ordered by start', () => {
    const tasks = [
      timed('daily', '23:30', 60, { date: '2026-03-01', repeatRule: 'daily' }),
      timed('morning', '07:00', 30, { date: '2026-03-01', repeatRule: 'daily' }),
    ];
    const profile = makeProfile({ id: 'P', tasks });
    const from = at(TODAY, '00:00');
    const found = timedOccurrences(profile, from, from + dayMs, utc);
    expect(found.map((o) => [o.task.id, o.day])).toEqual([
      ['daily', YESTERDAY], ['morning', TODAY], ['daily', TODAY],
    ]);
    expect(found[0]).toMatchObject({ start: at(YESTERDAY, '23:30'), end: at(TODAY, '00:30') });
  });

  it('uses the recorded focus end of the day when it still fits the task', () => {
    const t = timed('a', '09:00', 30);
    const fitted = { ...t, focusScheduleEnd: { taskID: 'a', day: TODAY, taskDate: TODAY, startMinute: 540, minutes: 30, endAt: ReferenceDate.seconds(at(TODAY, '09:50')) } };
    const [o] = timedOccurrences(makeProfile({ tasks: [fitted] }), at(TODAY, '00:00'), at(TODAY, '23:00'), utc);
    expect(o?.end).toBe(at(TODAY, '09:50'));
  });

  it('follows wall-clock time in a zone with a daylight-saving change', () => {
    const berlin = new AppCalendar('Europe/Berlin');
    const t = timed('a', '09:00', 60, { date: '2026-03-28', repeatRule: 'daily' });
    const from = Date.parse('2026-03-29T00:00:00+01:00');
    const found = timedOccurrences(makeProfile({ tasks: [t] }), from, from + dayMs, berlin);
    expect(found.map((o) => o.start)).toEqual([Date.parse('2026-03-29T09:00:00+02:00')]);
  });
});

describe('reminderSlot', () => {
  it.each([
    ['time', null], ['allday', 'anytime'], ['anytime', 'anytime'],
    ['morning', 'morning'], ['afternoon', 'afternoon'], ['evening', 'evening'],
  ] as const)('%s -> %s', (slot, expected) => {
    expect(reminderSlot(slot)).toBe(expected);
  });
});
