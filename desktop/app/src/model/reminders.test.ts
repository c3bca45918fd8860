import { describe, expect, it } from 'vitest';
import { localizeIn, tables } from '../i18n/lookup';
import type { Localize } from '../i18n';
import { makeProfile, type FocusSession, type Preferences, type Task } from './records';
import { task } from '../store/testKit';
import { AppCalendar, ReferenceDate } from '../time';
import { ReminderPlanner, planReminders, reminderSummary, slotReminderOption, type PlannedReminder } from './reminders';

const utc = new AppCalendar('UTC');
const at = (day: string, time: string) => Date.parse(`${day}T${time}:00Z`);
const DAY = '2026-03-10';
const ko: Localize = (key, ...args) => localizeIn(tables, 'ko', key, args);
const en: Localize = (key, ...args) => localizeIn(tables, 'en', key, args);
const on: Preferences = { notifications: true };

const timed = (id: string, minute: number, minutes: number, fields: Partial<Task> = {}): Task =>
  task({ id, title: `T ${id}`, slot: 'time', date: DAY, startMinute: minute, minutes, reminder: true, ...fields });

function planned(tasks: Task[], prefs: Preferences, after: number, extra: { focus?: FocusSession; limit?: number; days?: number } = {}): PlannedReminder[] {
  const profile = makeProfile({ id: 'P', tasks, ...(extra.focus ? { focus: extra.focus } : {}) });
  return ReminderPlanner.plan(profile, prefs, after, utc, en, extra.limit, extra.days ?? 2);
}

const brief = (list: PlannedReminder[]) => list.map((r) => [r.kind, new Date(r.fire).toISOString().slice(11, 16)]);

describe('ReminderPlanner.plan', () => {
  it('plans advance, start, middle and end of a timed task in fire order', () => {
    const prefs = { ...on, notificationLeadMinutes: 10, notificationTaskMiddle: true, notificationTaskEnd: true };
    const list = planned([timed('a', 540, 30)], prefs, at(DAY, '00:00'));
    expect(brief(list)).toEqual([['advance', '08:50'], ['start', '09:00'], ['middle', '09:15'], ['end', '09:30']]);
    expect(list[0]).toEqual({
      id: `dovrane.plan.P.a.${DAY}.advance`, kind: 'advance', fire: at(DAY, '08:50'), title: 'T a',
      body: 'Starts in 10 min.', sound: true, profileID: 'P', taskID: 'a', day: DAY,
    });
    expect(list.map((r) => r.body).slice(1)).toEqual([
      "It's time to start your task.", 'Half of the planned time has passed.', 'The planned time is over.',
    ]);
  });

  interface PrefCase { name: string; prefs: Preferences; kinds: string[] }
  const prefCases: PrefCase[] = [
    { name: 'notifications off: nothing', prefs: { notifications: 'yes' }, kinds: [] },
    { name: 'defaults: only the start', prefs: on, kinds: ['start'] },
    { name: 'a lead of 0 without the advance flag: no advance', prefs: { ...on, notificationLeadMinutes: 0 }, kinds: ['start'] },
    { name: 'the advance flag with no lead uses 10 minutes', prefs: { ...on, notificationAdvanceEnabled: true }, kinds: ['advance 08:50', 'start'] },
    { name: 'the advance flag off wins over a lead', prefs: { ...on, notificationAdvanceEnabled: false, notificationLeadMinutes: 5 }, kinds: ['start'] },
    { name: 'a lead of 90 is used as 60', prefs: { ...on, notificationLeadMinutes: 90 }, kinds: ['advance 08:00', 'start'] },
    { name: 'a lead given as text counts as absent', prefs: { ...on, notificationLeadMinutes: '5' }, kinds: ['start'] },
    { name: 'the start moment off', prefs: { ...on, notificationTaskStart: false, notificationTaskEnd: true }, kinds: ['end'] },
  ];
  it.each(prefCases)('$name', ({ prefs, kinds }) => {
    const list = planned([timed('a', 540, 30)], prefs, at(DAY, '00:00'));
    expect(list.map((r) => (r.kind === 'advance' ? `advance ${new Date(r.fire).toISOString().slice(11, 16)}` : r.kind))).toEqual(kinds);
  });

  interface SlotCase { name: string; slot: Task['slot']; options?: unknown; fire: string | null }
  const slotCases: SlotCase[] = [
    { name: 'morning by default at 08:00', slot: 'morning', fire: '08:00' },
    { name: 'anytime at 07:00', slot: 'anytime', fire: '07:00' },
    { name: 'all day counts as anytime', slot: 'allday', options: { anytime: { minute: 400 } }, fire: '06:40' },
    { name: 'afternoon at 11:50', slot: 'afternoon', fire: '11:50' },
    { name: 'evening at 17:50', slot: 'evening', fire: '17:50' },
    { name: 'a disabled slot has none', slot: 'morning', options: { morning: { enabled: false } }, fire: null },
    { name: 'a slot minute beyond the day is clamped', slot: 'evening', options: { evening: { minute: 5000 } }, fire: '23:59' },
    { name: 'an entry that is not an object is ignored', slot: 'morning', options: { morning: 5 }, fire: '08:00' },
  ];
  it.each(slotCases)('untimed slots: $name', ({ slot, options, fire }) => {
    const prefs = options === undefined ? on : { ...on, notificationSlotOptions: options };
    const list = planned([task({ id: 's', slot, date: DAY, reminder: true })], prefs, at(DAY, '00:00'));
    expect(list.filter((r) => r.day === DAY).map((r) => new Date(r.fire).toISOString().slice(11, 16))).toEqual(fire === null ? [] : [fire]);
  });

  it('skips tasks without the reminder switch, done on the day, or not on the day', () => {
    const tasks = [
      timed('off', 540, 30, { reminder: false }),
      timed('done', 540, 30, { doneDays: [DAY] }),
      timed('other', 540, 30, { date: '2026-03-20' }),
      timed('todo', 540, 30, { listID: 'L' }),
    ];
    expect(planned(tasks, on, at(DAY, '00:00'))).toEqual([]);
  });

  it('gives no reminders to the occurrence a focus runs on', () => {
    const focus: FocusSession = { taskID: 'a', day: DAY, endAt: ReferenceDate.seconds(at(DAY, '10:00')), total: 1800, subIndex: -1 };
    const list = planned([timed('a', 600, 30, { repeatRule: 'daily' })], on, at(DAY, '00:00'), { focus });
    expect(list.map((r) => r.day)).toEqual(['2026-03-11']);
  });

  it('covers the day before, the day of `after` and the days after; only fires after `after`', () => {
    const daily = timed('a', 60, 30, { date: '2026-03-01', repeatRule: 'daily', minutes: 1440 });
    const prefs = { ...on, notificationTaskEnd: true };
    // Yesterday's 01:00 start ends at today's 01:00, which is still ahead.
    const list = planned([daily], prefs, at(DAY, '00:30'));
    expect(list.map((r) => `${r.day} ${r.kind}`)).toEqual([
      '2026-03-09 end', '2026-03-10 start', '2026-03-10 end', '2026-03-11 start', '2026-03-11 end',
    ]);
    expect(planned([daily], on, at(DAY, '01:00')).map((r) => r.day)).toEqual(['2026-03-11']);
    expect(planned([daily], on, at(DAY, '01:00'), { days: 5 }).map((r) => r.day)).toEqual(['2026-03-11', '2026-03-12', '2026-03-13', '2026-03-14']);
  });

  it('untimed tasks end after their minutes, at least one', () => {
    const prefs = { ...on, notificationTaskEnd: true, notificationTaskMiddle: true };
    const list = planned([task({ id: 'm', slot: 'morning', date: DAY, minutes: 0, reminder: true })], prefs, at(DAY, '00:00'));
    expect(brief(list)).toEqual([['start', '08:00'], ['middle', '08:00'], ['end', '08:01']]);
  });

  it('returns the 60 earliest, ties ordered by id', () => {
    const tasks = Array.from({ length: 70 }, (_, i) => timed(`t${String(i).padStart(2, '0')}`, 600 + (i % 35), 30));
    const list = planned(tasks, on, at(DAY, '00:00'));
    expect(list).toHaveLength(60);
    expect(list[0]!.taskID).toBe('t00');
    expect(list[1]!.taskID).toBe('t35');
    expect(list.at(-1)!.fire).toBe(at(DAY, '10:29'));
    expect(planned(tasks, on, at(DAY, '00:00'), { limit: 5 })).toHaveLength(5);
    expect(planned(tasks, on, at(DAY, '00:00'), { limit: 500 })).toHaveLength(60);
    expect(planned(tasks, on, at(DAY, '00:00'), { limit: 0 })).toEqual([]);
  });

  it('is empty without a profile and plans with sound per the preference', () => {
    expect(planReminders(null, on, 0, utc, en)).toEqual([]);
    expect(planned([timed('a', 540, 30)], { ...on, sound: false }, at(DAY, '00:00'))[0]!.sound).toBe(false);
  });

});

describe('new task reminder switch', () => {
  it.each([
    ['time', on, true], ['morning', on, false], ['time', {}, false], ['time', { notifications: 1 }, false],
  ] as const)('%s with %j -> %s', (slot, prefs, expected) => {
    expect(ReminderPlanner.newTaskReminder(slot, prefs)).toBe(expected);
  });

  it.each([
    [true, 'time', 'morning', false],
    [false, 'morning', 'time', true],
    [true, 'morning', 'time', true],
    [false, 'time', 'evening', false],
  ] as const)('switch %s from %s to %s -> %s', (current, from, to, expected) => {
    expect(ReminderPlanner.newTaskReminderAfterSlotChange(current, from, to, on)).toBe(expected);
  });
});

describe('reminderSummary', () => {
  const t9 = timed('a', 540, 30);
  it.each([
    ['the start only', on, en, 'en_GB', 'Notifies you relative to 09:00 · Start'],
    ['every moment, 12-hour clock', { ...on, timeFormat: '12', notificationLeadMinutes: 5, notificationTaskMiddle: true, notificationTaskEnd: true }, en, 'en_US',
      'Notifies you relative to 9:00\u202FAM · 5 min before, Start, Halfway, End'],
    ['Korean', { ...on, timeFormat: '24', notificationAdvanceEnabled: true }, ko, 'ko_KR', '09:00 기준으로 알려 드려요 · 10분 전, 시작'],
    ['no moment at all', { notificationTaskStart: false }, en, 'en_US', 'All task notification times are off in Settings.'],
  ] as const)('%s', (_name, prefs, t, locale, expected) => {
    expect(reminderSummary(t9, prefs, t, locale)).toBe(expected);
  });

  it('says so when the slot reminders are off', () => {
    const morning = task({ slot: 'morning', date: DAY });
    const prefs = { notificationSlotOptions: { morning: { enabled: false } } };
    expect(ReminderPlanner.reminderSummary(morning, prefs, en, 'en_US')).toBe('Notifications for this time of day are off in Settings.');
    expect(ReminderPlanner.reminderSummary(morning, on, en, 'en_US')).toBe('Notifies you relative to 8:00\u202FAM · Start');
  });
});

describe('slotReminderOption', () => {
  it.each([
    [undefined, { enabled: true, minute: 480 }],
    [[], { enabled: true, minute: 480 }],
    [{ morning: { enabled: 0, minute: -3 } }, { enabled: true, minute: 0 }],
    [{ morning: { minute: '500' } }, { enabled: true, minute: 480 }],
    [{ morning: { enabled: false, minute: 600 } }, { enabled: false, minute: 600 }],
  ])('%j -> %j', (options, expected) => {
    expect(slotReminderOption('morning', options === undefined ? {} : { notificationSlotOptions: options })).toEqual(expected);
  });
});
