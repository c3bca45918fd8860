// Sync documents as cloud documents, and the rules that keep fields a newer planner wrote.
import {
  decodeDocument,
  encodeDocument,
  isPlainObject,
  isSyncKind,
  refKey,
  type SyncDocument,
  type SyncKind,
  type SyncRef,
} from './documents';
import { SyncRemoteError, type RemoteErrorKind } from './errors';
import { DOC_VERSION } from './documents';

export type DecodedRemoteDoc = { readonly type: 'invalid' } | { readonly type: 'newer' } | { readonly type: 'doc'; readonly doc: SyncDocument };

type Obj = Record<string, unknown>;

const INVALID: DecodedRemoteDoc = Object.freeze({ type: 'invalid' });
const NEWER: DecodedRemoteDoc = Object.freeze({ type: 'newer' });

/** Keys the cloud reserves ("__name__" and the like) or cannot hold. */
function isReservedKey(key: string): boolean {
  return key === '' || (key.length >= 4 && key.startsWith('__') && key.endsWith('__'));
}

function isUnsafeInteger(value: unknown): boolean {
  return typeof value === 'number' && Number.isInteger(value) && !Number.isSafeInteger(value);
}

function someValue(value: unknown, test: (v: unknown) => boolean, keyTest?: (key: string) => boolean): boolean {
  if (test(value)) return true;
  if (Array.isArray(value)) return value.some((v) => someValue(v, test, keyTest));
  if (isPlainObject(value)) {
    for (const key of Object.keys(value)) {
      if (keyTest?.(key)) return true;
      if (someValue(value[key], test, keyTest)) return true;
    }
  }
  return false;
}

/** Plain assignment keeps objects fast; only "__proto__" needs a defined member. */
function setField(target: Obj, key: string, value: unknown): void {
  if (key === '__proto__') Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

const UNREPRESENTABLE = Symbol('unrepresentable');

/** Stored data as plain values; anything else the cloud can hold cannot be represented. */
function readStored(value: unknown): unknown {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return UNREPRESENTABLE;
    return Object.is(value, -0) ? 0 : value;
  }
  if (Array.isArray(value)) {
    const out: unknown[] = [];
    for (const item of value) {
      const read = readStored(item);
      if (read === UNREPRESENTABLE) return UNREPRESENTABLE;
      out.push(read);
    }
    return out;
  }
  if (isPlainObject(value)) {
    const out: Obj = {};
    for (const key of Object.keys(value)) {
      const read = readStored(value[key]);
      if (read === UNREPRESENTABLE) return UNREPRESENTABLE;
      setField(out, key, read);
    }
    return out;
  }
  return UNREPRESENTABLE;
}

function readTopLevel(data: unknown): Obj {
  const out: Obj = {};
  if (!isPlainObject(data)) return out;
  for (const key of Object.keys(data)) {
    const read = readStored(data[key]);
    if (read === UNREPRESENTABLE) continue;
    setField(out, key, read);
  }
  return out;
}

/** A value the cloud stores as written: texts, booleans, safe numbers, arrays and plain objects. */
function forStore(value: unknown): unknown {
  if (typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number') {
    if (!Number.isFinite(value) || (Number.isInteger(value) && !Number.isSafeInteger(value))) throw new SyncRemoteError('other');
    return value;
  }
  if (Array.isArray(value)) return value.map(forStore);
  if (isPlainObject(value)) {
    const out: Obj = {};
    for (const key of Object.keys(value)) setField(out, key, forStore(value[key]));
    return out;
  }
  throw new SyncRemoteError('other');
}

const ERROR_NUMBERS: Readonly<Record<string, number>> = {
  cancelled: 1,
  unknown: 2,
  'invalid-argument': 3,
  'deadline-exceeded': 4,
  'not-found': 5,
  'already-exists': 6,
  'permission-denied': 7,
  'resource-exhausted': 8,
  'failed-precondition': 9,
  aborted: 10,
  'out-of-range': 11,
  unimplemented: 12,
  internal: 13,
  unavailable: 14,
  'data-loss': 15,
  unauthenticated: 16,
};

export const SyncDocCodec = {
  collection: 'items',
  serverAt: 'serverAt',
  kind: 'kind',

  /** kind + "_" + id; null for an empty id or one holding "/". */
  documentID(ref: SyncRef): string | null {
    if (ref.id === '' || ref.id.includes('/')) return null;
    return `${ref.kind}_${ref.id}`;
  },

  refOf(documentId: string): SyncRef | null {
    const at = documentId.indexOf('_');
    if (at < 0) return null;
    const kind = documentId.slice(0, at);
    const id = documentId.slice(at + 1);
    if (!isSyncKind(kind) || id === '' || id.includes('/')) return null;
    return { kind, id };
  },

  /** The cloud fields of a document, without `serverAt`; raises `SyncRemoteError` "other". */
  encode(document: SyncDocument): Obj {
    if (SyncDocCodec.documentID({ kind: document.kind, id: document.doc.id }) === null) throw new SyncRemoteError('other');
    const json = encodeDocument(document) as Obj;
    if (someValue(json, (v) => typeof v === 'number' && !Number.isSafeInteger(v), isReservedKey)) throw new SyncRemoteError('other');
    const out = forStore(json) as Obj;
    out[SyncDocCodec.kind] = document.kind;
    return out;
  },

  decode(documentId: string, data: unknown): DecodedRemoteDoc {
    const stored = readTopLevel(data);
    const ref = SyncDocCodec.refOf(documentId);
    if (ref === null) return INVALID;
    // A later generation is never rejected as invalid, whatever else it holds.
    const v = stored.v;
    const version = typeof v === 'boolean' ? (v ? 1 : 0) : typeof v === 'number' ? Math.trunc(v) : null;
    if (version !== null && version > DOC_VERSION) return NEWER;
    if (stored[SyncDocCodec.kind] !== ref.kind) return INVALID;
    const rest: Obj = {};
    for (const key of Object.keys(stored)) {
      if (key === SyncDocCodec.serverAt || key === SyncDocCodec.kind) continue;
      setField(rest, key, stored[key]);
    }
    if (someValue(rest, isUnsafeInteger, isReservedKey)) return INVALID;
    let doc: SyncDocument;
    try {
      doc = decodeDocument(ref.kind, rest);
    } catch {
      return INVALID;
    }
    if (doc.kind !== ref.kind || doc.doc.id !== ref.id) return INVALID;
    return doc.doc.v <= DOC_VERSION ? { type: 'doc', doc } : NEWER;
  },

  /** Milliseconds of a cloud timestamp. */
  stamp(seconds: number, nanoseconds: number): number {
    return seconds * 1000 + Math.floor(nanoseconds / 1_000_000);
  },

  /** The timestamp of a cursor; rounded down, also before 1970. */
  timestamp(ms: number): { seconds: number; nanoseconds: number } {
    const seconds = Math.floor(ms / 1000);
    return { seconds, nanoseconds: (ms - seconds * 1000) * 1_000_000 };
  },

  /** The engine's kind of a cloud error code (a name, or its standard number). */
  error(code: unknown): RemoteErrorKind {
    const n = typeof code === 'number' ? code : typeof code === 'string' ? ERROR_NUMBERS[code] : undefined;
    switch (n) {
      case 3:
        return 'rejected';
      case 7:
      case 16:
        return 'unauthorized';
      case 14:
        return 'offline';
      default:
        return 'other';
    }
  },

  hasUnsafeInteger(value: unknown): boolean {
    return someValue(value, isUnsafeInteger);
  },

  refKey,
} as const;

// ---- Keeping unknown fields ---------------------------------------------------------------

export type FieldSchema =
  | { readonly type: 'record'; readonly fields: Readonly<Record<string, FieldSchema | null>> }
  | { readonly type: 'map'; readonly entry: FieldSchema | null }
  | { readonly type: 'list'; readonly element: FieldSchema };

const record = (fields: Record<string, FieldSchema | null>): FieldSchema => ({ type: 'record', fields });
const map = (entry: FieldSchema | null): FieldSchema => ({ type: 'map', entry });

const MARK = record({ on: null, at: null });
const MARKS = map(MARK);
const COMMON = { kind: null, serverAt: null, id: null, v: null, contentAt: null, deletedAt: null };

const CONTENT = record({
  title: null,
  emoji: null,
  color: null,
  slot: null,
  date: null,
  endDate: null,
  scopeStart: null,
  seriesID: null,
  minutes: null,
  startMinute: null,
  repeatRule: null,
  customDays: null,
  customUnit: null,
  customMonthDays: null,
  repeatUntil: null,
  interval: null,
  subtasks: { type: 'list', element: record({ id: null, title: null, minutes: null }) },
  memo: null,
  listID: null,
  priority: null,
  eisenhower: null,
  subTimer: null,
  reminder: null,
});

export const documentSchemas: Readonly<Record<SyncKind, FieldSchema>> = {
  profile: record({ ...COMMON, name: null }),
  list: record({
    ...COMMON,
    profileID: null,
    name: null,
    emoji: null,
    color: null,
    view: record({ groupBy: null, sort: null, showDone: null, showDuration: null }),
    order: null,
    orderAt: null,
  }),
  task: record({
    ...COMMON,
    profileID: null,
    content: CONTENT,
    order: null,
    orderAt: null,
    done: MARKS,
    skipped: MARKS,
    subDone: map(MARKS),
  }),
};


/** The new value, with the stored fields that the schema does not know carried over. */
export function keepUnknownFields(next: unknown, stored: unknown, schema: FieldSchema | null): unknown {
  if (schema === null) return next;
  switch (schema.type) {
    case 'record': {
      if (!isPlainObject(next) || !isPlainObject(stored)) return next;
      const out: Obj = {};
      for (const key of Object.keys(next)) {
        const sub = Object.hasOwn(schema.fields, key) ? schema.fields[key]! : null;
        setField(out, key, sub !== null && Object.hasOwn(stored, key) ? keepUnknownFields(next[key], stored[key], sub) : next[key]);
      }
      for (const key of Object.keys(stored)) {
        if (Object.hasOwn(schema.fields, key) || Object.hasOwn(out, key)) continue;
        setField(out, key, stored[key]);
      }
      return out;
    }
    case 'map': {
      if (!isPlainObject(next) || !isPlainObject(stored)) return next;
      const out: Obj = {};
      for (const key of Object.keys(next)) {
        setField(out, key, Object.hasOwn(stored, key) ? keepUnknownFields(next[key], stored[key], schema.entry) : next[key]);
      }
      return out;
    }
    case 'list': {
      if (!Array.isArray(next) || !Array.isArray(stored)) return next;
      const byId = new Map<unknown, Obj>();
      for (const item of stored) {
        if (isPlainObject(item) && item.id !== null && item.id !== undefined && !byId.has(item.id)) byId.set(item.id, item);
      }
      return next.map((item: unknown) => {
        if (!isPlainObject(item) || item.id === null || item.id === undefined) return item;
        const match = byId.get(item.id);
        return match === undefined ? item : keepUnknownFields(item, match, schema.element);
      });
    }
  }
}
