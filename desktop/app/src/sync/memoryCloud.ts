// An in-memory cloud that follows the remote contract of the cloud store, for tests and
// benchmarks: one server clock, per-user items with server times, merging transactions,
// live queries, and faults a test can switch on. Test code only.
import { keyOfDocument, refKey, type SyncDocument, type SyncRef } from './documents';
import { SyncDocCodec, documentSchemas, keepUnknownFields } from './docCodec';
import { SyncRemoteError, type RemoteErrorKind } from './errors';
import type { BatchMerge, ListenHandle, SyncRemote } from './engine';

type Obj = Record<string, unknown>;

interface StoredItem {
  data: Obj;
  serverAt: number;
}

interface Watcher {
  uid: string;
  cursor: number;
  deliver(documents: SyncDocument[], newest: number): void;
  fail(error: SyncRemoteError): void;
  device: MemoryRemote;
}

// Microtasks only: one macrotask turn of the test drains every step of the cloud's work.
const turn = () => new Promise<void>((resolve) => queueMicrotask(resolve));

export class MemoryCloud {
  /** Server time in milliseconds; every commit moves it on by at least 1 ms. */
  private time: number;
  private readonly users = new Map<string, Map<string, StoredItem>>();
  private readonly deletions = new Map<string, number>();
  private readonly watchers = new Set<Watcher>();
  /** Runs inside a transaction after it read, before it writes: a place for contention. */
  beforeCommit: ((uid: string) => void | Promise<void>) | null = null;
  commits = 0;

  constructor(start = 1_700_000_000_000) {
    this.time = start;
  }

  now(): number {
    return this.time;
  }

  advance(ms: number): void {
    this.time += ms;
  }

  items(uid: string): Map<string, StoredItem> {
    let items = this.users.get(uid);
    if (!items) {
      items = new Map();
      this.users.set(uid, items);
    }
    return items;
  }

  /** Stored fields of one item, as the cloud holds them. */
  raw(uid: string, documentId: string): Obj | undefined {
    return this.items(uid).get(documentId)?.data;
  }

  /** Writes fields as another program would. */
  put(uid: string, documentId: string, data: Obj): void {
    this.time += 1;
    this.items(uid).set(documentId, { data: structuredClone(data), serverAt: this.time });
    this.announce(uid, [documentId]);
  }

  decoded(uid: string): SyncDocument[] {
    const out: SyncDocument[] = [];
    for (const [id, item] of this.items(uid)) {
      const decoded = SyncDocCodec.decode(id, item.data);
      if (decoded.type === 'doc') out.push(decoded.doc);
    }
    return out;
  }

  read(uid: string, cursor: number, only?: ReadonlySet<string>): [SyncDocument[], number] {
    const rows = [...this.items(uid)].filter(([id, item]) => item.serverAt > cursor && (!only || only.has(id)));
    rows.sort((a, b) => a[1].serverAt - b[1].serverAt);
    const documents: SyncDocument[] = [];
    let newest = cursor;
    for (const [id, item] of rows) {
      newest = Math.max(newest, item.serverAt);
      const decoded = SyncDocCodec.decode(id, item.data);
      if (decoded.type === 'doc') documents.push(decoded.doc);
    }
    return [documents, newest];
  }

  async transact(uid: string, refs: readonly SyncRef[], merge: BatchMerge): Promise<{ written: SyncDocument[]; commit: () => void }> {
    const items = this.items(uid);
    const targets = refs.flatMap((ref) => {
      const id = SyncDocCodec.documentID(ref);
      return id === null ? [] : [{ key: refKey(ref), id }];
    });
    const kept = new Map<string, SyncDocument>();
    const raw = new Map<string, Obj>();
    const withheld = new Set<string>();
    for (const t of targets) {
      const item = items.get(t.id);
      if (!item) continue;
      const decoded = SyncDocCodec.decode(t.id, item.data);
      if (decoded.type === 'newer' || SyncDocCodec.hasUnsafeInteger(item.data)) withheld.add(t.key);
      else if (decoded.type === 'doc') {
        kept.set(t.key, decoded.doc);
        raw.set(t.key, item.data);
      }
    }
    const writes: [string, Obj][] = [];
    const written: SyncDocument[] = [];
    for (const document of merge(kept)) {
      const key = keyOfDocument(document);
      const id = SyncDocCodec.documentID({ kind: document.kind, id: document.doc.id });
      if (id === null || withheld.has(key)) continue;
      let fields: Obj;
      try {
        fields = SyncDocCodec.encode(document);
      } catch {
        continue;
      }
      const stored = raw.get(key);
      if (stored !== undefined) fields = keepUnknownFields(fields, stored, documentSchemas[document.kind]) as Obj;
      writes.push([id, fields]);
      written.push(document);
    }
    await this.beforeCommit?.(uid);
    const commit = () => {
      this.time += 1;
      this.commits += 1;
      for (const [id, fields] of writes) items.set(id, { data: fields, serverAt: this.time });
      this.announce(uid, writes.map(([id]) => id));
    };
    return { written, commit };
  }

  private announce(uid: string, ids: readonly string[]): void {
    if (ids.length === 0) return;
    const only = new Set(ids);
    for (const watcher of this.watchers) {
      if (watcher.uid !== uid) continue;
      const [documents, newest] = this.read(uid, watcher.cursor, only);
      if (documents.length > 0 || newest > watcher.cursor) watcher.device.queueDelivery(watcher, documents, newest);
    }
  }

  watch(watcher: Watcher): () => void {
    this.watchers.add(watcher);
    const [documents, newest] = this.read(watcher.uid, watcher.cursor);
    if (documents.length > 0 || newest > watcher.cursor) watcher.device.queueDelivery(watcher, documents, newest);
    return () => this.watchers.delete(watcher);
  }

  watchersOf(device: MemoryRemote): number {
    return [...this.watchers].filter((w) => w.device === device).length;
  }

  recordDeletion(uid: string): void {
    this.time += 1;
    this.deletions.set(uid, this.time);
  }

  deletion(uid: string): number | null {
    return this.deletions.get(uid) ?? null;
  }

  clearDeletion(uid: string): void {
    this.deletions.delete(uid);
  }

  deleteItems(uid: string, count: number): number {
    const items = this.items(uid);
    const ids = [...items.keys()].slice(0, count);
    for (const id of ids) items.delete(id);
    return ids.length;
  }
}

/** One device's connection to the memory cloud, with faults. */
export class MemoryRemote implements SyncRemote {
  offlineNow = false;
  unauthorized = false;
  /** Ids whose documents the cloud refuses as invalid arguments. */
  readonly rejectIds = new Set<string>();
  /** The next transaction commits, but its answer is lost. */
  loseNextReply = false;
  /** While set, transactions wait here after reading and before committing. */
  hold: Promise<void> | null = null;
  /** The references of each transaction that was attempted. */
  readonly batches: string[][] = [];
  fetches = 0;
  private held: { watcher: Watcher; documents: SyncDocument[]; newest: number }[] = [];

  constructor(readonly cloud: MemoryCloud) {}

  private check(): void {
    if (this.offlineNow) throw new SyncRemoteError('offline');
    if (this.unauthorized) throw new SyncRemoteError('unauthorized');
  }

  async fetch(uid: string, cursor: number): Promise<[SyncDocument[], number]> {
    await turn();
    this.check();
    this.fetches += 1;
    return this.cloud.read(uid, cursor);
  }

  async transact(uid: string, refs: readonly SyncRef[], merge: BatchMerge): Promise<SyncDocument[]> {
    await turn();
    this.batches.push(refs.map(refKey));
    this.check();
    if (refs.some((ref) => this.rejectIds.has(ref.id))) throw new SyncRemoteError('rejected');
    const { written, commit } = await this.cloud.transact(uid, refs, merge);
    if (this.hold) await this.hold;
    await turn();
    this.check();
    commit();
    if (this.loseNextReply) {
      this.loseNextReply = false;
      throw new SyncRemoteError('offline');
    }
    return written;
  }

  listen(uid: string, cursor: number, onDocuments: (d: SyncDocument[], n: number) => void, onError: (e: SyncRemoteError) => void): ListenHandle {
    let ended = false;
    const watcher: Watcher = {
      uid,
      cursor,
      device: this,
      deliver: (documents, newest) => {
        if (!ended) onDocuments(documents, newest);
      },
      fail: (error) => {
        if (ended) return;
        ended = true;
        unwatch();
        onError(error);
      },
    };
    const unwatch = this.cloud.watch(watcher);
    return {
      stop: () => {
        ended = true;
        unwatch();
      },
    };
  }

  /** Deliveries wait while the device is offline, as an open query does, and come on reconnection. */
  queueDelivery(watcher: Watcher, documents: SyncDocument[], newest: number): void {
    this.held.push({ watcher, documents, newest });
    if (!this.offlineNow) this.release();
  }

  private release(): void {
    queueMicrotask(() => {
      if (this.offlineNow) return;
      const held = this.held;
      this.held = [];
      for (const h of held) h.watcher.deliver(h.documents, h.newest);
    });
  }

  setOffline(offline: boolean): void {
    this.offlineNow = offline;
    if (!offline && this.held.length > 0) this.release();
  }

  /** Ends every open query of this device with an error. */
  breakListeners(kind: RemoteErrorKind): number {
    let n = 0;
    for (const w of [...(this.cloud as unknown as { watchers: Set<Watcher> }).watchers]) {
      if (w.device !== this) continue;
      w.fail(new SyncRemoteError(kind));
      n += 1;
    }
    return n;
  }

  async deleteEverything(uid: string): Promise<void> {
    await turn();
    this.check();
    this.cloud.recordDeletion(uid);
    while (this.cloud.deleteItems(uid, 400) > 0) await turn();
  }

  async clearDeletion(uid: string): Promise<void> {
    await turn();
    this.check();
    this.cloud.clearDeletion(uid);
  }

  async deletionRecordedAt(uid: string): Promise<number | null> {
    await turn();
    this.check();
    return this.cloud.deletion(uid);
  }
}
