// Sync documents (one per synced profile, list and task), their JSON, the parked form and
// the per-record metadata kept beside the planner's own document.
import { isCustomUnit, isRepeatRule, isSlot, setOwn } from '../model/records';
import type { CustomUnit, ListView, RepeatRule, Slot } from '../model/records';

export type SyncKind = 'profile' | 'list' | 'task';
export const syncKinds: readonly SyncKind[] = ['profile', 'list', 'task'];

export function isSyncKind(value: unknown): value is SyncKind {
  return value === 'profile' || value === 'list' || value === 'task';
}

export interface SyncRef {
  readonly kind: SyncKind;
  readonly id: string;
}

/** "task/<id>" and so on. */
export function refKey(ref: SyncRef): string {
  return `${ref.kind}/${ref.id}`;
}

/** The reference of a key, or null when the text before the first "/" is not a kind. */
export function parseRefKey(key: string): SyncRef | null {
  const slash = key.indexOf('/');
  if (slash < 0) return null;
  const kind = key.slice(0, slash);
  if (!isSyncKind(kind)) return null;
  return { kind, id: key.slice(slash + 1) };
}

/** A last-writer-wins register for one day. */
export interface DoneMark {
  readonly on: boolean;
  readonly at: number;
}

export type Marks = ReadonlyMap<string, DoneMark>;
export type SubMarks = ReadonlyMap<string, Marks>;

// Shared empty maps; marks are never changed in place.
export const NO_MARKS: Marks = new Map();
export const NO_SUB_MARKS: SubMarks = new Map();

export interface SubtaskContent {
  readonly id: string;
  readonly title: string;
  readonly minutes: number;
}

/** The synced part of a task. */
export interface TaskContent {
  readonly title: string;
  readonly emoji: string;
  readonly color: string;
  readonly slot: Slot;
  readonly date: string;
  readonly endDate?: string;
  readonly scopeStart?: string;
  readonly seriesID?: string;
  readonly minutes: number;
  readonly startMinute: number;
  readonly repeatRule: RepeatRule;
  readonly customDays: readonly number[];
  readonly customUnit?: CustomUnit;
  readonly customMonthDays?: readonly number[];
  readonly repeatUntil?: string;
  readonly interval: number;
  readonly subtasks: readonly SubtaskContent[];
  readonly memo: string;
  readonly listID?: string;
  readonly priority: string;
  readonly eisenhower: string;
  readonly subTimer: boolean;
  readonly reminder: boolean;
}

export interface ProfileDoc {
  readonly id: string;
  readonly v: number;
  readonly name: string;
  readonly contentAt: number;
  readonly deletedAt?: number;
}

export interface ListDoc {
  readonly id: string;
  readonly v: number;
  readonly profileID: string;
  readonly name: string;
  readonly emoji: string;
  readonly color?: string;
  readonly view?: ListView;
  readonly contentAt: number;
  readonly order: string;
  readonly orderAt: number;
  readonly deletedAt?: number;
}

export interface TaskDoc {
  readonly id: string;
  readonly v: number;
  readonly profileID: string;
  readonly content: TaskContent;
  readonly contentAt: number;
  readonly order: string;
  readonly orderAt: number;
  readonly deletedAt?: number;
  readonly done: Marks;
  readonly skipped: Marks;
  readonly subDone: SubMarks;
}

export type SyncDocument =
  | { readonly kind: 'profile'; readonly doc: ProfileDoc }
  | { readonly kind: 'list'; readonly doc: ListDoc }
  | { readonly kind: 'task'; readonly doc: TaskDoc };

export function refOfDocument(document: SyncDocument): SyncRef {
  return { kind: document.kind, id: document.doc.id };
}

export function keyOfDocument(document: SyncDocument): string {
  return `${document.kind}/${document.doc.id}`;
}

/** The version this planner writes; documents above it are left unapplied. */
export const DOC_VERSION = 1;

// ---- Decoding -----------------------------------------------------------------------------

/** A document that does not read as its kind. */
export class InvalidDocument extends Error {
  constructor() {
    super('invalid document');
    this.name = 'InvalidDocument';
  }
}

type Obj = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Obj {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function bad(): never {
  throw new InvalidDocument();
}

function obj(value: unknown): Obj {
  if (!isPlainObject(value)) bad();
  return value;
}

function own(o: Obj, key: string): unknown {
  return Object.hasOwn(o, key) ? o[key] : undefined;
}

function text(o: Obj, key: string): string {
  const v = own(o, key);
  if (typeof v !== 'string') bad();
  return v;
}

function bool(o: Obj, key: string): boolean {
  const v = own(o, key);
  if (typeof v !== 'boolean') bad();
  return v;
}

export function isInt32(v: unknown): v is number {
  return typeof v === 'number' && Number.isInteger(v) && v >= -2147483648 && v <= 2147483647;
}

function int32(o: Obj, key: string): number {
  const v = own(o, key);
  if (!isInt32(v)) bad();
  return v;
}

function time(o: Obj, key: string): number {
  const v = own(o, key);
  if (!Number.isSafeInteger(v)) bad();
  return v as number;
}

/** Absent and null read as absent. */
function optional<T>(o: Obj, key: string, read: (o: Obj, key: string) => T): T | undefined {
  const v = own(o, key);
  if (v === undefined || v === null) return undefined;
  return read(o, key);
}

function int32s(value: unknown): number[] {
  if (!Array.isArray(value)) bad();
  for (const n of value) if (!isInt32(n)) bad();
  return value.slice() as number[];
}

function readMark(value: unknown): DoneMark {
  const o = obj(value);
  return { on: bool(o, 'on'), at: time(o, 'at') };
}

function readMarks(value: unknown): Marks {
  const o = obj(value);
  const keys = Object.keys(o);
  if (keys.length === 0) return NO_MARKS;
  const out = new Map<string, DoneMark>();
  for (const key of keys) out.set(key, readMark(o[key]));
  return out;
}

function readSubMarks(value: unknown): SubMarks {
  const o = obj(value);
  const keys = Object.keys(o);
  if (keys.length === 0) return NO_SUB_MARKS;
  const out = new Map<string, Marks>();
  for (const key of keys) out.set(key, readMarks(o[key]));
  return out;
}

function readView(value: unknown): ListView {
  const o = obj(value);
  return {
    groupBy: text(o, 'groupBy') as ListView['groupBy'],
    sort: text(o, 'sort') as ListView['sort'],
    showDone: bool(o, 'showDone'),
    showDuration: bool(o, 'showDuration'),
  };
}

function readSubtask(value: unknown): SubtaskContent {
  const o = obj(value);
  return { id: text(o, 'id'), title: text(o, 'title'), minutes: int32(o, 'minutes') };
}

function put<T extends object>(target: T, key: string, value: unknown): void {
  if (value !== undefined) (target as Obj)[key] = value;
}

function readContent(value: unknown): TaskContent {
  const o = obj(value);
  const slot = own(o, 'slot');
  if (!isSlot(slot)) bad();
  const repeatRule = own(o, 'repeatRule');
  if (!isRepeatRule(repeatRule)) bad();
  const customUnit = own(o, 'customUnit');
  if (customUnit !== undefined && customUnit !== null && !isCustomUnit(customUnit)) bad();
  const subtasks = own(o, 'subtasks');
  if (!Array.isArray(subtasks)) bad();
  const monthDays = own(o, 'customMonthDays');
  const c: Obj = {
    title: text(o, 'title'),
    emoji: text(o, 'emoji'),
    color: text(o, 'color'),
    slot,
    date: text(o, 'date'),
  };
  put(c, 'endDate', optional(o, 'endDate', text));
  put(c, 'scopeStart', optional(o, 'scopeStart', text));
  put(c, 'seriesID', optional(o, 'seriesID', text));
  c.minutes = int32(o, 'minutes');
  c.startMinute = int32(o, 'startMinute');
  c.repeatRule = repeatRule;
  c.customDays = int32s(own(o, 'customDays'));
  put(c, 'customUnit', customUnit ?? undefined);
  put(c, 'customMonthDays', monthDays === undefined || monthDays === null ? undefined : int32s(monthDays));
  put(c, 'repeatUntil', optional(o, 'repeatUntil', text));
  c.interval = int32(o, 'interval');
  c.subtasks = subtasks.map(readSubtask);
  c.memo = text(o, 'memo');
  put(c, 'listID', optional(o, 'listID', text));
  c.priority = text(o, 'priority');
  c.eisenhower = text(o, 'eisenhower');
  c.subTimer = bool(o, 'subTimer');
  c.reminder = bool(o, 'reminder');
  return c as unknown as TaskContent;
}

function readProfile(o: Obj): ProfileDoc {
  const d: Obj = { id: text(o, 'id'), v: int32(o, 'v'), name: text(o, 'name'), contentAt: time(o, 'contentAt') };
  put(d, 'deletedAt', optional(o, 'deletedAt', time));
  return d as unknown as ProfileDoc;
}

function readList(o: Obj): ListDoc {
  const d: Obj = {
    id: text(o, 'id'),
    v: int32(o, 'v'),
    profileID: text(o, 'profileID'),
    name: text(o, 'name'),
    emoji: text(o, 'emoji'),
  };
  put(d, 'color', optional(o, 'color', text));
  const view = own(o, 'view');
  put(d, 'view', view === undefined || view === null ? undefined : readView(view));
  d.contentAt = time(o, 'contentAt');
  d.order = text(o, 'order');
  d.orderAt = time(o, 'orderAt');
  put(d, 'deletedAt', optional(o, 'deletedAt', time));
  return d as unknown as ListDoc;
}

function readTask(o: Obj): TaskDoc {
  const d: Obj = {
    id: text(o, 'id'),
    v: int32(o, 'v'),
    profileID: text(o, 'profileID'),
    content: readContent(own(o, 'content')),
    contentAt: time(o, 'contentAt'),
    order: text(o, 'order'),
    orderAt: time(o, 'orderAt'),
  };
  put(d, 'deletedAt', optional(o, 'deletedAt', time));
  d.done = readMarks(own(o, 'done'));
  d.skipped = readMarks(own(o, 'skipped'));
  d.subDone = readSubMarks(own(o, 'subDone'));
  return d as unknown as TaskDoc;
}

/** Reads a document of the given kind; raises `InvalidDocument` on any failure. */
export function decodeDocument(kind: SyncKind, value: unknown): SyncDocument {
  const o = obj(value);
  switch (kind) {
    case 'profile':
      return { kind, doc: readProfile(o) };
    case 'list':
      return { kind, doc: readList(o) };
    case 'task':
      return { kind, doc: readTask(o) };
    default:
      return bad();
  }
}

// ---- Encoding -----------------------------------------------------------------------------

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };
export type JsonRecord = { [key: string]: JsonValue };

function marksJson(marks: Marks): JsonRecord {
  const out: JsonRecord = {};
  for (const [day, mark] of marks) setOwn(out, day, { on: mark.on, at: mark.at });
  return out;
}

function subMarksJson(marks: SubMarks): JsonRecord {
  const out: JsonRecord = {};
  for (const [id, inner] of marks) setOwn(out, id, marksJson(inner));
  return out;
}

function viewJson(view: ListView): JsonRecord {
  return { groupBy: view.groupBy, sort: view.sort, showDone: view.showDone, showDuration: view.showDuration };
}

function putJson(target: JsonRecord, key: string, value: JsonValue | undefined): void {
  if (value !== undefined) target[key] = value;
}

export function contentJson(c: TaskContent): JsonRecord {
  const out: JsonRecord = { title: c.title, emoji: c.emoji, color: c.color, slot: c.slot, date: c.date };
  putJson(out, 'endDate', c.endDate);
  putJson(out, 'scopeStart', c.scopeStart);
  putJson(out, 'seriesID', c.seriesID);
  out.minutes = c.minutes;
  out.startMinute = c.startMinute;
  out.repeatRule = c.repeatRule;
  out.customDays = c.customDays.slice();
  putJson(out, 'customUnit', c.customUnit);
  putJson(out, 'customMonthDays', c.customMonthDays?.slice());
  putJson(out, 'repeatUntil', c.repeatUntil);
  out.interval = c.interval;
  out.subtasks = c.subtasks.map((s) => ({ id: s.id, title: s.title, minutes: s.minutes }));
  out.memo = c.memo;
  putJson(out, 'listID', c.listID);
  out.priority = c.priority;
  out.eisenhower = c.eisenhower;
  out.subTimer = c.subTimer;
  out.reminder = c.reminder;
  return out;
}

/** The document's JSON, members in their fixed order, absent optional members left out. */
export function encodeDocument(document: SyncDocument): JsonRecord {
  switch (document.kind) {
    case 'profile': {
      const d = document.doc;
      const out: JsonRecord = { id: d.id, v: d.v, name: d.name, contentAt: d.contentAt };
      putJson(out, 'deletedAt', d.deletedAt);
      return out;
    }
    case 'list': {
      const d = document.doc;
      const out: JsonRecord = { id: d.id, v: d.v, profileID: d.profileID, name: d.name, emoji: d.emoji };
      putJson(out, 'color', d.color);
      if (d.view !== undefined) out.view = viewJson(d.view);
      out.contentAt = d.contentAt;
      out.order = d.order;
      out.orderAt = d.orderAt;
      putJson(out, 'deletedAt', d.deletedAt);
      return out;
    }
    case 'task': {
      const d = document.doc;
      const out: JsonRecord = {
        id: d.id,
        v: d.v,
        profileID: d.profileID,
        content: contentJson(d.content),
        contentAt: d.contentAt,
        order: d.order,
        orderAt: d.orderAt,
      };
      putJson(out, 'deletedAt', d.deletedAt);
      out.done = marksJson(d.done);
      out.skipped = marksJson(d.skipped);
      out.subDone = subMarksJson(d.subDone);
      return out;
    }
  }
}

// ---- Parked form --------------------------------------------------------------------------

/** {"task": {"_0": <task document>}} and so on. */
export function encodeParked(document: SyncDocument): JsonRecord {
  return { [document.kind]: { _0: encodeDocument(document) } };
}

export function decodeParked(value: unknown): SyncDocument | null {
  if (!isPlainObject(value)) return null;
  const keys = Object.keys(value);
  if (keys.length !== 1) return null;
  const kind = keys[0]!;
  if (!isSyncKind(kind)) return null;
  const inner = value[kind];
  if (!isPlainObject(inner) || !Object.hasOwn(inner, '_0')) return null;
  try {
    return decodeDocument(kind, inner._0);
  } catch {
    return null;
  }
}

// ---- Metadata -----------------------------------------------------------------------------

/** What the sync layer knows about one record beside the record itself. */
export interface DocMeta {
  readonly profileID?: string;
  readonly contentAt: number;
  readonly order?: string;
  readonly orderAt: number;
  readonly deletedAt?: number;
  readonly done: Marks;
  readonly skipped: Marks;
  readonly subDone: SubMarks;
}

/** The metadata of a record never seen. */
export const NEVER_SEEN: DocMeta = Object.freeze({ contentAt: 1, orderAt: 1, done: NO_MARKS, skipped: NO_MARKS, subDone: NO_SUB_MARKS });

export function metaOfDocument(document: SyncDocument): DocMeta {
  const out: { -readonly [K in keyof DocMeta]: DocMeta[K] } = {
    contentAt: document.doc.contentAt,
    orderAt: 1,
    done: NO_MARKS,
    skipped: NO_MARKS,
    subDone: NO_SUB_MARKS,
  };
  if (document.doc.deletedAt !== undefined) out.deletedAt = document.doc.deletedAt;
  if (document.kind === 'profile') return out;
  out.profileID = document.doc.profileID;
  out.order = document.doc.order;
  out.orderAt = document.doc.orderAt;
  if (document.kind === 'task') {
    out.done = document.doc.done;
    out.skipped = document.doc.skipped;
    out.subDone = document.doc.subDone;
  }
  return out;
}

/** Deleted, and not changed since. */
export function isTombstone(entry: { readonly contentAt: number; readonly deletedAt?: number }): boolean {
  return entry.deletedAt !== undefined && entry.deletedAt >= entry.contentAt;
}

function latestMark(marks: Marks, from: number): number {
  let latest = from;
  for (const mark of marks.values()) if (mark.at > latest) latest = mark.at;
  return latest;
}

/** The largest of the content time and every mark's time. */
export function latestChange(meta: DocMeta): number {
  let latest = latestMark(meta.done, meta.contentAt);
  latest = latestMark(meta.skipped, latest);
  for (const inner of meta.subDone.values()) latest = latestMark(inner, latest);
  return latest;
}

export function encodeDocMeta(meta: DocMeta): JsonRecord {
  const out: JsonRecord = {};
  putJson(out, 'profileID', meta.profileID);
  out.contentAt = meta.contentAt;
  putJson(out, 'order', meta.order);
  out.orderAt = meta.orderAt;
  putJson(out, 'deletedAt', meta.deletedAt);
  out.done = marksJson(meta.done);
  out.skipped = marksJson(meta.skipped);
  out.subDone = subMarksJson(meta.subDone);
  return out;
}

/** The metadata in a stored state, or null when it does not read. */
export function decodeDocMeta(value: unknown): DocMeta | null {
  try {
    const o = obj(value);
    const out: { -readonly [K in keyof DocMeta]: DocMeta[K] } = {
      contentAt: time(o, 'contentAt'),
      orderAt: time(o, 'orderAt'),
      done: NO_MARKS,
      skipped: NO_MARKS,
      subDone: NO_SUB_MARKS,
    };
    const profileID = optional(o, 'profileID', text);
    if (profileID !== undefined) out.profileID = profileID;
    const order = optional(o, 'order', text);
    if (order !== undefined) out.order = order;
    const deletedAt = optional(o, 'deletedAt', time);
    if (deletedAt !== undefined) out.deletedAt = deletedAt;
    const done = own(o, 'done');
    if (done !== undefined && done !== null) out.done = readMarks(done);
    const skipped = own(o, 'skipped');
    if (skipped !== undefined && skipped !== null) out.skipped = readMarks(skipped);
    const subDone = own(o, 'subDone');
    if (subDone !== undefined && subDone !== null) out.subDone = readSubMarks(subDone);
    return out;
  } catch {
    return null;
  }
}
