// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { collection, doc, getDocFromServer, getDocsFromServer, serverTimestamp, setDoc, Timestamp } from 'firebase/firestore';
import { makeTask } from '../model/records';
import { PlannerStore } from '../store/plannerStore';
import { memoryKeyValue } from '../store/storage';
import { MemoryStorage } from '../store/testKit';
import { SyncDocCodec } from './docCodec';
import { refKey, type SyncDocument, type TaskDoc } from './documents';
import { SyncEngine } from './engine';
import { oneProfile } from './engineKit';
import { client, link, startCloud, until, type Client, type Emulators } from './emulatorKit';
import { SyncRemoteError } from './errors';
import { SyncMerge } from './merge';
import { RemoteStore } from './remoteStore';
import { SyncStateStorage } from './state';
import { listDoc, marks, profileDoc, taskDoc } from './testDocs';

let emulators: Emulators;
let alice: Client;
let aliceAgain: Client;
let mallory: Client;
let nobody: Client;

beforeAll(async () => {
  emulators = await startCloud();
  [alice, aliceAgain, mallory, nobody] = await Promise.all([
    client(emulators, 'alice'),
    client(emulators, 'alice'),
    client(emulators, 'mallory'),
    client(emulators, null),
  ]);
}, 120_000);

afterAll(async () => {
  await Promise.all([alice, aliceAgain, mallory, nobody].filter(Boolean).map((c) => c.close()));
  await emulators?.stop();
}, 60_000);

const keep = (documents: readonly SyncDocument[]) => () => [...documents];

async function serverItem(c: Client, uid: string, id: string) {
  const snap = await getDocFromServer(doc(c.db, 'users', uid, 'items', id));
  expect(snap.metadata.fromCache).toBe(false);
  return snap;
}

describe('RemoteStore on the emulator', () => {
  it('writes whole documents with a server time and fetches them after a cursor', async () => {
    const store = new RemoteStore(alice.db);
    const uid = alice.uid;
    const docs = [profileDoc({ id: 'P1' }), listDoc({ id: 'L1', profileID: 'P1' })];
    const written = await store.transact(uid, docs.map((d) => ({ kind: d.kind, id: d.doc.id })), keep(docs));
    expect(written).toEqual(docs);
    const snap = await serverItem(alice, uid, 'list_L1');
    expect(snap.get('serverAt')).toBeInstanceOf(Timestamp);
    expect(snap.get('kind')).toBe('list');
    const [fetched, newest] = await store.fetch(uid, 0);
    expect(fetched).toEqual(expect.arrayContaining(docs));
    const at = snap.get('serverAt') as Timestamp;
    expect(newest).toBeGreaterThanOrEqual(SyncDocCodec.stamp(at.seconds, at.nanoseconds));
    const [after] = await store.fetch(uid, newest);
    expect(after).toEqual([]);
  });

  it('merges with the stored version, keeps unknown fields, withholds newer ones and overwrites invalid ones', async () => {
    const store = new RemoteStore(alice.db);
    const uid = alice.uid;
    const items = collection(alice.db, 'users', uid, 'items');
    await setDoc(doc(items, 'list_K'), { ...SyncDocCodec.encode(listDoc({ id: 'K', name: 'cloud', contentAt: 50 })), tint: 'blue', serverAt: Timestamp.now() });
    await setDoc(doc(items, 'task_N'), { ...SyncDocCodec.encode(taskDoc({ id: 'N' })), v: 2, future: true });
    await setDoc(doc(items, 'task_X'), { kind: 'list', id: 'X' });
    const mine = [listDoc({ id: 'K', name: 'mine', contentAt: 40, order: 'q', orderAt: 90 }), taskDoc({ id: 'N' }, { title: 'mine' }), taskDoc({ id: 'X' }), taskDoc({ id: 'a/b' })];
    const seen: string[][] = [];
    const written = await store.transact(uid, mine.map((d) => ({ kind: d.kind, id: d.doc.id })), (stored) => {
      seen.push([...stored.keys()]);
      return mine.map((d) => {
        const s = stored.get(refKey({ kind: d.kind, id: d.doc.id }));
        return s ? SyncMerge.merge(d, s) : d;
      });
    });
    expect(seen.at(-1)).toEqual(['list/K']);
    expect(written.map((d) => d.doc.id)).toEqual(['K', 'X']);
    const k = await serverItem(alice, uid, 'list_K');
    expect(k.data()).toMatchObject({ name: 'cloud', order: 'q', orderAt: 90, tint: 'blue' });
    expect((await serverItem(alice, uid, 'task_N')).data()).toMatchObject({ v: 2, future: true });
    expect((await serverItem(alice, uid, 'task_X')).get('kind')).toBe('task');
    const all = await getDocsFromServer(collection(alice.db, 'users', uid, 'items'));
    expect(all.metadata.fromCache).toBe(false);
    expect(all.docs.map((d) => d.id)).not.toContain('task_a/b');
  });

  it('re-reads when transactions contend, so no write is lost', async () => {
    const uid = alice.uid;
    const stores = [new RemoteStore(alice.db), new RemoteStore(aliceAgain.db)];
    const base = taskDoc({ id: 'C' });
    await stores[0]!.transact(uid, [{ kind: 'task', id: 'C' }], keep([base]));
    let runs = 0;
    const days = ['d1', 'd2', 'd3', 'd4', 'd5', 'd6'];
    await Promise.all(
      days.map((day, i) =>
        stores[i % 2]!.transact(uid, [{ kind: 'task', id: 'C' }], (stored) => {
          runs += 1;
          const mine = taskDoc({ id: 'C', done: marks({ [day]: [true, 5] }) });
          const cloud = stored.get('task/C');
          return [cloud ? SyncMerge.merge(mine, cloud) : mine];
        }),
      ),
    );
    const snap = await serverItem(alice, uid, 'task_C');
    expect(Object.keys(snap.get('done') as object).sort()).toEqual(days);
    expect(runs).toBeGreaterThanOrEqual(days.length);
  });

  it('delivers other devices changes to a live query until it is stopped', async () => {
    const uid = alice.uid;
    const writer = new RemoteStore(aliceAgain.db);
    const reader = new RemoteStore(alice.db);
    const [, cursor] = await reader.fetch(uid, 0);
    const got: SyncDocument[] = [];
    const errors: SyncRemoteError[] = [];
    const handle = reader.listen(uid, cursor, (documents) => got.push(...documents), (e) => errors.push(e));
    await writer.transact(uid, [{ kind: 'profile', id: 'LIVE' }], keep([profileDoc({ id: 'LIVE', name: 'live' })]));
    await until(() => got.some((d) => d.doc.id === 'LIVE'), 'the live delivery');
    handle.stop();
    handle.stop();
    const count = got.length;
    await writer.transact(uid, [{ kind: 'profile', id: 'LATE' }], keep([profileDoc({ id: 'LATE' })]));
    await new Promise((r) => setTimeout(r, 1500));
    expect(got.length).toBe(count);
    expect(errors).toEqual([]);
  });

  it('moves the cursor past a document it cannot apply, in a fetch and in a live query', async () => {
    const uid = alice.uid;
    const reader = new RemoteStore(alice.db);
    const [, cursor] = await reader.fetch(uid, 0);
    const got: [SyncDocument[], number][] = [];
    const handle = reader.listen(uid, cursor, (documents, newest) => got.push([documents, newest]), () => {});
    try {
      const items = collection(aliceAgain.db, 'users', uid, 'items');
      await setDoc(doc(items, 'task_V2'), { ...SyncDocCodec.encode(taskDoc({ id: 'V2' })), v: 2, serverAt: serverTimestamp() });
      await until(() => got.length > 0, 'the snapshot of the newer document');
      expect(got[0]![0]).toEqual([]);
      expect(got[0]![1]).toBeGreaterThan(cursor);
    } finally {
      handle.stop();
    }
    const [documents, newest] = await reader.fetch(uid, cursor);
    expect(documents).toEqual([]);
    expect(newest).toBeGreaterThan(cursor);
  });

  it('refuses another user documents and unauthenticated access', async () => {
    const intruder = new RemoteStore(mallory.db);
    await expect(intruder.fetch(alice.uid, 0)).rejects.toEqual(new SyncRemoteError('unauthorized'));
    await expect(intruder.transact(alice.uid, [{ kind: 'profile', id: 'P1' }], keep([profileDoc({ id: 'P1', name: 'taken' })]))).rejects.toEqual(new SyncRemoteError('unauthorized'));
    await expect(new RemoteStore(nobody.db).fetch(alice.uid, 0)).rejects.toEqual(new SyncRemoteError('unauthorized'));
    const errors: SyncRemoteError[] = [];
    new RemoteStore(nobody.db).listen(alice.uid, 0, () => {}, (e) => errors.push(e));
    await until(() => errors.length > 0, 'the refused live query');
    expect(errors).toEqual([new SyncRemoteError('unauthorized')]);
    expect((await serverItem(alice, alice.uid, 'profile_P1')).get('name')).toBe('P');
  });

  it('deletes everything after recording the deletion, and clears the record', async () => {
    const store = new RemoteStore(mallory.db);
    const uid = mallory.uid;
    const docs = Array.from({ length: 12 }, (_, i) => taskDoc({ id: `D${i}` }));
    await store.transact(uid, docs.map((d) => ({ kind: 'task', id: d.doc.id })), keep(docs));
    expect(await store.deletionRecordedAt(uid)).toBeNull();
    const before = Date.now();
    await store.deleteEverything(uid);
    const left = await getDocsFromServer(collection(mallory.db, 'users', uid, 'items'));
    expect(left.metadata.fromCache).toBe(false);
    expect(left.size).toBe(0);
    const at = await store.deletionRecordedAt(uid);
    expect(at).not.toBeNull();
    expect(Math.abs(at! - before)).toBeLessThan(60_000);
    await store.clearDeletion(uid);
    expect(await store.deletionRecordedAt(uid)).toBeNull();
  });
});

describe('the engine on the emulator', () => {
  function device(c: Client, data = oneProfile()) {
    const store = new PlannerStore(new MemoryStorage(data));
    const engine = new SyncEngine({ store, remote: new RemoteStore(c.db), storage: new SyncStateStorage('device', memoryKeyValue(), () => {}), debounceMs: 50 });
    return { store, engine, db: c.db };
  }

  const titles = (d: { store: PlannerStore }) => d.store.data.profiles.flatMap((p) => p.tasks.map((t) => t.title)).sort();

  it('brings two devices together after offline edits on both', async () => {
    const links = await Promise.all([link(emulators.ports.firestore), link(emulators.ports.firestore)]);
    const one = await client(emulators, 'carol', { firestorePort: links[0]!.port });
    const two = await client(emulators, 'carol', { firestorePort: links[1]!.port });
    try {
      const a = device(one);
      const b = device(two, { ...oneProfile(), profiles: [], activeID: '' });
      expect(await a.engine.start(one.uid)).toBe(true);
      expect(await b.engine.start(two.uid)).toBe(true);
      await until(() => b.store.data.profiles.length === 1, 'the profile on the second device');

      for (const l of links) l.cut();
      const add = (d: typeof a, id: string) =>
        d.store.update((data) => ({ ...data, profiles: data.profiles.map((p) => ({ ...p, tasks: [...p.tasks, makeTask({ id, title: id, date: '2026-03-01' })] })) }));
      add(a, 'from-a');
      add(b, 'from-b');
      // The uploads start and cannot finish while the network is away.
      await until(() => a.engine.status.type !== 'upToDate' && b.engine.status.type !== 'upToDate', 'the uploads to start');
      await new Promise((r) => setTimeout(r, 1000));
      expect(a.engine.syncState.dirty.has('task/from-a')).toBe(true);
      expect(b.engine.syncState.dirty.has('task/from-b')).toBe(true);

      for (const l of links) l.restore();
      void a.engine.syncNow();
      void b.engine.syncNow();
      await until(() => titles(a).length === 2 && titles(b).length === 2, 'both devices to hold both tasks');
      expect(titles(a)).toEqual(['from-a', 'from-b']);
      expect(titles(b)).toEqual(['from-a', 'from-b']);
      await until(() => a.engine.syncState.dirty.size === 0 && b.engine.syncState.dirty.size === 0, 'nothing left to send');
      const stored = await getDocFromServer(doc(one.db, 'users', one.uid, 'items', 'task_from-b'));
      expect(stored.metadata.fromCache).toBe(false);
      expect((SyncDocCodec.decode(stored.id, stored.data()) as { doc: { doc: TaskDoc } }).doc.doc.content.title).toBe('from-b');
      a.engine.stop();
      b.engine.stop();
    } finally {
      await Promise.all([one.close(), two.close()]);
      await Promise.all(links.map((l) => l.close()));
    }
  });
});
