import { bench, describe } from 'vitest';
import { AppCalendar, dayKeyOf } from '../time';
import { occursOn } from './occurrence';
import { makeTask, type Task } from './records';

// A year of views: 100 tasks over 370 days, against only computing the day keys.
const cal = new AppCalendar('Europe/Berlin');
const rules: Task['repeatRule'][] = ['none', 'daily', 'weekdays', 'weekly', 'biweekly', 'monthly', 'yearly', 'custom'];
const tasks = Array.from({ length: 100 }, (_, i) => makeTask({
  id: `T-${i}`,
  date: `2025-0${1 + (i % 9)}-${String(1 + (i % 28)).padStart(2, '0')}`,
  repeatRule: rules[i % rules.length]!,
  interval: 1 + (i % 3),
  customUnit: (['day', 'week', 'month', 'year'] as const)[i % 4]!,
  customMonthDays: [1, 15],
  excludedDays: ['2025-03-01'],
}));
const start = Date.UTC(2025, 0, 1, 11);
const days = Array.from({ length: 370 }, (_, i) => cal.addingDays(i, start));

describe('a year of days', () => {
  bench('day keys only', () => {
    for (const day of days) dayKeyOf(day, cal.zone);
  });
  bench('occursOn', () => {
    for (const day of days) for (const task of tasks) occursOn(task, day, cal);
  });
});
