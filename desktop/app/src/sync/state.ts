// The per-device sync state and its stored text.
import type { KeyValueStorage } from '../store/storage';
import { stateKeyOf } from '../store/storage';
import {
  decodeDocMeta,
  decodeParked,
  encodeDocMeta,
  encodeParked,
  isInt32,
  isPlainObject,
  isSyncKind,
  parseRefKey,
  type DocMeta,
  type JsonRecord,
  type JsonValue,
  type SyncDocument,
} from './documents';

/** The document generation this planner builds its state for. */
export const CURRENT_DOC_VERSION = 1;

export interface SyncState {
  readonly owner?: string;
  readonly wipePending: boolean;
  readonly releasePending: boolean;
  readonly docs: ReadonlyMap<string, DocMeta>;
  readonly dirty: ReadonlySet<string>;
  readonly cursor: number;
  /** Reference-date seconds. */
  readonly lastSyncedAt?: number;
  readonly parked: readonly SyncDocument[];
  readonly remoteDeletedFor?: string;
  readonly docVersion: number;
  readonly mergeNotice?: number;
  readonly mergeNoticeShown: boolean;
}

export function freshSyncState(): SyncState {
  return {
    wipePending: false,
    releasePending: false,
    docs: new Map(),
    dirty: new Set(),
    cursor: 0,
    parked: [],
    docVersion: CURRENT_DOC_VERSION,
    mergeNoticeShown: false,
  };
}

type Mutable<T> = { -readonly [K in keyof T]: T[K] };

/** A copy with the changes; a change to undefined removes an optional member. */
export function withState(state: SyncState, changes: Partial<Mutable<SyncState>>): SyncState {
  const out: Mutable<SyncState> = { ...state };
  for (const key of Object.keys(changes) as (keyof SyncState)[]) {
    const value = changes[key];
    if (value === undefined) delete out[key];
    else (out as Record<string, unknown>)[key] = value;
  }
  return out;
}

export function encodeSyncState(state: SyncState): string {
  const out: JsonRecord = {};
  if (state.owner !== undefined) out.owner = state.owner;
  out.wipePending = state.wipePending;
  if (state.releasePending) out.releasePending = true;
  const docs: JsonRecord = {};
  for (const [key, meta] of state.docs) {
    Object.defineProperty(docs, key, { value: encodeDocMeta(meta), enumerable: true, writable: true, configurable: true });
  }
  out.docs = docs;
  const dirty: JsonValue[] = [];
  for (const key of state.dirty) {
    const ref = parseRefKey(key);
    if (ref !== null) dirty.push({ kind: ref.kind, id: ref.id });
  }
  out.dirty = dirty;
  out.cursor = state.cursor;
  if (state.lastSyncedAt !== undefined) out.lastSyncedAt = state.lastSyncedAt;
  out.parked = state.parked.map(encodeParked);
  if (state.remoteDeletedFor !== undefined) out.remoteDeletedFor = state.remoteDeletedFor;
  out.docVersion = state.docVersion;
  if (state.mergeNotice !== undefined) out.mergeNotice = state.mergeNotice;
  if (state.mergeNoticeShown) out.mergeNoticeShown = true;
  return JSON.stringify(out);
}

class Unreadable extends Error {}

function unreadable(): never {
  throw new Unreadable();
}

function textOf(input: unknown): string {
  if (typeof input === 'string') return input;
  // Checked by internal slot, so bytes from another realm are read too.
  const bytes = ArrayBuffer.isView(input) || Object.prototype.toString.call(input) === '[object ArrayBuffer]';
  if (bytes) {
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(input as ArrayBuffer);
    } catch {
      return unreadable();
    }
  }
  return unreadable();
}

function present(o: Record<string, unknown>, key: string): unknown {
  const value = Object.hasOwn(o, key) ? o[key] : undefined;
  return value === null ? undefined : value;
}

function parse(input: unknown): Mutable<SyncState> & { storedVersion: number } {
  let value: unknown;
  try {
    value = JSON.parse(textOf(input));
  } catch {
    unreadable();
  }
  if (!isPlainObject(value)) unreadable();
  const state: Mutable<SyncState> & { storedVersion: number } = { ...freshSyncState(), storedVersion: 0 };

  const owner = present(value, 'owner');
  if (owner !== undefined) {
    if (typeof owner !== 'string') unreadable();
    state.owner = owner;
  }
  for (const key of ['wipePending', 'releasePending', 'mergeNoticeShown'] as const) {
    const flag = present(value, key);
    if (flag === undefined) continue;
    if (typeof flag !== 'boolean') unreadable();
    state[key] = flag;
  }
  const docs = present(value, 'docs');
  if (docs !== undefined) {
    if (!isPlainObject(docs)) unreadable();
    const map = new Map<string, DocMeta>();
    for (const key of Object.keys(docs)) {
      const meta = decodeDocMeta(docs[key]);
      if (meta === null) unreadable();
      if (parseRefKey(key) !== null) map.set(key, meta);
    }
    state.docs = map;
  }
  const dirty = present(value, 'dirty');
  if (dirty !== undefined) {
    if (!Array.isArray(dirty)) unreadable();
    const set = new Set<string>();
    for (const entry of dirty) {
      if (!isPlainObject(entry)) unreadable();
      const kind = Object.hasOwn(entry, 'kind') ? entry.kind : undefined;
      const id = Object.hasOwn(entry, 'id') ? entry.id : undefined;
      if (!isSyncKind(kind) || typeof id !== 'string') unreadable();
      set.add(`${kind}/${id}`);
    }
    state.dirty = set;
  }
  const cursor = present(value, 'cursor');
  if (cursor !== undefined) {
    if (!Number.isSafeInteger(cursor)) unreadable();
    state.cursor = cursor as number;
  }
  const lastSyncedAt = present(value, 'lastSyncedAt');
  if (lastSyncedAt !== undefined) {
    if (typeof lastSyncedAt !== 'number' || !Number.isFinite(lastSyncedAt)) unreadable();
    state.lastSyncedAt = lastSyncedAt;
  }
  const parked = present(value, 'parked');
  if (parked !== undefined) {
    if (!Array.isArray(parked)) unreadable();
    state.parked = parked.map((form) => decodeParked(form) ?? unreadable());
  }
  const remoteDeletedFor = present(value, 'remoteDeletedFor');
  if (remoteDeletedFor !== undefined) {
    if (typeof remoteDeletedFor !== 'string') unreadable();
    state.remoteDeletedFor = remoteDeletedFor;
  }
  const docVersion = present(value, 'docVersion');
  if (docVersion !== undefined) {
    if (!isInt32(docVersion)) unreadable();
    state.storedVersion = docVersion;
  }
  const mergeNotice = present(value, 'mergeNotice');
  if (mergeNotice !== undefined) {
    if (!isInt32(mergeNotice)) unreadable();
    state.mergeNotice = mergeNotice;
  }
  return state;
}

/** The stored state, and whether it could be read at all (absent counts as readable). */
export function readSyncState(input: unknown, current = CURRENT_DOC_VERSION): { state: SyncState; readable: boolean } {
  if (input === null || input === undefined) return { state: freshSyncState(), readable: true };
  try {
    const { storedVersion, ...state } = parse(input);
    // A new document generation downloads everything again.
    if (storedVersion < current) state.cursor = 0;
    state.docVersion = current;
    return { state, readable: true };
  } catch (error) {
    if (!(error instanceof Unreadable)) throw error;
    return { state: freshSyncState(), readable: false };
  }
}

/** Never fails: anything unreadable gives a fresh state. */
export function decodeSyncState(input: unknown, current = CURRENT_DOC_VERSION): SyncState {
  return readSyncState(input, current).state;
}

// ---- Storage ------------------------------------------------------------------------------

/** Where the engine loads and saves its state. */
export interface SyncStateStore {
  loadState(): SyncState;
  saveState(state: SyncState): void;
}

export type SyncLog = (event: string, fields?: Record<string, unknown>) => void;

/** Where an unreadable stored state is kept, so that nothing in it is lost for good. */
export function stateBackupKeyOf(scope: string): string {
  return `${stateKeyOf(scope)}.unreadable`;
}

export const UNREADABLE_STATE_LOG = 'sync_state_unreadable';

function warnUnreadable(_event: string, fields?: Record<string, unknown>): void {
  console.warn(`Dovrane could not read its sync state and starts afresh; the stored text is kept under "${String(fields?.backupKey)}"`);
}

function windowStorage(): KeyValueStorage {
  if (typeof localStorage === 'undefined') throw new Error('local storage is unavailable');
  return localStorage;
}

/** The sync state under "dovrane:v1:<scope>:state". */
export class SyncStateStorage implements SyncStateStore {
  readonly key: string;
  readonly backupKey: string;
  private readonly kv: () => KeyValueStorage;
  private readonly log: SyncLog;
  private logged = false;

  constructor(scope = 'device', storage?: KeyValueStorage, log: SyncLog = warnUnreadable) {
    this.key = stateKeyOf(scope);
    this.backupKey = stateBackupKeyOf(scope);
    this.kv = storage ? () => storage : windowStorage;
    this.log = log;
  }

  /** Any failure gives a fresh state; an unreadable text is first copied to the backup key. */
  loadState(): SyncState {
    let text: string | null;
    try {
      text = this.kv().getItem(this.key);
    } catch {
      return freshSyncState();
    }
    const { state, readable } = readSyncState(text);
    if (!readable && text !== null) this.keepUnreadable(text);
    return state;
  }

  saveState(state: SyncState): void {
    this.kv().setItem(this.key, encodeSyncState(state));
  }

  private keepUnreadable(text: string): void {
    let kept = false;
    try {
      this.kv().setItem(this.backupKey, text);
      kept = true;
    } catch {
      // Still go on with a fresh state; the log says the copy failed.
    }
    if (this.logged) return;
    this.logged = true;
    this.log(UNREADABLE_STATE_LOG, { backupKey: this.backupKey, kept });
  }
}
