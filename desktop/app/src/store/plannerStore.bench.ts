import { bench, describe } from 'vitest';
import { encodeAppData } from '../model/codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask } from '../model/records';
import type { AppData, Task } from '../model/records';
import { PlannerStore } from './plannerStore';
import type { PlannerStorage } from './storage';
import { FakeClock, sequentialIds } from './testKit';

// A plan of 10,000 tasks over 20 lists: one edit through the store (copy on write and the
// save with its check) against serializing the same document once.
function bigPlan(): AppData {
  const lists = Array.from({ length: 20 }, (_, i) => makeList({ id: `L${i}`, name: `List ${i}` }));
  const tasks: Task[] = [];
  for (let i = 0; i < 10_000; i++) {
    const dated = i % 2 === 0;
    tasks.push(makeTask({
      id: `T${i}`,
      title: `Task number ${i}`,
      date: '2026-03-01',
      listID: dated ? undefined : `L${i % 20}`,
      repeatRule: dated && i % 3 === 0 ? 'daily' : 'none',
      slot: dated && i % 4 === 0 ? 'time' : 'anytime',
      startMinute: (i * 15) % 1440,
      doneDays: i % 5 === 0 ? ['2026-03-02', '2026-03-03'] : [],
      subtasks: i % 7 === 0 ? [makeSubtask({ id: `S${i}`, title: 'step' })] : [],
    }));
  }
  return makeAppData({ profiles: [makeProfile({ id: 'P', name: 'Me', lists, tasks })], activeID: 'P' });
}

class NullStorage implements PlannerStorage {
  constructor(private readonly initial: AppData) {}
  text = '';
  loadData(): AppData {
    return this.initial;
  }
  saveData(data: AppData, encoded?: string): void {
    this.text = encoded ?? encodeAppData(data);
  }
}

const plan = bigPlan();
const store = new PlannerStore(new NullStorage(plan), { clock: new FakeClock(Date.UTC(2026, 2, 5, 9)), newId: sequentialIds() });

// Untouched records keep their identity: only the edited task and its path are new.
{
  const before = store.data.profiles[0]!;
  store.upsert({ ...before.tasks[5000]!, title: 'check' });
  const after = store.data.profiles[0]!;
  let kept = 0;
  after.tasks.forEach((t, i) => { if (t === before.tasks[i]) kept++; });
  if (kept !== 9_999 || after.lists !== before.lists) throw new Error(`copy on write kept ${kept} of 10,000 tasks`);
}

let n = 0;
describe('one task edit on a plan of 10,000 tasks', () => {
  bench('baseline: encodeAppData once', () => {
    encodeAppData(store.data);
  });
  bench('store.upsert with its save', () => {
    const current = store.data.profiles[0]!.tasks[1234]!;
    store.upsert({ ...current, title: `edit ${n++}` });
  });
});
