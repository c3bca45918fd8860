import { bench, describe } from 'vitest';
import { DateFormatter } from './format';
import { dayKeyOf } from './calendar';

// The planner formats thousands of labels per render: compare with the platform formatter
// on the same instants (a week of minutes around a transition).
const base = Date.parse('2024-10-24T00:00:00Z');
const instants = Array.from({ length: 10_080 }, (_, i) => base + i * 60_000);
const intlTime = new Intl.DateTimeFormat('en-US', { timeZone: 'Europe/Berlin', hour: 'numeric', minute: '2-digit' });
const intlDay = new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/Berlin', weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
const intlKey = new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Berlin', year: 'numeric', month: '2-digit', day: '2-digit' });

describe('clock time', () => {
  bench('Intl.DateTimeFormat', () => {
    for (const t of instants) intlTime.format(t);
  });
  bench('DateFormatter.time', () => {
    for (const t of instants) DateFormatter.time(t, '12', 'en_US', 'Europe/Berlin');
  });
});

describe('long date', () => {
  bench('Intl.DateTimeFormat', () => {
    for (const t of instants) intlDay.format(t);
  });
  bench('DateFormatter.day', () => {
    for (const t of instants) DateFormatter.day(t, 'yMMMMdEEEE', 'en_GB', 'Europe/Berlin');
  });
});

describe('day key', () => {
  bench('Intl.DateTimeFormat', () => {
    for (const t of instants) intlKey.format(t);
  });
  bench('dayKeyOf', () => {
    for (const t of instants) dayKeyOf(t, 'Europe/Berlin');
  });
});
