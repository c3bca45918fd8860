import { describe, expect, it, vi } from 'vitest';
import { makeList, makeProfile, makeTask, type AppData, type Profile, type Task } from '../model/records';
import { refKey, type TaskDoc } from './documents';
import { SyncDocCodec } from './docCodec';
import { OfflineRemote, SyncEngine } from './engine';
import { BASE_TIME, Device, oneProfile, World } from './engineKit';
import { SyncRemoteError } from './errors';
import { MemoryRemote } from './memoryCloud';

function task(id: string, fields: Partial<Task> = {}): Task {
  return makeTask({ id, title: id, date: '2026-03-01', ...fields });
}

/** The active profile, or the first one on a device that got its profiles from sync. */
function onProfile(d: AppData, change: (p: Profile) => Profile, id = d.activeID || d.profiles[0]?.id): AppData {
  return { ...d, profiles: d.profiles.map((p) => (p.id === id ? change(p) : p)) };
}

function addTask(device: Device, t: Task, profileID?: string): void {
  device.edit((d) => onProfile(d, (p) => ({ ...p, tasks: [...p.tasks, t] }), profileID));
}

function renameTask(device: Device, id: string, title: string): void {
  device.edit((d) => ({ ...d, profiles: d.profiles.map((p) => ({ ...p, tasks: p.tasks.map((t) => (t.id === id ? { ...t, title } : t)) })) }));
}

function titles(device: Device): string[] {
  return device.store.data.profiles.flatMap((p) => p.tasks.map((t) => t.title));
}

function cloudTask(world: World, id: string, uid = 'U'): TaskDoc | undefined {
  return world.cloud.decoded(uid).find((d) => d.kind === 'task' && d.doc.id === id)?.doc as TaskDoc | undefined;
}

async function pair(world = new World()) {
  const a = world.device({ data: oneProfile() });
  await a.signIn();
  const b = world.device();
  await b.signIn();
  return { world, a, b };
}

describe('start', () => {
  it('adopts the device data into the account, uploads it and goes up to date', async () => {
    const world = new World();
    const a = world.device({ data: oneProfile() });
    const uploaded = vi.fn();
    a.engine.onUploaded = uploaded;
    expect(await a.signIn()).toBe(true);
    expect(a.engine.status).toEqual({ type: 'upToDate', at: a.now() });
    expect(a.engine.dataOwner).toBe('U');
    expect(a.engine.firstPassFinished).toBe(true);
    expect(a.engine.hasSyncedOwner).toBe(true);
    expect(a.state.dirty.size).toBe(0);
    expect(world.cloud.decoded('U').map((d) => refKey({ kind: d.kind, id: d.doc.id }))).toEqual(['profile/P', 'list/L']);
    expect(uploaded).toHaveBeenCalledTimes(1);
    expect(world.cloud.watchersOf(a.memory)).toBe(1);
  });

  it('brings the account data to a second device', async () => {
    const { a, b } = await pair();
    expect(b.store.data.profiles.map((p) => p.name)).toEqual(['Me']);
    expect(b.store.data.profiles[0]!.lists.map((l) => l.name)).toEqual(['Inbox']);
    expect(a.engine.status.type).toBe('upToDate');
  });

  it('never starts on an offline remote', async () => {
    const world = new World();
    const d = world.device({ data: oneProfile(), remote: new OfflineRemote() });
    expect(await d.signIn()).toBe(false);
    expect(d.engine.status).toEqual({ type: 'off' });
    expect(d.engine.dataOwner).toBeNull();
  });

  it('runs an account job once, and a job cancelled before it began not at all', async () => {
    const world = new World();
    const d = world.device({ data: oneProfile() });
    const first = d.engine.accountDidChange({ type: 'signedIn', summary: { id: 'X' } })!;
    const second = d.engine.accountDidChange({ type: 'signedIn', summary: { id: 'U' } })!;
    expect(first.cancelled).toBe(true);
    await world.settle();
    await second.join();
    await first.join();
    expect(d.engine.dataOwner).toBe('U');
    expect(d.engine.accountDidChange({ type: 'signedOut' })).toBeNull();
    expect(d.engine.status).toEqual({ type: 'off' });
  });
});

describe('uploads', () => {
  it('uploads once, 2,000 ms after the last of a burst of edits', async () => {
    const { world, a } = await pair();
    addTask(a, task('T', { title: '' }));
    const batches = () => a.memory.batches.length;
    const before = batches();
    for (const title of ['H', 'He', 'Hel', 'Hell', 'Hello']) {
      renameTask(a, 'T', title);
      await world.advance(1500);
    }
    expect(batches()).toBe(before);
    await world.advance(499);
    expect(batches()).toBe(before);
    await world.advance(1);
    expect(batches()).toBe(before + 1);
    expect(cloudTask(world, 'T')!.content.title).toBe('Hello');
  });

  it('sends 250 dirty records in batches of 100, 100 and 50, profiles first, then lists, then tasks', async () => {
    const world = new World();
    const profiles = [0, 1].map((i) => makeProfile({ id: `P${i}`, name: `p${i}`, lists: [makeList({ id: `L${i}` })], tasks: [] }));
    for (let i = 0; i < 246; i++) profiles[i % 2]!.tasks.push(task(`T${String(i).padStart(3, '0')}`));
    const a = world.device({ data: { ...oneProfile(), profiles, activeID: 'P0' } });
    await a.signIn();
    expect(a.memory.batches.map((b) => b.length)).toEqual([100, 100, 50]);
    const order = a.memory.batches.flat();
    expect(order.slice(0, 4)).toEqual(['profile/P0', 'profile/P1', 'list/L0', 'list/L1']);
    expect(order.slice(4)).toEqual([...order.slice(4)].sort());
    expect(world.cloud.decoded('U')).toHaveLength(250);
  });

  it('isolates a rejected document by halving the batch', async () => {
    const { world, a } = await pair();
    const reported = vi.fn();
    for (let i = 0; i < 8; i++) addTask(a, task(`T${i}`));
    a.memory.rejectIds.add('T5');
    a.memory.batches.length = 0;
    await world.advance(2000);
    expect(a.memory.batches.map((b) => b.length)).toEqual([8, 4, 4, 2, 1, 1, 2]);
    expect(world.cloud.decoded('U').filter((d) => d.kind === 'task')).toHaveLength(7);
    expect(a.engine.failedCount).toBe(1);
    expect(a.state.dirty).toEqual(new Set(['task/T5']));
    expect(a.logs.filter(([e]) => e === 'sync_fail')).toEqual([['sync_fail', { stage: 'upload' }]]);
    // An upload-only pass skips it; the next full pass tries again.
    a.memory.rejectIds.clear();
    renameTask(a, 'T1', 'again');
    a.memory.batches.length = 0;
    await world.advance(2000);
    expect(a.memory.batches).toEqual([['task/T1']]);
    a.engine.onUploaded = reported;
    await a.engine.syncNow();
    await world.settle();
    expect(a.engine.failedCount).toBe(0);
    expect(cloudTask(world, 'T5')).toBeDefined();
    expect(reported).toHaveBeenCalled();
  });

  it('keeps a record dirty when it was edited again while its upload was in flight, and sends it next', async () => {
    const { world, a } = await pair();
    addTask(a, task('T', { title: 'one' }));
    let release!: () => void;
    a.memory.hold = new Promise((r) => (release = r));
    await world.advance(2000);
    expect(a.engine.status.type).toBe('syncing');
    renameTask(a, 'T', 'two');
    a.memory.hold = null;
    release();
    await world.settle();
    expect(cloudTask(world, 'T')!.content.title).toBe('two');
    expect(a.state.dirty.size).toBe(0);
    expect(a.engine.status.type).toBe('upToDate');
  });

  it('sends pending changes at once on flush', async () => {
    const { world, a } = await pair();
    addTask(a, task('T'));
    await a.engine.flush();
    expect(cloudTask(world, 'T')).toBeDefined();
    const batches = a.memory.batches.length;
    await world.advance(5000);
    expect(a.memory.batches.length).toBe(batches);
  });

  it('uploads after a reload that came before the debounce fired', async () => {
    const { world, a } = await pair();
    addTask(a, task('T', { title: 'kept' }));
    await world.advance(500);
    a.reload();
    expect(a.state.dirty.has('task/T')).toBe(true);
    await a.signIn();
    expect(cloudTask(world, 'T')!.content.title).toBe('kept');
  });
});

describe('two devices', () => {
  it('converges on concurrent renames in either order of arrival', async () => {
    for (const first of ['a', 'b'] as const) {
      const { world, a, b } = await pair();
      a.edit((d) => onProfile(d, (p) => ({ ...p, lists: p.lists.map((l) => ({ ...l, name: 'Alpha' })) })));
      b.edit((d) => onProfile(d, (p) => ({ ...p, lists: p.lists.map((l) => ({ ...l, name: 'Beta' })) })));
      const [x, y] = first === 'a' ? [a, b] : [b, a];
      await x.engine.flush();
      await y.engine.flush();
      await world.advance(3000);
      for (const device of [a, b]) expect(device.store.data.profiles[0]!.lists[0]!.name).toBe('Beta');
    }
  });

  it('receives the other device changes through the live query', async () => {
    const { world, a, b } = await pair();
    addTask(a, task('T', { title: 'from a' }));
    await world.advance(2000);
    await world.settle();
    expect(titles(b)).toEqual(['from a']);
    expect(b.memory.fetches).toBe(1);
  });

  it('keeps an edit made after a deletion elsewhere', async () => {
    const { world, a, b } = await pair();
    addTask(a, task('T', { title: 'x' }));
    await world.advance(2000);
    a.memory.setOffline(true);
    b.memory.setOffline(true);
    a.edit((d) => onProfile(d, (p) => ({ ...p, tasks: [] })));
    await world.advance(5000);
    renameTask(b, 'T', 'later');
    await world.advance(2000);
    a.memory.setOffline(false);
    await a.engine.syncNow();
    b.memory.setOffline(false);
    await b.engine.syncNow();
    await a.engine.syncNow();
    await world.settle();
    expect(titles(a)).toEqual(['later']);
    expect(titles(b)).toEqual(['later']);
  });

  it('keeps a deletion against a later done mark, with the mark in the tombstone', async () => {
    const { world, a, b } = await pair();
    addTask(a, task('T'));
    await world.advance(2000);
    a.memory.setOffline(true);
    b.memory.setOffline(true);
    a.edit((d) => onProfile(d, (p) => ({ ...p, tasks: [] })));
    await world.advance(1000);
    b.edit((d) => onProfile(d, (p) => ({ ...p, tasks: p.tasks.map((t) => ({ ...t, doneDays: ['2026-03-01'] })) })));
    const markedAt = b.now();
    for (const d of [a, b]) d.memory.setOffline(false);
    await a.engine.syncNow();
    await b.engine.syncNow();
    await a.engine.syncNow();
    await world.settle();
    for (const d of [a, b]) expect(titles(d)).toEqual([]);
    const tomb = cloudTask(world, 'T')!;
    expect(tomb.deletedAt).toBeGreaterThanOrEqual(tomb.contentAt);
    expect(tomb.done.get('2026-03-01')).toEqual({ on: true, at: markedAt });
  });

  it('brings back a list deleted while the other device added a task to it', async () => {
    const { world, a, b } = await pair();
    a.edit((d) => onProfile(d, (p) => ({ ...p, lists: [...p.lists, makeList({ id: 'L2', name: 'Two' })] })));
    await world.advance(2000);
    a.memory.setOffline(true);
    b.memory.setOffline(true);
    a.edit((d) => onProfile(d, (p) => ({ ...p, lists: p.lists.filter((l) => l.id !== 'L2') })));
    await world.advance(1000);
    addTask(b, task('T', { listID: 'L2' }));
    for (const d of [a, b]) d.memory.setOffline(false);
    await a.engine.syncNow();
    await b.engine.syncNow();
    await a.engine.syncNow();
    await world.settle();
    for (const d of [a, b]) {
      expect(d.store.data.profiles[0]!.lists.map((l) => l.id)).toEqual(['L', 'L2']);
      expect(titles(d)).toEqual(['T']);
    }
  });

  it('parks a task that arrives before its profile and applies it when the profile comes', async () => {
    const { world, a, b } = await pair();
    world.cloud.put('U', 'task_X', { ...SyncDocCodec.encode({ kind: 'task', doc: { ...(await taskDocFor(a)), id: 'X', profileID: 'Q' } }) });
    await world.settle();
    expect(b.state.parked.map((d) => d.doc.id)).toEqual(['X']);
    world.cloud.put('U', 'profile_Q', SyncDocCodec.encode({ kind: 'profile', doc: { id: 'Q', v: 1, name: 'Work', contentAt: 5 } }));
    await world.settle();
    expect(b.state.parked).toEqual([]);
    expect(b.store.data.profiles.map((p) => [p.id, p.tasks.map((t) => t.id)])).toEqual([['P', []], ['Q', ['X']]]);
  });

  it('changes nothing when the overlap delivers documents again', async () => {
    const { world, a, b } = await pair();
    addTask(a, task('T'));
    await world.advance(2000);
    await world.settle();
    const data = b.store.data;
    const saves = b.planner.saves;
    await b.engine.syncNow();
    expect(b.memory.fetches).toBe(2);
    expect(b.store.data).toBe(data);
    expect(b.planner.saves).toBe(saves);
    expect(b.state.dirty.size).toBe(0);
  });

  it('lets a device with a slow clock still win with an edit of what it has seen', async () => {
    const world = new World();
    const a = world.device({ data: oneProfile() });
    await a.signIn();
    const slow = world.device({ skew: -3_600_000 });
    await slow.signIn();
    addTask(a, task('T', { title: 'a' }));
    await world.advance(2000);
    await world.settle();
    renameTask(slow, 'T', 'slow');
    await world.advance(2000);
    await world.settle();
    expect(cloudTask(world, 'T')!.content.title).toBe('slow');
    expect(titles(a)).toEqual(['slow']);
  });

  it('converges after offline edits on both', async () => {
    const { world, a, b } = await pair();
    a.memory.setOffline(true);
    b.memory.setOffline(true);
    addTask(a, task('A1'));
    addTask(b, task('B1'));
    await world.advance(2000);
    expect(a.engine.status.type).toBe('failed');
    for (const d of [a, b]) d.memory.setOffline(false);
    await a.engine.syncNow();
    await b.engine.syncNow();
    await world.settle();
    for (const d of [a, b]) expect(titles(d).sort()).toEqual(['A1', 'B1']);
  });
});

async function taskDocFor(device: Device): Promise<TaskDoc> {
  addTask(device, task('tmp'));
  const doc = (await import('./model')).SyncModel.document('task/tmp', device.store.data, device.state)!.doc as TaskDoc;
  device.edit((d) => onProfile(d, (p) => ({ ...p, tasks: p.tasks.filter((t) => t.id !== 'tmp') })));
  return doc;
}

describe('newer documents', () => {
  it('withholds a record whose cloud document is newer, keeps it dirty and writes nothing over it', async () => {
    const { world, a } = await pair();
    addTask(a, task('T'));
    await world.advance(2000);
    const newer = { ...world.cloud.raw('U', 'task_T')!, v: 2, future: { x: 1 } };
    world.cloud.put('U', 'task_T', newer);
    await world.settle();
    renameTask(a, 'T', 'mine');
    await world.advance(2000);
    expect(a.engine.withheldCount).toBe(1);
    expect(a.state.dirty.has('task/T')).toBe(true);
    expect(world.cloud.raw('U', 'task_T')).toMatchObject({ v: 2, future: { x: 1 } });
    expect(a.engine.status.type).toBe('upToDate');
  });

  it('keeps a field it does not know when it writes a document', async () => {
    const { world, a } = await pair();
    world.cloud.put('U', 'list_L', { ...world.cloud.raw('U', 'list_L')!, tint: 'blue' });
    await world.settle();
    a.edit((d) => onProfile(d, (p) => ({ ...p, lists: p.lists.map((l) => ({ ...l, name: 'Renamed' })) })));
    await world.advance(2000);
    expect(world.cloud.raw('U', 'list_L')).toMatchObject({ name: 'Renamed', tint: 'blue' });
  });
});

describe('failures', () => {
  it('fails offline with the last success, keeps the records and sends them when back', async () => {
    const { world, a } = await pair();
    const lastSync = a.engine.status.type === 'upToDate' ? a.engine.status.at : 0;
    a.memory.setOffline(true);
    addTask(a, task('T'));
    await world.advance(2000);
    expect(a.engine.status).toEqual({ type: 'failed', lastSuccess: Math.round(lastSync) });
    expect(a.state.dirty.has('task/T')).toBe(true);
    a.memory.setOffline(false);
    await a.engine.syncNow();
    expect(cloudTask(world, 'T')).toBeDefined();
    expect(a.engine.status.type).toBe('upToDate');
  });

  it('reports unauthorized once per full pass and opens no listener until a pass succeeds', async () => {
    const world = new World();
    const a = world.device({ data: oneProfile() });
    const refused = vi.fn();
    a.engine.onUnauthorized = refused;
    a.memory.unauthorized = true;
    expect(await a.signIn()).toBe(false);
    expect(refused).toHaveBeenCalledTimes(1);
    expect(world.cloud.watchersOf(a.memory)).toBe(0);
    await a.engine.syncNow();
    expect(refused).toHaveBeenCalledTimes(2);
    a.memory.unauthorized = false;
    await a.engine.syncNow();
    await world.settle();
    expect(world.cloud.watchersOf(a.memory)).toBe(1);
    expect(a.engine.firstPassFinished).toBe(true);
  });

  it('recovers from a committed write whose reply was lost', async () => {
    const { world, a } = await pair();
    addTask(a, task('T'));
    a.memory.loseNextReply = true;
    await world.advance(2000);
    expect(a.engine.status.type).toBe('failed');
    expect(cloudTask(world, 'T')).toBeDefined();
    const commits = world.cloud.commits;
    await a.engine.syncNow();
    expect(a.state.dirty.size).toBe(0);
    expect(a.engine.status.type).toBe('upToDate');
    expect(world.cloud.commits).toBe(commits + 1);
  });

  it('reports a listener failure once and opens a new listener at the next full pass', async () => {
    const { world, a } = await pair();
    expect(a.memory.breakListeners('offline')).toBe(1);
    await world.settle();
    expect(a.engine.status.type).toBe('failed');
    expect(world.cloud.watchersOf(a.memory)).toBe(0);
    a.memory.breakListeners('offline');
    await a.engine.syncNow();
    expect(world.cloud.watchersOf(a.memory)).toBe(1);
    expect(a.logs.filter(([e]) => e === 'sync_fail')).toEqual([['sync_fail', { stage: 'listen' }]]);
  });

  it('does not report up to date while an upload that gave up leaves dirty records', async () => {
    const { world, a } = await pair();
    addTask(a, task('T'));
    // Each write is followed by another local edit, so the record never leaves the dirty set.
    const remote = a.memory;
    const original = remote.transact.bind(remote);
    let n = 0;
    remote.transact = async (uid, refs, merge) => {
      const written = await original(uid, refs, merge);
      renameTask(a, 'T', `edit ${++n}`);
      return written;
    };
    await a.engine.flush();
    expect(n).toBe(3);
    expect(a.state.dirty.has('task/T')).toBe(true);
    expect(a.engine.status.type).toBe('failed');
    remote.transact = original;
    await a.engine.flush();
    expect(a.engine.status.type).toBe('upToDate');
    expect(cloudTask(world, 'T')!.content.title).toBe('edit 3');
  });

  it('saves the cursor only with what the store saved, so unsaved changes are fetched again', async () => {
    const { world, a, b } = await pair();
    const stored = () => JSON.parse(b.kv.items.get('dovrane:v1:device:state')!) as { cursor: number; docs: object };
    const cursor = stored().cursor;
    b.memory.setOffline(true);
    addTask(a, task('T', { title: 'lost?' }));
    await world.advance(20_000);
    b.planner.saveError = new Error('disk full');
    b.memory.setOffline(false);
    await b.engine.syncNow();
    await world.settle();
    expect(titles(b)).toEqual(['lost?']);
    expect(stored().cursor).toBe(cursor);
    expect(stored().docs).not.toHaveProperty('task/T');
    // Reloaded before the store could save: the documents come again.
    b.planner.saveError = null;
    b.reload();
    expect(titles(b)).toEqual([]);
    await b.signIn();
    expect(titles(b)).toEqual(['lost?']);
    expect(stored().cursor).toBeGreaterThan(cursor);
    expect(stored().docs).toHaveProperty('task/T');
  });

  it('writes the held state once the store saves again', async () => {
    const { world, a, b } = await pair();
    b.planner.saveError = new Error('disk full');
    addTask(a, task('T'));
    await world.advance(2000);
    await world.settle();
    expect(b.kv.items.get('dovrane:v1:device:state')).not.toContain('task/T');
    b.planner.saveError = null;
    b.store.save();
    expect(b.kv.items.get('dovrane:v1:device:state')).toContain('task/T');
    expect(b.planner.stored()!.profiles[0]!.tasks.map((t) => t.id)).toEqual(['T']);
  });

  it('saves a state that could not be written after the store next saves', async () => {
    const { world, a } = await pair();
    const kv = a.kv;
    const setItem = kv.setItem;
    kv.setItem = () => {
      throw new Error('quota');
    };
    addTask(a, task('T'));
    kv.setItem = setItem;
    expect(kv.items.get('dovrane:v1:device:state')).not.toContain('task/T');
    a.store.save();
    expect(kv.items.get('dovrane:v1:device:state')).toContain('task/T');
    await world.settle();
  });
});

describe('cursor', () => {
  it('moves to the newest server time less the overlap, never back', async () => {
    const { world, a, b } = await pair();
    addTask(a, task('T'));
    await world.advance(2000);
    await b.engine.syncNow();
    const newest = world.cloud.read('U', 0)[1];
    expect(b.state.cursor).toBe(newest - 10_000);
    world.cloud.advance(-50_000);
    await b.engine.syncNow();
    expect(b.state.cursor).toBe(newest - 10_000);
    // A pass that finds nothing newer answers the cursor it was given; the cursor stays.
    b.memory.fetch = async (_uid, cursor) => [[], cursor];
    await b.engine.syncNow();
    expect(b.state.cursor).toBe(newest - 10_000);
  });
});

describe('account changes', () => {
  it('asks before replacing another account unsent records, and wipes when there are none', async () => {
    const world = new World();
    const d = world.device({ data: oneProfile() });
    await d.signIn('A');
    d.memory.setOffline(true);
    for (const id of ['T1', 'T2', 'T3']) addTask(d, task(id));
    d.engine.stop();
    d.memory.setOffline(false);
    const asked = vi.fn();
    d.engine.onReplacementNeeded = asked;
    expect(await d.signIn('B')).toBe(false);
    expect(asked).toHaveBeenCalledWith('B', 3);
    expect(d.engine.status).toEqual({ type: 'off' });
    await d.engine.replaceDeviceData('B');
    await world.settle();
    expect(d.engine.dataOwner).toBe('B');
    expect(d.store.data.profiles).toEqual([]);

    const e = world.device({ data: oneProfile() });
    await e.signIn('A');
    e.engine.stop();
    expect(await e.signIn('C')).toBe(true);
    expect(e.engine.dataOwner).toBe('C');
    expect(e.store.data.profiles).toEqual([]);
  });

  it('finishes at the next attach a wipe interrupted by a reload', async () => {
    const { world, a } = await pair();
    a.planner.saveError = new Error('closed');
    a.engine.wipeLocal();
    expect(a.engine.isWipePending).toBe(true);
    a.planner.saveError = null;
    a.reload();
    expect(a.engine.isWipePending).toBe(true);
    expect(a.engine.finishPendingWipeIfNeeded()).toBe(true);
    expect(a.engine.dataOwner).toBeNull();
    expect(a.store.data.profiles).toEqual([]);
    expect(a.planner.stored()!.profiles).toEqual([]);
    await world.settle();
  });

  it('starts the account that waited for a wipe once the store saved', async () => {
    const { world, a } = await pair();
    a.planner.saveError = new Error('busy');
    a.engine.wipeLocal();
    expect(await a.signIn('V')).toBe(false);
    expect(a.logs).toContainEqual(['sync_hold', { reason: 'wipe' }]);
    a.planner.saveError = null;
    a.store.save();
    await world.settle();
    expect(a.engine.isWipePending).toBe(false);
    expect(a.engine.dataOwner).toBe('V');
    expect(a.engine.status.type).toBe('upToDate');
  });

  it('releases a never-synced device, keeping what the cloud never confirmed', async () => {
    const world = new World();
    const d = world.device({ data: oneProfile() });
    d.memory.setOffline(true);
    await d.signIn();
    addTask(d, task('T'));
    d.engine.releaseNeverSyncedDevice();
    expect(d.engine.dataOwner).toBeNull();
    expect(d.engine.isReleasePending).toBe(false);
    expect(titles(d)).toEqual(['T']);
  });

  it('counts unsent records before a sign-out', async () => {
    const { world, a } = await pair();
    a.memory.setOffline(true);
    addTask(a, task('T'));
    expect(await a.engine.prepareForSignOut('U')).toEqual({ type: 'unsynced', count: 1 });
    a.memory.setOffline(false);
    expect(await a.engine.prepareForSignOut('U')).toEqual({ type: 'clean' });
    a.engine.stop();
    expect(await a.engine.prepareForSignOut('other')).toEqual({ type: 'unsynced', count: 3 });
    await world.settle();
  });

  it('shows the first merge once', async () => {
    const world = new World();
    const a = world.device({ data: oneProfile('A', 'LA') });
    await a.signIn();
    const b = world.device({ data: oneProfile('B', 'LB') });
    await b.signIn();
    expect(b.engine.mergeNotice).toBe(1);
    expect(b.logs).toContainEqual(['sync_first_merge', { deviceProfiles: 1, accountProfiles: 1 }]);
    b.engine.dismissMergeNotice();
    b.reload();
    expect(b.engine.mergeNotice).toBeNull();
    expect(b.state.mergeNoticeShown).toBe(true);
    // A count still stored beside the shown mark (as a later first merge leaves it) stays hidden.
    const key = [...b.kv.items.keys()].find((k) => k.endsWith(':state'))!;
    b.kv.items.set(key, JSON.stringify({ ...JSON.parse(b.kv.items.get(key)!), mergeNotice: 2 }));
    b.reload();
    expect(b.engine.mergeNotice).toBeNull();
  });

  it('holds sync while an account deletion is unresolved', async () => {
    const { world, a } = await pair();
    await a.engine.deleteRemoteData('U');
    expect(world.cloud.decoded('U')).toEqual([]);
    expect(world.cloud.deletion('U')).not.toBeNull();
    const held = vi.fn();
    a.engine.onDeletionUnresolved = held;
    expect(await a.signIn()).toBe(false);
    expect(held).toHaveBeenCalledWith('U');
    expect(a.engine.status.type).toBe('failed');
    expect(a.engine.isHoldingDeletion('U')).toBe(true);
    expect(await a.engine.remoteDeletionRecordedAt('U')).toBe(world.cloud.deletion('U'));
    await a.engine.clearRemoteDeletion('U');
    await a.engine.resumeAfterFailedDeletion('U');
    await world.settle();
    expect(a.engine.isHoldingDeletion('U')).toBe(false);
    expect(a.engine.status.type).toBe('upToDate');
    expect(world.cloud.decoded('U').length).toBe(2);
    expect(a.logs.filter(([e]) => e === 'sync_hold')).toEqual([['sync_hold', { reason: 'deletion' }]]);
  });

  it('refuses to delete another account data', async () => {
    const { a } = await pair();
    await expect(a.engine.deleteRemoteData('other')).rejects.toEqual(new SyncRemoteError('other'));
  });

  it('tells observers about status and owner changes', async () => {
    const world = new World();
    const d = world.device({ data: oneProfile() });
    const seen: string[] = [];
    d.engine.observe(() => seen.push(`${d.engine.status.type}:${d.engine.dataOwner}`));
    await d.signIn();
    expect(seen).toContain('syncing:U');
    expect(seen.at(-1)).toBe('upToDate:U');
  });
});

it('starts at the wall clock', () => {
  expect(Math.abs(SyncEngine.wallClock() - Date.now())).toBeLessThan(1000);
  expect(BASE_TIME).toBeGreaterThan(0);
  expect(new MemoryRemote(new World().cloud)).toBeDefined();
});
