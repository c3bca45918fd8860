import { describe, expect, it } from 'vitest';
import { localFields, offsetAt } from './fields';
import { Temporal } from './temporal';

function expected(instant: number, zone: string) {
  const z = Temporal.Instant.fromEpochMilliseconds(instant).toZonedDateTimeISO(zone);
  return { year: z.year, month: z.month, day: z.day, hour: z.hour, minute: z.minute, weekday: (z.dayOfWeek % 7) + 1 };
}

describe('localFields', () => {
  it.each(['UTC', 'Asia/Seoul', 'Europe/Berlin', 'America/Sao_Paulo', 'America/Santiago', 'Asia/Kolkata', 'Pacific/Chatham', 'Australia/Lord_Howe'])(
    'agrees with Temporal in %s',
    (zone) => {
      // A pseudo-random walk over four centuries, both directions, so cached spans are left and re-entered.
      let seed = 7;
      for (let i = 0; i < 400; i++) {
        seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
        const instant = Date.parse('1850-01-01T00:00:00Z') + Math.floor((seed / 2_147_483_648) * 400 * 365.25 * 86_400_000);
        expect(localFields(instant, zone)).toEqual(expected(instant, zone));
      }
    },
  );

  it.each([
    ['2024-02-29T23:59:59.999Z', 'UTC'], ['2000-03-01T00:00:00Z', 'UTC'], ['1900-02-28T12:00:00Z', 'UTC'],
    ['1969-12-31T23:59:59.999Z', 'UTC'], ['0001-01-01T00:00:00Z', 'UTC'], ['-000001-12-31T00:00:00Z', 'UTC'],
    ['2024-03-31T01:00:00Z', 'Europe/Berlin'], ['2024-03-31T00:59:59.999Z', 'Europe/Berlin'],
  ])('handles %s in %s', (iso, zone) => {
    const instant = Date.parse(iso);
    expect(localFields(instant, zone)).toEqual(expected(instant, zone));
  });

  it('reads the offset and ignores fractions of a millisecond', () => {
    expect(offsetAt(Date.parse('2024-07-01T00:00:00Z'), 'Europe/Berlin')).toBe(7_200_000);
    expect(localFields(1.7, 'UTC')).toEqual(localFields(1, 'UTC'));
  });
});
