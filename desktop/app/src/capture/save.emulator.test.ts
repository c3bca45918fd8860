// @vitest-environment node
// Quick capture over the planner store and the sync engine of two devices on one account, against
// the local cloud: a capture the device could not store never reaches the cloud.
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { AppData } from '../model/records';
import { PlannerStore } from '../store/plannerStore';
import { memoryKeyValue } from '../store/storage';
import { MemoryStorage } from '../store/testKit';
import { SyncEngine } from '../sync/engine';
import { oneProfile } from '../sync/engineKit';
import { client, startCloud, until, type Client, type Emulators } from '../sync/emulatorKit';
import { RemoteStore } from '../sync/remoteStore';
import { SyncStateStorage } from '../sync/state';
import { CaptureSave } from './save';

let emulators: Emulators;
let one: Client;
let two: Client;

beforeAll(async () => {
  emulators = await startCloud();
  [one, two] = await Promise.all([client(emulators, 'cara'), client(emulators, 'cara')]);
}, 120_000);

afterAll(async () => {
  await Promise.all([one, two].filter(Boolean).map((c) => c.close()));
  await emulators?.stop();
}, 60_000);

function device(c: Client, data: AppData) {
  const storage = new MemoryStorage(data);
  const store = new PlannerStore(storage);
  const engine = new SyncEngine({ store, remote: new RemoteStore(c.db), storage: new SyncStateStorage('device', memoryKeyValue(), () => {}), debounceMs: 50 });
  return { storage, store, engine };
}

const titles = (d: { store: PlannerStore }) => d.store.data.profiles.flatMap((p) => p.tasks.map((t) => t.title));

async function cloudTasks(): Promise<string[]> {
  const [documents] = await new RemoteStore(two.db).fetch(two.uid, 0);
  return documents.flatMap((d) => (d.kind === 'task' && d.doc.deletedAt === undefined ? [d.doc.content.title] : []));
}

it('a capture whose save failed never reaches the cloud, and its retry files one task on both devices', async () => {
  const a = device(one, oneProfile());
  const b = device(two, { ...oneProfile(), profiles: [], activeID: '' });
  try {
    expect(await a.engine.start(one.uid)).toBe(true);
    expect(await b.engine.start(two.uid)).toBe(true);
    await until(() => b.store.data.profiles.length === 1, 'the profile on the second device');

    a.storage.saveError = new Error('quota');
    expect(CaptureSave.save(a.store, 'call mum')).toEqual({ kind: 'notSaved' });
    expect(titles(a)).toEqual([]);
    // Past the upload debounce and a full pass: nothing was marked for upload.
    await new Promise((done) => setTimeout(done, 500));
    await a.engine.syncNow();
    expect(await cloudTasks()).toEqual([]);

    a.storage.saveError = null;
    expect(CaptureSave.save(a.store, 'call mum').kind).toBe('saved');
    await until(() => titles(b).length > 0, 'the capture on the second device');
    await a.engine.syncNow();
    await b.engine.syncNow();
    expect(await cloudTasks()).toEqual(['call mum']);
    expect(titles(a)).toEqual(['call mum']);
    expect(titles(b)).toEqual(['call mum']);
  } finally {
    a.engine.stop();
    b.engine.stop();
  }
}, 120_000);
