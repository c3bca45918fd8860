import type { Localize } from '../i18n';
import { activeProfileOf, timedOccurrences, type ActivitySource, type CurrentActivity } from '../model/activity';
import { CalendarEvents, type Meeting } from '../model/calendarEvents';
import { ReferenceDate, type AppCalendar, type DayKey, type Instant } from '../time';

export type WorkAlertKind = 'taskEnd' | 'meeting' | 'taskStart' | 'timerEnd' | 'overwork';

export interface WorkAlert {
  id: string;
  kind: WorkAlertKind;
  title: string;
  body: string;
  task?: { taskID: string; day: DayKey };
  /** The activity key; overwork alerts only. */
  answerKey?: string;
  /** When a planned alert is due. */
  fire?: Instant;
}

export interface WorkAlertRules {
  taskEndLeadMinutes: number;
  meetingLeads: readonly number[];
  enabled: boolean;
}

export const workAlertRuleDefaults: Readonly<WorkAlertRules> = Object.freeze({
  taskEndLeadMinutes: 10,
  meetingLeads: Object.freeze([10, 2]),
  enabled: true,
});

export const overworkIntervals: readonly number[] = Object.freeze([15, 30, 45, 60]);

export interface AlertWindow {
  from: Instant;
  to: Instant;
}

/** What the alert planner reads from the store. */
export interface AlertSource extends ActivitySource {
  readonly strings: Localize;
}

export const WorkAlertTexts = {
  endsIn: '%lld분 후에 끝나요.',
  timeOver: '계획한 작업 시간이 끝났어요.',
  startsIn: '%lld분 후에 시작해요.',
  overworkTitle: '아직 이 일 하고 있어요?',
} as const;

const MINUTE_MS = 60_000;
const DAY_MS = 86_400_000;

/** A whole number of milliseconds in plain decimal, never in exponent form. */
function decimal(ms: number): string {
  const whole = Math.round(ms);
  return Math.abs(whole) >= 1e21 ? BigInt(whole).toString() : String(whole);
}

export function taskEndAlertID(profileID: string, taskID: string, day: DayKey, fire: Instant): string {
  return `dovrane.work.taskEnd.${profileID}.${taskID}.${day}.${decimal(fire)}`;
}

export function meetingAlertID(eventID: string, start: Instant, fire: Instant): string {
  return `dovrane.work.meeting.${eventID}.${decimal(start)}.${decimal(fire)}`;
}

function byFireThenID(a: WorkAlert, b: WorkAlert): number {
  return (a.fire ?? 0) - (b.fire ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** Task-end and meeting alerts whose fire time lies in (from, to]. */
export function planWorkAlerts(
  store: AlertSource,
  meetings: readonly Meeting[],
  now: Instant,
  calendar: AppCalendar,
  rules: WorkAlertRules = workAlertRuleDefaults,
  window: AlertWindow = { from: now, to: now + DAY_MS },
): WorkAlert[] {
  if (rules.enabled === false) return [];
  const { from, to } = window;
  const inWindow = (x: number) => from < x && x <= to;
  const t = store.strings;
  const rounded = Math.round(rules.taskEndLeadMinutes);
  const lead = Number.isFinite(rounded) ? Math.min(60, Math.max(0, rounded)) : 0;
  const body = lead > 0 ? t(WorkAlertTexts.endsIn, lead) : t(WorkAlertTexts.timeOver);
  const out: WorkAlert[] = [];
  const profile = activeProfileOf(store.data);

  const focus = profile?.focus;
  const focusTask = focus ? profile?.tasks.find((task) => task.id === focus.taskID) : undefined;
  if (profile && focus && focusTask) {
    // While a focus runs, only its own end is announced.
    if (focus.pausedRemaining === undefined && lead > 0) {
      const end = ReferenceDate.instant(focus.endAt);
      const started = ReferenceDate.instant(focus.startedAt ?? focus.endAt - focus.total);
      const fire = end - lead * MINUTE_MS;
      if (fire > started && inWindow(fire)) {
        out.push({
          id: taskEndAlertID(profile.id, focusTask.id, focus.day, fire),
          kind: 'taskEnd', title: focusTask.title, body, task: { taskID: focusTask.id, day: focus.day }, fire,
        });
      }
    }
  } else if (profile) {
    for (const o of timedOccurrences(profile, from, to + lead * MINUTE_MS + 1, calendar)) {
      if (o.task.reminder !== true) continue;
      const fire = o.end - lead * MINUTE_MS;
      if (fire <= o.start || !inWindow(fire)) continue;
      out.push({
        id: taskEndAlertID(profile.id, o.task.id, o.day, fire),
        kind: 'taskEnd', title: o.task.title, body, task: { taskID: o.task.id, day: o.day }, fire,
      });
    }
  }

  const leads = [...new Set(rules.meetingLeads.map((value) => Math.round(value)))].filter((value) => value > 0);
  if (leads.length > 0) {
    for (const meeting of CalendarEvents.normalize(meetings)) {
      for (const minutes of leads) {
        const fire = meeting.start - minutes * MINUTE_MS;
        if (!inWindow(fire)) continue;
        out.push({
          id: meetingAlertID(meeting.id, meeting.start, fire),
          kind: 'meeting', title: meeting.title, body: t(WorkAlertTexts.startsIn, minutes), fire,
        });
      }
    }
  }
  return out.sort(byFireThenID);
}

/** The moments of the overwork question after `after`: every interval since tracking began, before the end. */
export function overworkAskTimes(activity: CurrentActivity, since: Instant, minutes: number | null, after: Instant): Instant[] {
  if (minutes === null || !Number.isFinite(minutes) || !(minutes > 0)) return [];
  if (activity.kind !== 'focus' && activity.kind !== 'task') return [];
  if (activity.kind === 'focus' && activity.paused) return [];
  if (!Number.isFinite(since)) return [];
  const step = minutes * MINUTE_MS;
  const end = activity.endsAt;
  // Start near `after` instead of walking from `since`: tracking may have begun long ago.
  let k = Math.max(1, Math.floor((after - since) / step));
  if (!Number.isFinite(k)) k = 1;
  const out: Instant[] = [];
  for (let time = since + k * step; time < end; k += 1, time = since + k * step) {
    if (time > after) out.push(time);
  }
  return out;
}

export function overworkQuestionTitle(t: Localize): string {
  return t(WorkAlertTexts.overworkTitle);
}
