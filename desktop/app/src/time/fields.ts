import { Temporal } from './temporal';
import type { Instant } from './types';

/** Wall-clock fields of an instant in a zone. */
export interface LocalFields {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  /** 1 = Sunday ... 7 = Saturday. */
  weekday: number;
}

interface OffsetSpan {
  from: number;
  until: number;
  offsetMs: number;
}

// One span of constant offset per zone: labels of one render mostly share it, so the
// time-zone database is asked only when an instant leaves the span.
const spans = new Map<string, OffsetSpan>();

function offsetSpan(instant: Instant, zone: string): OffsetSpan {
  const cached = spans.get(zone);
  if (cached !== undefined && instant >= cached.from && instant < cached.until) return cached;
  const at = Temporal.Instant.fromEpochMilliseconds(Math.floor(instant)).toZonedDateTimeISO(zone);
  const offsetNs = at.offsetNanoseconds;
  const previous = at.getTimeZoneTransition('previous');
  const next = at.getTimeZoneTransition('next');
  let from = Number.NEGATIVE_INFINITY;
  if (previous !== null) {
    // Exactly on a transition, "previous" names the one before it, whose offset differs.
    from = previous.offsetNanoseconds === offsetNs ? previous.epochMilliseconds : Math.floor(instant);
  }
  const span = {
    from,
    until: next === null ? Number.POSITIVE_INFINITY : next.epochMilliseconds,
    offsetMs: offsetNs / 1e6,
  };
  spans.set(zone, span);
  return span;
}

/** The zone's offset from UTC in milliseconds at an instant. */
export function offsetAt(instant: Instant, zone: string): number {
  return offsetSpan(instant, zone).offsetMs;
}

const DAY_MS = 86_400_000;

export function localFields(instant: Instant, zone: string): LocalFields {
  const wall = Math.floor(instant) + offsetSpan(instant, zone).offsetMs;
  const days = Math.floor(wall / DAY_MS);
  const msOfDay = wall - days * DAY_MS;
  // Civil date from days since 1970-01-01 in the proleptic Gregorian calendar (eras of 400 years).
  const z = days + 719_468;
  const era = Math.floor(z / 146_097);
  const dayOfEra = z - era * 146_097;
  const yearOfEra = Math.floor((dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36_524) - Math.floor(dayOfEra / 146_096)) / 365);
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
  const mp = Math.floor((5 * dayOfYear + 2) / 153);
  const month = mp < 10 ? mp + 3 : mp - 9;
  return {
    year: yearOfEra + era * 400 + (month <= 2 ? 1 : 0),
    month,
    day: dayOfYear - Math.floor((153 * mp + 2) / 5) + 1,
    hour: Math.floor(msOfDay / 3_600_000),
    minute: Math.floor((msOfDay % 3_600_000) / 60_000),
    // 1970-01-01 was a Thursday (5).
    weekday: ((((days + 4) % 7) + 7) % 7) + 1,
  };
}
