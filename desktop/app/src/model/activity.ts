import { ReferenceDate, type AppCalendar, type DayKey, type Instant } from '../time';
import { CalendarEvents, type Meeting } from './calendarEvents';
import { isDoneOn, occurrenceEnd, occursOn } from './occurrence';
import type { AppData, Profile, Slot, Task } from './records';

/** One day in milliseconds: the look-ahead of the "next" item. */
export const dayMs = 86_400_000;

export interface TimedOccurrence {
  task: Task;
  day: DayKey;
  start: Instant;
  end: Instant;
}

export type CurrentActivity =
  | { kind: 'focus'; taskID: string; day: DayKey; endsAt: Instant; paused: boolean; overdue: boolean }
  | { kind: 'task'; taskID: string; day: DayKey; endsAt: Instant }
  | { kind: 'meeting'; title: string; endsAt: Instant; meetingID: string }
  | { kind: 'next'; title: string; emoji?: string; startsAt: Instant }
  | { kind: 'none' };

/** What the activity reads from the store. */
export interface ActivitySource {
  readonly data: AppData;
}

/** The profile the document marks active, or null. */
export function activeProfileOf(data: AppData): Profile | null {
  return data.profiles.find((profile) => profile.id === data.activeID) ?? null;
}

/** The timed occurrences overlapping the window from `from` to `to`, ordered by start. */
export function timedOccurrences(profile: Profile, from: Instant, to: Instant, calendar: AppCalendar): TimedOccurrence[] {
  const out: TimedOccurrence[] = [];
  const timed = profile.tasks.filter((task) => task.listID === undefined && task.slot === 'time');
  if (timed.length === 0 || !(from <= to)) return out;
  const lastDay = calendar.startOfDay(to);
  // The day before counts: an occurrence that began yesterday may run past midnight.
  let day = calendar.startOfDay(calendar.addingDays(-1, calendar.startOfDay(from)));
  while (day <= lastDay) {
    const key = calendar.dayKey(day);
    for (const task of timed) {
      if (!occursOn(task, day, calendar) || isDoneOn(task, day, calendar)) continue;
      const start = calendar.dateBySetting(Math.trunc(task.startMinute / 60), task.startMinute % 60, 0, day);
      const end = occurrenceEnd(task, day, calendar);
      if (start === null || end === null) continue;
      if (end > from && start < to) out.push({ task, day: key, start, end });
    }
    const next = calendar.startOfDay(calendar.addingDays(1, day));
    // A zone whose day does not move forward would loop for ever.
    if (next <= day) break;
    day = next;
  }
  // Array sort is stable: equal starts keep the gathering order.
  return out.sort((a, b) => a.start - b.start);
}

interface Span {
  start: Instant;
  end: Instant;
}

/** The item in progress: latest start, then earliest end, then first. */
function inProgress<T extends Span>(items: readonly T[], now: Instant): T | null {
  let best: T | null = null;
  for (const item of items) {
    if (!(item.start <= now && now < item.end)) continue;
    if (best === null || item.start > best.start || (item.start === best.start && item.end < best.end)) best = item;
  }
  return best;
}

/** What the user is doing at `now` in the store's active profile, with the device calendar's events. */
export function currentActivity(
  store: ActivitySource,
  events: readonly Meeting[],
  now: Instant,
  calendar: AppCalendar,
): CurrentActivity {
  const profile = activeProfileOf(store.data);
  const focus = profile?.focus;
  if (profile && focus && profile.tasks.some((task) => task.id === focus.taskID)) {
    const paused = focus.pausedRemaining !== undefined;
    const end = paused ? now + Math.round(focus.pausedRemaining! * 1000) : ReferenceDate.instant(focus.endAt);
    return { kind: 'focus', taskID: focus.taskID, day: focus.day, endsAt: Math.max(end, now), paused, overdue: end < now };
  }

  const occurrences = profile ? timedOccurrences(profile, now, now + dayMs, calendar) : [];
  const current = inProgress(occurrences, now);
  if (current) return { kind: 'task', taskID: current.task.id, day: current.day, endsAt: current.end };

  const meetings = CalendarEvents.normalize(events);
  const meeting = inProgress(meetings, now);
  if (meeting) return { kind: 'meeting', title: meeting.title, endsAt: meeting.end, meetingID: meeting.id };

  const task = occurrences.find((o) => o.start > now);
  const event = meetings.find((m) => m.start > now && m.start - now < dayMs);
  if (task && (!event || task.start <= event.start)) {
    return { kind: 'next', title: task.task.title, emoji: task.task.emoji, startsAt: task.start };
  }
  if (event) return { kind: 'next', title: event.title, startsAt: event.start };
  return { kind: 'none' };
}

/** The key of a slot's reminder time; a timed task uses its own start minute. */
export function reminderSlot(slot: Slot | string): string | null {
  if (slot === 'time') return null;
  if (slot === 'allday' || slot === 'anytime') return 'anytime';
  return slot;
}
