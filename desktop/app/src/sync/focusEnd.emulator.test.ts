// @vitest-environment node
// A focus that ends before its task's planned start, on one device of an account with a second
// device, against the local cloud: both devices show the same forward range.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeTask, type AppData } from '../model/records';
import { occurrenceEnd } from '../model/occurrence';
import { PlannerStore } from '../store/plannerStore';
import { memoryKeyValue } from '../store/storage';
import { FakeClock, MemoryStorage } from '../store/testKit';
import { SyncEngine } from './engine';
import { oneProfile } from './engineKit';
import { client, startCloud, until, type Client, type Emulators } from './emulatorKit';
import { RemoteStore } from './remoteStore';
import { SyncStateStorage } from './state';

let emulators: Emulators;
let one: Client;
let two: Client;

beforeAll(async () => {
  emulators = await startCloud();
  [one, two] = await Promise.all([client(emulators, 'finn'), client(emulators, 'finn')]);
}, 120_000);

afterAll(async () => {
  await Promise.all([one, two].filter(Boolean).map((c) => c.close()));
  await emulators?.stop();
}, 60_000);

// 8:05 on 2 March 2026 (UTC), with the task planned for 14:00 to 14:30 that day.
const MORNING = Date.UTC(2026, 2, 2, 8, 5);
const DAY = '2026-03-02';

function device(c: Client, data: AppData) {
  const store = new PlannerStore(new MemoryStorage(data), { clock: new FakeClock(MORNING) });
  const engine = new SyncEngine({ store, remote: new RemoteStore(c.db), storage: new SyncStateStorage('device', memoryKeyValue(), () => {}), debounceMs: 50 });
  return { store, engine };
}

const endOf = (d: { store: PlannerStore }) => {
  const task = d.store.data.profiles[0]?.tasks.find((t) => t.id === 'T');
  return task === undefined ? undefined : occurrenceEnd(task, Date.UTC(2026, 2, 2, 12), d.store.clock.calendar);
};

it('a focus finished before the planned start leaves the planned range on both devices', async () => {
  const base = oneProfile();
  const task = makeTask({ id: 'T', title: 'Write', date: DAY, slot: 'time', startMinute: 14 * 60, minutes: 30 });
  const a = device(one, { ...base, profiles: base.profiles.map((p) => ({ ...p, tasks: [task] })) });
  const b = device(two, { ...oneProfile(), profiles: [], activeID: '' });
  try {
    expect(await a.engine.start(one.uid)).toBe(true);
    expect(await b.engine.start(two.uid)).toBe(true);
    await until(() => endOf(b) !== undefined, 'the task on the second device');

    a.store.start(a.store.profile.tasks[0]!, MORNING);
    a.store.pauseResume(MORNING + 5 * 60_000);
    a.store.pauseResume(MORNING + 6 * 60_000);
    await new Promise((done) => setTimeout(done, 300));
    await a.engine.syncNow();
    await b.engine.syncNow();

    const planned = Date.UTC(2026, 2, 2, 14, 30);
    expect(a.store.profile.tasks.find((t) => t.id === 'T')?.focusScheduleEnd).toBeUndefined();
    expect(endOf(a)).toBe(planned);
    expect(endOf(b)).toBe(planned);
  } finally {
    a.engine.stop();
    b.engine.stop();
  }
}, 120_000);
