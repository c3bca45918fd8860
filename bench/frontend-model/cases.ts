import { AppCalendar, dayKeyOf } from '../../desktop/app/src/time';
import { occursOn } from '../../desktop/app/src/model/occurrence';
import { makeTask, type Task } from '../../desktop/app/src/model/records';

// A year of views: 100 tasks over 370 days, against only walking the day keys of those days.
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

let sink = 0;
const walkKeys = () => { for (const day of days) sink += dayKeyOf(day, cal.zone).length; };
const walkOccurrences = () => { for (const day of days) for (const task of tasks) if (occursOn(task, day, cal)) sink += 1; };

// The mean of one pass over many passes, after a warm-up.
function time(body: () => void): number {
  for (let i = 0; i < 50; i++) body();
  const passes = 200;
  const t = performance.now();
  for (let i = 0; i < passes; i++) body();
  return (performance.now() - t) / passes;
}

export function run(rounds: number): { keys: number[]; occurrences: number[]; sink: number } {
  const keys: number[] = [];
  const occurrences: number[] = [];
  for (let r = 0; r < rounds; r++) {
    keys.push(time(walkKeys));
    occurrences.push(time(walkOccurrences));
  }
  return { keys, occurrences, sink };
}
