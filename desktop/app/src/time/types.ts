/** Milliseconds since 1970-01-01T00:00:00Z. */
export type Instant = number;

/** A calendar day as "YYYY-MM-DD" in the planner's zone. */
export type DayKey = string;

/** 1 = Sunday ... 7 = Saturday. */
export type Weekday = 1 | 2 | 3 | 4 | 5 | 6 | 7;
