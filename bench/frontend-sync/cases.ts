// The sync cases: a plan of 10,000 tasks that receives 10,000 changed documents, and the state
// that the sync layer keeps for 10,000 records.
import { encodeAppData } from '../../desktop/app/src/model/codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask, type AppData } from '../../desktop/app/src/model/records';
import { PlannerStore } from '../../desktop/app/src/store/plannerStore';
import { SyncDocCodec } from '../../desktop/app/src/sync/docCodec';
import { keyOfDocument, type SyncDocument, type TaskDoc } from '../../desktop/app/src/sync/documents';
import { SyncEngine, type SyncRemote } from '../../desktop/app/src/sync/engine';
import { SyncMerge } from '../../desktop/app/src/sync/merge';
import { SyncModel } from '../../desktop/app/src/sync/model';
import { deepEqual } from '../../desktop/app/src/model/equal';
import { encodeSyncState, freshSyncState, withState, type SyncState } from '../../desktop/app/src/sync/state';

const N = 10_000;

function plan(): AppData {
  const tasks = Array.from({ length: N }, (_, i) =>
    makeTask({
      id: `T-${String(i).padStart(5, '0')}`,
      title: `Task ${i}`,
      date: `2026-0${1 + (i % 9)}-1${i % 10}`,
      repeatRule: i % 3 === 0 ? 'weekly' : 'none',
      doneDays: i % 2 === 0 ? ['2026-01-10', '2026-01-17'] : [],
      subtasks: i % 5 === 0 ? [makeSubtask({ id: `S-${i}`, title: 'step', doneDays: ['2026-01-10'] })] : [],
      ...(i % 7 === 0 ? { listID: 'L' } : {}),
    }),
  );
  return makeAppData({ profiles: [makeProfile({ id: 'P', name: 'Me', tasks, lists: [makeList({ id: 'L', name: 'Inbox' })] })], activeID: 'P', onboarded: true });
}

/** The state of a device that synced the plan once. */
function syncedState(data: AppData): SyncState {
  const adopted = SyncModel.adopt(data, freshSyncState());
  const docs = new Map([...adopted.docs].map(([k, m]) => [k, { ...m, contentAt: 1_700_000_000_000, orderAt: 1_700_000_000_000 }]));
  return withState(adopted, { owner: 'U', docs, dirty: new Set(), lastSyncedAt: 1, cursor: 1 });
}

/** What another device uploaded: every task renamed, a day marked, later than this device knows. */
function downloaded(data: AppData, state: SyncState): { docs: SyncDocument[]; raw: [string, Record<string, unknown>][] } {
  const docs: SyncDocument[] = [];
  for (const t of data.profiles[0]!.tasks) {
    const local = SyncModel.document(`task/${t.id}`, data, state)!.doc as TaskDoc;
    const done = new Map(local.done).set('2026-02-01', { on: true, at: 1_700_000_100_000 });
    docs.push({ kind: 'task', doc: { ...local, content: { ...local.content, title: `${local.content.title} (edited)` }, contentAt: 1_700_000_100_000, done } });
  }
  const raw = docs.map((d): [string, Record<string, unknown>] => [SyncDocCodec.documentID({ kind: d.kind, id: d.doc.id })!, { ...SyncDocCodec.encode(d), serverAt: null }]);
  return { docs, raw };
}

function time(runs: number, setUp: () => void, body: () => void): number {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    setUp();
    const start = performance.now();
    body();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)]!;
}

async function timeAsync(runs: number, setUp: () => void, body: () => Promise<unknown>): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    setUp();
    const start = performance.now();
    await body();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)]!;
}

/** The engine's receiving step, without the engine around it. */
function mergeAll(received: readonly SyncDocument[], data: AppData, state: SyncState): AppData {
  const collected: SyncDocument[] = [];
  for (const doc of received) {
    const local = SyncModel.document(keyOfDocument(doc), data, state);
    const merged = local === null ? doc : SyncMerge.merge(local, doc);
    if (local === null || !deepEqual(merged, local)) collected.push(merged);
  }
  return SyncModel.apply(collected, data, state).data;
}

const gc = (globalThis as { gc?: () => void }).gc;

function heapAfter(make: () => unknown): { bytes: number; keep: unknown } {
  gc?.();
  gc?.();
  const before = process.memoryUsage().heapUsed;
  const keep = make();
  gc?.();
  gc?.();
  return { bytes: process.memoryUsage().heapUsed - before, keep };
}

const ratio = (a: number, b: number) => (a / b).toFixed(2);

export async function run(runs: number): Promise<void> {
  const data = plan();
  const state = syncedState(data);
  const { docs, raw } = downloaded(data, state);

  // Baseline: decoding the downloaded documents alone.
  const decode = time(runs, () => {}, () => {
    for (const [id, fields] of raw) SyncDocCodec.decode(id, fields);
  });
  // The model's merge of all documents into the plan.
  let merged: AppData = data;
  const merge = time(runs, () => {}, () => {
    merged = mergeAll(docs, data, state);
  });
  if (!merged.profiles[0]!.tasks[0]!.title.endsWith('(edited)')) throw new Error('the merge did not apply the documents');

  // The whole receiving pass of the engine, with the store's save of the plan.
  let store: PlannerStore;
  let engine: SyncEngine;
  const remote: SyncRemote = {
    fetch: async (_uid, cursor) => [docs, cursor + 1],
    transact: async () => [],
    listen: () => ({ stop() {} }),
    deleteEverything: async () => {},
    clearDeletion: async () => {},
    deletionRecordedAt: async () => null,
  };
  const saveBaseline = time(runs, () => {}, () => {
    encodeAppData(merged);
  });
  const pass = await timeAsync(
    runs,
    () => {
      const storage = { text: encodeAppData(data), loadData: () => data, saveData(_d: AppData, encoded?: string) { this.text = encoded ?? ''; } };
      store = new PlannerStore(storage);
      engine = new SyncEngine({ store, remote, storage: { loadState: () => state, saveState: () => {} }, now: () => 1_700_000_200_000 });
    },
    () => engine.start('U'),
  );

  console.log(`sync merge of ${N} documents into a plan of ${N} tasks`);
  console.log(`  decode alone           ${decode.toFixed(1)} ms (baseline)`);
  console.log(`  model merge            ${merge.toFixed(1)} ms  ratio ${ratio(merge, decode)}`);
  console.log(`  engine pass with save  ${pass.toFixed(1)} ms  ratio ${ratio(pass, decode)} (the plan's own encode: ${saveBaseline.toFixed(1)} ms, ratio ${ratio(saveBaseline, decode)})`);

  // Memory: the state for 10,000 records against the plan they describe.
  const planHeap = heapAfter(() => plan());
  const stateHeap = heapAfter(() => syncedState(planHeap.keep as AppData));
  const stateText = encodeSyncState(stateHeap.keep as SyncState).length;
  const planText = encodeAppData(planHeap.keep as AppData).length;
  console.log(`sync state for ${N} records${gc ? '' : ' (run with --expose-gc for steady figures)'}`);
  console.log(`  plan in memory         ${(planHeap.bytes / 1e6).toFixed(1)} MB (baseline)`);
  console.log(`  state in memory        ${(stateHeap.bytes / 1e6).toFixed(1)} MB  ratio ${ratio(stateHeap.bytes, planHeap.bytes)}  (${Math.round(stateHeap.bytes / N)} bytes a record)`);
  console.log(`  stored text            ${(stateText / 1e6).toFixed(2)} MB  ratio ${ratio(stateText, planText)} to the plan's ${(planText / 1e6).toFixed(2)} MB`);
}
