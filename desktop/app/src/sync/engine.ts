// Keeps the planner's document and the account's cloud documents in step.
import { ReferenceDate } from '../time';
import type { AppData } from '../model/records';
import type { PlannerStore } from '../store/plannerStore';
import { deepEqual } from '../model/equal';
import { isTombstone, keyOfDocument, parseRefKey, syncKinds, type SyncDocument, type SyncRef } from './documents';
import { SyncRemoteError, type EngineAuthState, type RemoteErrorKind, type SignOutCheck, type SyncStatus } from './errors';
import { SyncMerge } from './merge';
import { SyncModel } from './model';
import { freshSyncState, withState, type SyncLog, type SyncState, type SyncStateStore } from './state';

export const BATCH_SIZE = 100;
export const CURSOR_OVERLAP_MS = 10_000;
export const DEBOUNCE_MS = 2_000;
/** An upload gives up at its third cycle without progress. */
export const UNPRODUCTIVE_CYCLES = 3;

export interface ListenHandle {
  stop(): void;
}

/** Chooses, for each stored document of a batch (by reference key), what to write. */
export type BatchMerge = (stored: ReadonlyMap<string, SyncDocument>) => SyncDocument[];

/** The cloud as the engine sees it; every failure is a `SyncRemoteError`. */
export interface SyncRemote {
  /** An engine on an offline remote never starts a session. */
  readonly offline?: boolean;
  fetch(uid: string, cursor: number): Promise<[SyncDocument[], number]>;
  transact(uid: string, refs: readonly SyncRef[], merge: BatchMerge): Promise<SyncDocument[]>;
  listen(
    uid: string,
    cursor: number,
    onDocuments: (documents: SyncDocument[], newest: number) => void,
    onError: (error: SyncRemoteError) => void,
  ): ListenHandle;
  deleteEverything(uid: string): Promise<void>;
  clearDeletion(uid: string): Promise<void>;
  deletionRecordedAt(uid: string): Promise<number | null>;
}

/** The remote of an engine without a cloud. */
export class OfflineRemote implements SyncRemote {
  readonly offline = true;

  fetch(_uid: string, cursor: number): Promise<[SyncDocument[], number]> {
    return Promise.resolve([[], cursor]);
  }

  transact(): Promise<SyncDocument[]> {
    return Promise.reject(new SyncRemoteError('offline'));
  }

  listen(): ListenHandle {
    return { stop: () => {} };
  }

  deleteEverything(): Promise<void> {
    return Promise.resolve();
  }

  clearDeletion(): Promise<void> {
    return Promise.resolve();
  }

  deletionRecordedAt(): Promise<number | null> {
    return Promise.resolve(null);
  }
}

export interface SyncTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: SyncTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface SyncEngineOptions {
  store: PlannerStore;
  remote: SyncRemote;
  storage: SyncStateStore;
  now?: () => number;
  debounceMs?: number;
  timers?: SyncTimers;
  log?: SyncLog;
}

/** A job that can be cancelled before it begins. */
export class AccountJob {
  private started = false;
  private dropped = false;
  private finish!: () => void;
  private readonly done = new Promise<void>((resolve) => {
    this.finish = resolve;
  });

  constructor(private readonly body: () => Promise<unknown>) {}

  get begun(): boolean {
    return this.started;
  }

  get cancelled(): boolean {
    return this.dropped;
  }

  cancel(): void {
    if (this.started || this.dropped) return;
    this.dropped = true;
    this.finish();
  }

  join(): Promise<void> {
    return this.done;
  }

  async run(): Promise<void> {
    if (this.dropped || this.started) return;
    this.started = true;
    try {
      await this.body();
    } catch {
      // A failed start ends the job like any other.
    } finally {
      this.finish();
    }
  }
}

type FailureStage = 'fetch' | 'upload' | 'listen';
type HoldReason = 'wipe' | 'release' | 'deletion';

/** Raised inside a pass whose session ended; the pass stops without a report. */
class Abandoned extends Error {}

interface BatchEntry {
  readonly key: string;
  readonly ref: SyncRef;
  readonly doc: SyncDocument;
}

const KIND_RANK: Readonly<Record<string, number>> = Object.fromEntries(syncKinds.map((k, i) => [k, i]));

function kindOf(key: string): string {
  return key.slice(0, key.indexOf('/'));
}

/** Profiles, then lists, then tasks; each by id in code-unit order. */
function uploadOrder(a: string, b: string): number {
  const rank = KIND_RANK[kindOf(a)]! - KIND_RANK[kindOf(b)]!;
  if (rank !== 0) return rank;
  const x = a.slice(a.indexOf('/') + 1);
  const y = b.slice(b.indexOf('/') + 1);
  return x < y ? -1 : x > y ? 1 : 0;
}

function remoteKind(error: unknown): RemoteErrorKind {
  return error instanceof SyncRemoteError ? error.kind : 'other';
}

export class SyncEngine {
  static wallClock(): number {
    return Date.now();
  }

  onUnauthorized: (() => void) | null = null;
  onDeletionUnresolved: ((uid: string) => void) | null = null;
  onReplacementNeeded: ((uid: string, count: number) => void) | null = null;
  onUploaded: (() => void) | null = null;

  private readonly store: PlannerStore;
  private readonly remote: SyncRemote;
  private readonly storage: SyncStateStore;
  private readonly now: () => number;
  private readonly debounceMs: number;
  private readonly timers: SyncTimers;
  private readonly log: SyncLog;

  private state: SyncState;
  private currentStatus: SyncStatus = { type: 'off' };
  private passFinished = false;
  private uid: string | null = null;
  private session = 0;
  private stops = 0;
  private heldUID: string | null = null;
  private awaitingReplacement: string | null = null;
  private deletedUID: string | null = null;
  private withheld = new Set<string>();
  private failed = new Set<string>();
  private withheldTotal = 0;
  private failedTotal = 0;
  private lastError: RemoteErrorKind | null = null;
  private listener: ListenHandle | null = null;
  private debounce: { timer: unknown; cancelled: boolean } | null = null;
  private tail: Promise<unknown> = Promise.resolve();
  private fetched = false;
  private unauthorizedReported = false;
  private wipeAwaitingSave = false;
  private releaseAwaitingSave = false;
  private stateWriteFailed = false;
  /** The store could not save data that sync applied: state writes wait for its next save. */
  private storeSaveOwed = false;
  private startAfterWipe: string | null = null;
  private notice: number | null;
  private accountJob: AccountJob | null = null;
  private queue: (() => unknown)[] = [];
  private pumpTimer: unknown = null;
  private listeners: (() => void)[] = [];
  private reported: { owner: string | undefined; wipe: boolean; release: boolean };
  private readonly logged = new Set<string>();

  constructor(options: SyncEngineOptions) {
    this.store = options.store;
    this.remote = options.remote;
    this.storage = options.storage;
    this.now = options.now ?? SyncEngine.wallClock;
    this.debounceMs = options.debounceMs ?? DEBOUNCE_MS;
    this.timers = options.timers ?? pageTimers;
    this.log = options.log ?? (() => {});
    let loaded: SyncState;
    try {
      loaded = this.storage.loadState();
    } catch {
      loaded = freshSyncState();
    }
    this.state = loaded;
    this.notice = loaded.mergeNoticeShown ? null : (loaded.mergeNotice ?? null);
    this.reported = { owner: loaded.owner, wipe: loaded.wipePending, release: loaded.releasePending };
    this.store.onDataChange = (old, next) => this.record(old, next);
    this.store.onSaved = () => this.storeSaved();
  }

  // ---- Observation -----------------------------------------------------------------------

  observe(listener: () => void): { close(): void } {
    this.listeners = [...this.listeners, listener];
    return {
      close: () => {
        this.listeners = this.listeners.filter((l) => l !== listener);
      },
    };
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }

  get status(): SyncStatus {
    return this.currentStatus;
  }

  get firstPassFinished(): boolean {
    return this.passFinished;
  }

  get withheldCount(): number {
    return this.withheldTotal;
  }

  get failedCount(): number {
    return this.failedTotal;
  }

  get mergeNotice(): number | null {
    return this.notice;
  }

  get dataOwner(): string | null {
    return this.state.owner ?? null;
  }

  get hasSyncedOwner(): boolean {
    return this.state.owner !== undefined && this.state.lastSyncedAt !== undefined && !this.state.wipePending;
  }

  get isWipePending(): boolean {
    return this.state.wipePending;
  }

  get isReleasePending(): boolean {
    return this.state.releasePending;
  }

  isHoldingDeletion(uid: string): boolean {
    return this.state.remoteDeletedFor === uid;
  }

  /** The persisted state as it stands (read-only). */
  get syncState(): SyncState {
    return this.state;
  }

  private setStatus(status: SyncStatus): void {
    this.currentStatus = status;
    this.notify();
  }

  private setFirstPassFinished(value: boolean): void {
    if (this.passFinished === value) return;
    this.passFinished = value;
    this.notify();
  }

  private setMergeNotice(value: number | null): void {
    if (this.notice === value) return;
    this.notice = value;
    this.notify();
  }

  private lastSuccess(): number | null {
    return this.state.lastSyncedAt === undefined ? null : ReferenceDate.instant(this.state.lastSyncedAt);
  }

  // ---- Jobs ------------------------------------------------------------------------------

  private launch(job: () => unknown): void {
    this.queue.push(job);
    if (this.pumpTimer !== null) return;
    this.pumpTimer = this.timers.set(() => {
      this.pumpTimer = null;
      this.pump();
    }, 0);
  }

  private pump(): void {
    while (this.queue.length > 0) {
      const job = this.queue.shift()!;
      try {
        const result = job();
        if (result instanceof Promise) result.catch(() => {});
      } catch {
        // A failing job never stops the ones behind it.
      }
    }
  }

  // ---- Start and stop --------------------------------------------------------------------

  accountDidChange(auth: EngineAuthState): AccountJob | null {
    if (this.accountJob !== null && !this.accountJob.begun) this.accountJob.cancel();
    this.accountJob = null;
    if (auth.type !== 'signedIn') {
      this.stop();
      return null;
    }
    const uid = auth.summary.id;
    const job = new AccountJob(() => this.start(uid));
    this.accountJob = job;
    this.launch(() => job.run());
    return job;
  }

  async start(uid: string): Promise<boolean> {
    const stops = this.stops;
    let result = false;
    try {
      result = await this.begin(uid);
    } finally {
      if (stops === this.stops) this.setFirstPassFinished(true);
    }
    return result;
  }

  private async begin(uid: string): Promise<boolean> {
    if (this.remote.offline === true) return false;
    if ((this.state.wipePending || this.state.releasePending) && !this.finishPendingWipeIfNeeded()) {
      if (this.wipeAwaitingSave || this.releaseAwaitingSave) this.startAfterWipe = uid;
      this.reportHold(this.state.wipePending ? 'wipe' : 'release');
      return false;
    }
    if (uid === this.deletedUID) {
      this.holdDeletion(uid);
      return false;
    }
    if (uid === this.uid) return this.runPass(true);
    this.endSession();
    if (this.store.loadFailed || this.state.wipePending || this.state.releasePending) {
      if (this.state.wipePending) this.reportHold('wipe');
      else if (this.state.releasePending) this.reportHold('release');
      return false;
    }
    const owner = this.state.owner;
    if (owner !== undefined && owner !== uid) {
      const count = this.state.remoteDeletedFor === owner ? 0 : this.unsentCount();
      if (count > 0) {
        this.awaitingReplacement = uid;
        this.setStatus({ type: 'off' });
        this.onReplacementNeeded?.(uid, count);
        return false;
      }
      if (!this.clearDevice()) return false;
    }
    if (this.state.owner === undefined) {
      this.state = withState(SyncModel.adopt(this.store.data, this.state), { owner: uid });
    }
    this.persist();
    if (this.state.remoteDeletedFor === uid) {
      this.holdDeletion(uid);
      return false;
    }
    this.heldUID = null;
    this.awaitingReplacement = null;
    this.uid = uid;
    return this.runPass(true);
  }

  stop(): void {
    this.endSession();
    this.startAfterWipe = null;
    this.heldUID = null;
    this.awaitingReplacement = null;
    this.setStatus({ type: 'off' });
    this.stops += 1;
    this.setFirstPassFinished(false);
  }

  private endSession(): void {
    this.session += 1;
    this.uid = null;
    this.fetched = false;
    this.withheld = new Set();
    this.failed = new Set();
    this.setCounts();
    this.listener?.stop();
    this.listener = null;
    this.cancelDebounce();
  }

  private holdDeletion(uid: string): void {
    this.heldUID = uid;
    this.setStatus({ type: 'failed', lastSuccess: this.lastSuccess() });
    this.reportHold('deletion');
    this.onDeletionUnresolved?.(uid);
  }

  async syncNow(): Promise<void> {
    if (this.uid === null) {
      const next = this.heldUID ?? this.awaitingReplacement;
      if (next !== null) await this.start(next);
      return;
    }
    await this.runPass(true);
  }

  async flush(): Promise<void> {
    if (this.uid !== null && this.state.dirty.size > 0) await this.runPass(false);
  }

  // ---- Local changes ---------------------------------------------------------------------

  private record(old: AppData, next: AppData): void {
    if (this.state.owner === undefined || this.state.wipePending || this.state.releasePending) return;
    const updated = SyncModel.record(old, next, this.state, this.now());
    if (updated === this.state) return;
    this.state = updated;
    this.persist();
    if (updated.dirty.size > 0) this.scheduleUpload();
  }

  private scheduleUpload(): void {
    if (this.uid === null) return;
    this.cancelDebounce();
    const session = this.session;
    const pending = { timer: null as unknown, cancelled: false };
    pending.timer = this.timers.set(() => {
      this.launch(() => {
        if (pending.cancelled || session !== this.session) return;
        if (this.debounce === pending) this.debounce = null;
        return this.runPass(false);
      });
    }, this.debounceMs);
    this.debounce = pending;
  }

  private cancelDebounce(): void {
    const pending = this.debounce;
    if (pending === null) return;
    pending.cancelled = true;
    this.timers.clear(pending.timer);
    this.debounce = null;
  }

  // ---- Passes ----------------------------------------------------------------------------

  private runPass(full: boolean): Promise<boolean> {
    this.cancelDebounce();
    const session = this.session;
    const run = this.tail.then(() => {
      this.pump();
      return this.pass(full, session);
    });
    this.tail = run.catch(() => {});
    return run.then(
      (ok) => {
        this.pump();
        if (session === this.session && (full || ok)) this.openListenerIfNeeded();
        return ok;
      },
      () => false,
    );
  }

  private async pass(full: boolean, session: number): Promise<boolean> {
    const uid = this.uid;
    if (session !== this.session || uid === null) return false;
    this.setStatus({ type: 'syncing' });
    if (full) this.unauthorizedReported = false;
    let stage: FailureStage = 'fetch';
    const wrote = { any: false };
    try {
      if (full) {
        const firstEver = this.state.cursor === 0 && this.state.lastSyncedAt === undefined;
        const [documents, newest] = await this.remote.fetch(uid, this.state.cursor);
        this.pump();
        if (session !== this.session) return false;
        this.reportFirstMerge(documents, firstEver);
        this.receive(documents, newest);
        this.fetched = true;
      }
      stage = 'upload';
      const handled = await this.upload(full, uid, session, wrote);
      if (this.fetched && handled) {
        this.state = withState(this.state, { lastSyncedAt: ReferenceDate.seconds(this.now()) });
        this.persist();
      }
      if (!handled) {
        // Dirty records are left: not up to date until they are sent.
        this.fail('other');
        this.reportFailure('upload');
        return false;
      }
      this.lastError = null;
      this.openListenerIfNeeded();
      this.setStatus({ type: 'upToDate', at: this.now() });
      return true;
    } catch (error) {
      if (error instanceof Abandoned || session !== this.session) return false;
      this.fail(remoteKind(error));
      this.reportFailure(stage);
      return false;
    } finally {
      if (wrote.any && session === this.session) this.onUploaded?.();
    }
  }

  private fail(kind: RemoteErrorKind): void {
    this.lastError = kind;
    this.setStatus({ type: 'failed', lastSuccess: this.lastSuccess() });
    if (kind === 'unauthorized' && !this.unauthorizedReported) {
      this.unauthorizedReported = true;
      this.onUnauthorized?.();
    }
  }

  // ---- Receiving -------------------------------------------------------------------------

  /** Folds merged documents into the store; answers whether the store saved them. */
  private fold(documents: readonly SyncDocument[]): boolean {
    const { data, state } = SyncModel.apply(documents, this.store.data, this.state);
    this.state = state;
    if (data === this.store.data) return true;
    const saved = this.store.replaceDataFromSync(data);
    if (!saved) this.storeSaveOwed = true;
    return saved;
  }

  private receive(documents: readonly SyncDocument[], newest: number): void {
    const data = this.store.data;
    const collected: SyncDocument[] = [];
    let dirty: Set<string> | null = null;
    for (const received of documents) {
      const key = keyOfDocument(received);
      const local = SyncModel.document(key, data, this.state);
      const merged = local === null ? received : SyncMerge.merge(local, received);
      if (!deepEqual(merged, received) && !this.state.dirty.has(key)) {
        dirty ??= new Set(this.state.dirty);
        dirty.add(key);
      }
      if (local === null || !deepEqual(merged, local)) collected.push(merged);
    }
    if (dirty !== null) this.state = withState(this.state, { dirty });
    let saved = true;
    if (collected.length > 0 || this.state.parked.length > 0) saved = this.fold(collected);
    // What the store could not save must be fetched again.
    if (saved) this.state = withState(this.state, { cursor: Math.max(this.state.cursor, newest - CURSOR_OVERLAP_MS) });
    this.persist();
  }

  // ---- Upload ----------------------------------------------------------------------------

  private nextBatch(): BatchEntry[] {
    const keys = [...this.state.dirty].filter((k) => !this.withheld.has(k) && !this.failed.has(k)).sort(uploadOrder);
    const batch: BatchEntry[] = [];
    let dropped: Set<string> | null = null;
    const data = this.store.data;
    for (const key of keys) {
      if (batch.length >= BATCH_SIZE) break;
      const doc = SyncModel.document(key, data, this.state);
      const ref = parseRefKey(key);
      if (doc === null || ref === null) {
        dropped ??= new Set(this.state.dirty);
        dropped.delete(key);
        continue;
      }
      batch.push({ key, ref, doc });
    }
    if (dropped !== null) this.state = withState(this.state, { dirty: dropped });
    return batch;
  }

  private async upload(full: boolean, uid: string, session: number, wrote: { any: boolean }): Promise<boolean> {
    if (full) {
      this.withheld = new Set();
      this.failed = new Set();
    }
    let unproductive = 0;
    try {
      for (;;) {
        const dirtyAtStart = this.state.dirty.size;
        const withheldAtStart = this.withheld.size;
        const failedAtStart = this.failed.size;
        const batch = this.nextBatch();
        if (batch.length === 0) {
          this.persist();
          return true;
        }
        const written = await this.write(batch, uid, session);
        this.pump();
        if (session !== this.session) throw new Abandoned();
        if (written.length > 0) wrote.any = true;
        const writtenKeys = new Set(written.map(keyOfDocument));
        for (const entry of batch) {
          if (!writtenKeys.has(entry.key) && !this.failed.has(entry.key)) this.withheld.add(entry.key);
        }
        this.absorb(written, new Map(batch.map((entry) => [entry.key, entry.doc] as const)));
        const productive =
          this.withheld.size > withheldAtStart || this.failed.size > failedAtStart || this.state.dirty.size < dirtyAtStart;
        if (!productive && ++unproductive >= UNPRODUCTIVE_CYCLES) return false;
      }
    } finally {
      if (session === this.session) {
        const dirty = this.state.dirty;
        this.withheld = new Set([...this.withheld].filter((k) => dirty.has(k)));
        this.failed = new Set([...this.failed].filter((k) => dirty.has(k)));
        this.setCounts();
      }
    }
  }

  private setCounts(): void {
    if (this.withheldTotal === this.withheld.size && this.failedTotal === this.failed.size) return;
    this.withheldTotal = this.withheld.size;
    this.failedTotal = this.failed.size;
    this.notify();
  }

  private async write(batch: readonly BatchEntry[], uid: string, session: number): Promise<SyncDocument[]> {
    try {
      return await this.remote.transact(
        uid,
        batch.map((entry) => entry.ref),
        (stored) =>
          batch.map((entry) => {
            const cloud = stored.get(entry.key);
            return cloud === undefined ? entry.doc : SyncMerge.merge(entry.doc, cloud);
          }),
      );
    } catch (error) {
      if (!(error instanceof SyncRemoteError) || error.kind !== 'rejected') throw error;
      if (session !== this.session) throw new Abandoned();
      if (batch.length === 1) {
        this.failed.add(batch[0]!.key);
        this.reportFailure('upload');
        return [];
      }
      const half = Math.floor(batch.length / 2);
      const first = await this.write(batch.slice(0, half), uid, session);
      const rest = await this.write(batch.slice(half), uid, session);
      return [...first, ...rest];
    }
  }

  private absorb(written: readonly SyncDocument[], sent: ReadonlyMap<string, SyncDocument>): void {
    const data = this.store.data;
    const collected: SyncDocument[] = [];
    let dirty: Set<string> | null = null;
    for (const doc of written) {
      const key = keyOfDocument(doc);
      const local = SyncModel.document(key, data, this.state);
      const original = sent.get(key);
      if (local !== null && original !== undefined && deepEqual(local, original)) {
        dirty ??= new Set(this.state.dirty);
        dirty.delete(key);
      }
      if (local === null) continue;
      const merged = SyncMerge.merge(local, doc);
      if (!deepEqual(merged, local)) collected.push(merged);
    }
    if (dirty !== null) this.state = withState(this.state, { dirty });
    if (collected.length > 0) this.fold(collected);
    this.persist();
  }

  // ---- Live listener ---------------------------------------------------------------------

  private openListenerIfNeeded(): void {
    const uid = this.uid;
    if (uid === null || this.listener !== null || this.lastError === 'unauthorized') return;
    const session = this.session;
    let ended = false;
    let handle: ListenHandle | null = null;
    const onError = (error: SyncRemoteError) => {
      if (ended || session !== this.session) return;
      ended = true;
      handle?.stop();
      if (this.listener === handle) this.listener = null;
      this.fail(remoteKind(error));
      this.reportFailure('listen');
    };
    handle = this.remote.listen(
      uid,
      this.state.cursor,
      (documents, newest) => {
        this.launch(() => {
          if (session !== this.session) return;
          this.receive(documents, newest);
          if (this.state.dirty.size > 0) this.scheduleUpload();
        });
      },
      onError,
    );
    if (ended) handle.stop();
    else this.listener = handle;
  }

  // ---- First merge -----------------------------------------------------------------------

  private reportFirstMerge(documents: readonly SyncDocument[], firstEver: boolean): void {
    if (!firstEver) return;
    const local = this.store.data.profiles;
    if (local.length === 0) return;
    const ids = new Set(local.map((p) => p.id));
    let count = 0;
    for (const d of documents) if (d.kind === 'profile' && !isTombstone(d.doc) && !ids.has(d.doc.id)) count += 1;
    if (count === 0) return;
    this.log('sync_first_merge', { deviceProfiles: local.length, accountProfiles: count });
    if (this.state.mergeNoticeShown) return;
    this.state = withState(this.state, { mergeNotice: count });
    this.setMergeNotice(count);
  }

  dismissMergeNotice(): void {
    this.state = withState(this.state, { mergeNotice: undefined, mergeNoticeShown: true });
    this.setMergeNotice(null);
    this.persist();
  }

  // ---- Device data around account changes ------------------------------------------------

  private unsentCount(): number {
    const data = this.store.data;
    let count = 0;
    for (const key of this.state.dirty) if (SyncModel.document(key, data, this.state) !== null) count += 1;
    return count;
  }

  private syncableCount(): number {
    let count = 0;
    for (const profile of this.store.data.profiles) {
      count += 1;
      for (const list of profile.lists) if (!SyncModel.isLocalOnlyList(list)) count += 1;
      for (const task of profile.tasks) if (!SyncModel.isLocalOnly(task, profile)) count += 1;
    }
    return count;
  }

  async prepareForSignOut(uid: string): Promise<SignOutCheck> {
    if (uid === this.uid) await this.runPass(false);
    const s = this.state;
    const owns = s.owner === uid && !s.wipePending && !s.releasePending && s.remoteDeletedFor === undefined;
    const count = uid === this.uid || owns ? this.unsentCount() : this.syncableCount();
    return count === 0 ? { type: 'clean' } : { type: 'unsynced', count };
  }

  wipeLocal(): boolean {
    this.stop();
    return this.clearDevice();
  }

  /** Marks a wipe, then resets the store; the store's save completes it. Answers whether it did at once. */
  private clearDevice(): boolean {
    this.state = withState(this.state, { wipePending: true });
    this.persist(true);
    this.wipeAwaitingSave = true;
    this.store.resetForSignedOutDevice();
    return !this.state.wipePending;
  }

  releaseNeverSyncedDevice(): void {
    const s = this.state;
    if (s.owner === undefined || s.lastSyncedAt !== undefined) return;
    if (s.remoteDeletedFor !== undefined || this.heldUID !== null || this.deletedUID !== null) return;
    if (s.wipePending || s.releasePending) return;
    this.stop();
    this.state = withState(this.state, { releasePending: true });
    this.persist(true);
    this.applyRelease();
  }

  private applyRelease(): boolean {
    this.releaseAwaitingSave = true;
    this.store.replaceDataFromSync(SyncModel.keepingUnconfirmed(this.store.data, this.state));
    return !this.state.releasePending;
  }

  private storeSaved(): void {
    this.storeSaveOwed = false;
    let completed = false;
    if (this.wipeAwaitingSave) {
      this.wipeAwaitingSave = false;
      completed = this.state.wipePending;
    } else if (this.releaseAwaitingSave) {
      this.releaseAwaitingSave = false;
      completed = this.state.releasePending;
    }
    if (completed) {
      this.state = freshSyncState();
      this.setMergeNotice(null);
      this.persist(true);
      const uid = this.startAfterWipe;
      if (uid !== null) {
        this.startAfterWipe = null;
        this.launch(() => this.start(uid));
      }
    } else if (this.stateWriteFailed) {
      this.persist();
    }
  }

  finishPendingWipeIfNeeded(): boolean {
    if (this.state.releasePending && !this.state.wipePending) {
      if (this.releaseAwaitingSave) return false;
      this.endSession();
      this.setStatus({ type: 'off' });
      return this.applyRelease();
    }
    if (this.state.wipePending) {
      if (this.wipeAwaitingSave) return false;
      this.endSession();
      this.setStatus({ type: 'off' });
      return this.clearDevice();
    }
    return true;
  }

  async replaceDeviceData(uid: string): Promise<void> {
    if (this.state.owner !== undefined && this.state.owner !== uid) this.wipeLocal();
    await this.start(uid);
  }

  markAllDirty(): void {
    if (this.state.releasePending) return;
    const adopted = SyncModel.adopt(this.store.data, this.state);
    this.state = withState(adopted, { dirty: new Set([...adopted.dirty, ...adopted.docs.keys()]) });
    this.persist();
    this.scheduleUpload();
  }

  // ---- Account deletion ------------------------------------------------------------------

  async deleteRemoteData(uid: string): Promise<void> {
    if (this.state.owner !== undefined && this.state.owner !== uid) throw new SyncRemoteError('other');
    this.stop();
    this.deletedUID = uid;
    this.state = withState(this.state, { remoteDeletedFor: uid });
    this.persist();
    await this.tail;
    try {
      await this.remote.deleteEverything(uid);
    } catch (error) {
      this.deletedUID = null;
      throw error instanceof SyncRemoteError ? error : new SyncRemoteError('other');
    }
  }

  clearRemoteDeletion(uid: string): Promise<void> {
    return this.remote.clearDeletion(uid);
  }

  remoteDeletionRecordedAt(uid: string): Promise<number | null> {
    return this.remote.deletionRecordedAt(uid);
  }

  async resumeAfterFailedDeletion(uid: string): Promise<void> {
    if (this.state.releasePending) return;
    this.deletedUID = null;
    this.state = withState(this.state, { remoteDeletedFor: undefined });
    this.markAllDirty();
    await this.start(uid);
  }

  // ---- Persistence and diagnostics -------------------------------------------------------

  /** Saves the state; `force` writes even while the store owes a save (wipe and release marks). */
  private persist(force = false): void {
    if (this.storeSaveOwed && !force) {
      // The stored state must never run ahead of the stored planner document.
      this.stateWriteFailed = true;
    } else {
      try {
        this.storage.saveState(this.state);
        this.stateWriteFailed = false;
      } catch {
        this.stateWriteFailed = true;
      }
    }
    const s = this.state;
    const r = this.reported;
    if (r.owner !== s.owner || r.wipe !== s.wipePending || r.release !== s.releasePending) {
      this.reported = { owner: s.owner, wipe: s.wipePending, release: s.releasePending };
      this.notify();
    }
  }

  private reportFailure(stage: FailureStage): void {
    if (this.logged.has(`fail:${stage}`)) return;
    this.logged.add(`fail:${stage}`);
    this.log('sync_fail', { stage });
  }

  private reportHold(reason: HoldReason): void {
    if (this.logged.has(`hold:${reason}`)) return;
    this.logged.add(`hold:${reason}`);
    this.log('sync_hold', { reason });
  }
}
