import type { Instant } from './types';

const EPOCH = 978307200000;

/** Seconds since 2001-01-01T00:00:00Z, in which focus times and the last-synced time are stored. */
export const ReferenceDate = {
  epoch: EPOCH,
  seconds(instant: Instant): number {
    return (instant - EPOCH) / 1000;
  },
  instant(seconds: number): Instant {
    // Math.round rounds a half toward positive infinity, as the stored form requires.
    return EPOCH + Math.round(seconds * 1000);
  },
  fromSeconds(x: number): number {
    return x;
  },
} as const;

/** Fractional seconds from a to b. */
export function secondsBetween(a: Instant, b: Instant): number {
  return ReferenceDate.seconds(b) - ReferenceDate.seconds(a);
}
