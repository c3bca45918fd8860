import { bench, describe } from 'vitest';
import { decodeAppData, encodeAppData } from './codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask } from './records';

// A plan of 10,000 tasks; the codec should stay within a small factor of plain JSON.
const tasks = Array.from({ length: 10_000 }, (_, i) => makeTask({
  id: `T-${i}`,
  title: `Task ${i}`,
  date: `2025-0${1 + (i % 9)}-1${i % 10}`,
  repeatRule: i % 3 === 0 ? 'weekly' : 'none',
  doneDays: i % 2 === 0 ? ['2025-01-10', '2025-01-17'] : [],
  subtasks: i % 5 === 0 ? [makeSubtask({ id: `S-${i}`, title: 'step' })] : [],
  ...(i % 7 === 0 ? { endDate: '2025-12-31', listID: 'L' } : {}),
}));
const data = makeAppData({ profiles: [makeProfile({ id: 'P', name: 'Me', tasks, lists: [makeList({ id: 'L', name: 'Inbox' })] })], activeID: 'P' });
const text = encodeAppData(data);
const parsed: unknown = JSON.parse(text);

describe('decode 10,000 tasks', () => {
  bench('JSON.parse', () => {
    JSON.parse(text);
  });
  bench('decodeAppData', () => {
    decodeAppData(text);
  });
});

describe('encode 10,000 tasks', () => {
  bench('JSON.stringify', () => {
    JSON.stringify(parsed);
  });
  bench('encodeAppData', () => {
    encodeAppData(data);
  });
});
