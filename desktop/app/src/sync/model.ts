// Pure functions between the planner's document and the sync state: what a local change
// means for the metadata, what each reference uploads, and how downloaded documents fold in.
import { makeTask, Onboarding, restartOnboarding } from '../model/records';
import type { AppData, Profile, Subtask, Task, TaskList } from '../model/records';
import { deepEqual } from '../model/equal';
import { CanonicalJson, compareCodePoints, OrderKey } from './primitives';
import {
  isTombstone,
  latestChange,
  metaOfDocument,
  NEVER_SEEN,
  NO_MARKS,
  parseRefKey,
  refKey,
  type DocMeta,
  type DoneMark,
  type ListDoc,
  type Marks,
  type ProfileDoc,
  type SubMarks,
  type SyncDocument,
  type SyncKind,
  type SyncRef,
  type TaskContent,
  type TaskDoc,
} from './documents';
import { SyncMerge } from './merge';
import { withState, type SyncState } from './state';

type Mutable<T> = { -readonly [K in keyof T]: T[K] };

// ---- Local-only records -------------------------------------------------------------------

const localListsCache = new WeakMap<Profile, ReadonlySet<string>>();

function localOnlyListIDs(profile: Profile): ReadonlySet<string> {
  let ids = localListsCache.get(profile);
  if (ids === undefined) {
    const found = new Set<string>();
    for (const list of profile.lists) if (list.reminderSourceID !== undefined) found.add(list.id);
    ids = found;
    localListsCache.set(profile, ids);
  }
  return ids;
}

function isLocalOnlyList(list: TaskList): boolean {
  return list.reminderSourceID !== undefined;
}

function isLocalOnly(task: Task, profile: Profile): boolean {
  if (task.focusOnly === true || task.reminderOriginID !== undefined || task.calendarOriginKey !== undefined) return true;
  return task.listID !== undefined && localOnlyListIDs(profile).has(task.listID);
}

// ---- Content ------------------------------------------------------------------------------

function ascending(values: readonly number[]): number[] {
  return values.slice().sort((a, b) => a - b);
}

function content(task: Task): TaskContent {
  const c: Mutable<TaskContent> = {
    title: task.title,
    emoji: task.emoji,
    color: task.color,
    slot: task.slot,
    date: task.date,
    minutes: task.minutes,
    startMinute: task.startMinute,
    repeatRule: task.repeatRule,
    customDays: ascending(task.customDays),
    interval: task.interval,
    subtasks: task.subtasks.map((s) => ({ id: s.id, title: s.title, minutes: s.minutes })),
    memo: task.memo,
    priority: task.priority,
    eisenhower: task.eisenhower,
    subTimer: task.subTimer,
    reminder: task.reminder,
  };
  if (task.endDate !== undefined) c.endDate = task.endDate;
  if (task.scopeStart !== undefined) c.scopeStart = task.scopeStart;
  if (task.seriesID !== undefined) c.seriesID = task.seriesID;
  if (task.customUnit !== undefined) c.customUnit = task.customUnit;
  if (task.customMonthDays !== undefined) c.customMonthDays = ascending(task.customMonthDays);
  if (task.repeatUntil !== undefined) c.repeatUntil = task.repeatUntil;
  if (task.listID !== undefined) c.listID = task.listID;
  return c;
}

/** The content of a tombstone. */
export const EMPTY_CONTENT: TaskContent = Object.freeze({
  title: '',
  emoji: '',
  color: '',
  slot: 'anytime',
  date: '',
  minutes: 0,
  startMinute: 0,
  repeatRule: 'none',
  customDays: [],
  interval: 1,
  subtasks: [],
  memo: '',
  priority: 'none',
  eisenhower: 'none',
  subTimer: false,
  reminder: false,
});

// ---- Working copy of the state ------------------------------------------------------------

/** Copies the state's maps on the first write, so that an unchanged state stays the same object. */
class Work {
  private docsCopy: Map<string, DocMeta> | null = null;
  private dirtyCopy: Set<string> | null = null;
  private parkedCopy: SyncDocument[] | null = null;

  constructor(private readonly state: SyncState) {}

  get docs(): ReadonlyMap<string, DocMeta> {
    return this.docsCopy ?? this.state.docs;
  }

  meta(key: string): DocMeta {
    return this.docs.get(key) ?? NEVER_SEEN;
  }

  has(key: string): boolean {
    return this.docs.has(key);
  }

  isDirty(key: string): boolean {
    return (this.dirtyCopy ?? this.state.dirty).has(key);
  }

  setMeta(key: string, meta: DocMeta): void {
    if (this.docs.get(key) === meta) return;
    this.docsCopy ??= new Map(this.state.docs);
    this.docsCopy.set(key, meta);
  }

  deleteMeta(key: string): void {
    if (!this.docs.has(key)) return;
    this.docsCopy ??= new Map(this.state.docs);
    this.docsCopy.delete(key);
  }

  mark(key: string): void {
    if (this.isDirty(key)) return;
    this.dirtyCopy ??= new Set(this.state.dirty);
    this.dirtyCopy.add(key);
  }

  markAll(): void {
    for (const key of this.docs.keys()) this.mark(key);
  }

  takeParked(): readonly SyncDocument[] {
    const parked = this.state.parked;
    if (parked.length > 0) this.parkedCopy = [];
    return parked;
  }

  park(document: SyncDocument): void {
    this.parkedCopy ??= [];
    this.parkedCopy.push(document);
  }

  result(): SyncState {
    if (this.docsCopy === null && this.dirtyCopy === null && this.parkedCopy === null) return this.state;
    return withState(this.state, {
      docs: this.docsCopy ?? this.state.docs,
      dirty: this.dirtyCopy ?? this.state.dirty,
      parked: this.parkedCopy ?? this.state.parked,
    });
  }
}

// ---- Stamps and marks ---------------------------------------------------------------------

function touch(meta: DocMeta, now: number): DocMeta {
  return { ...meta, contentAt: Math.max(now, meta.contentAt + 1) };
}

function lastStamp(meta: DocMeta): number {
  return meta.deletedAt === undefined ? meta.contentAt : Math.max(meta.contentAt, meta.deletedAt);
}

/** A record created or brought back beats its own earlier deletion. */
function creation(meta: DocMeta, now: number): DocMeta {
  return { ...meta, contentAt: Math.max(now, lastStamp(meta) + 1) };
}

function deletion(meta: DocMeta, now: number): DocMeta {
  return { ...meta, deletedAt: Math.max(now, lastStamp(meta) + 1) };
}

function withProfileID(meta: DocMeta, profileID: string): DocMeta {
  return meta.profileID === profileID ? meta : { ...meta, profileID };
}

function updateDoneMarks(marks: Marks, before: Iterable<string>, after: Iterable<string>, now: number): Marks {
  const was = new Set(before);
  const is = new Set(after);
  let out: Map<string, DoneMark> | null = null;
  const set = (day: string, on: boolean) => {
    const previous = (out ?? marks).get(day);
    out ??= new Map(marks);
    out.set(day, { on, at: Math.max(now, (previous?.at ?? 0) + 1) });
  };
  for (const day of was) if (!is.has(day)) set(day, false);
  for (const day of is) if (!was.has(day)) set(day, true);
  return out ?? marks;
}

function onDays(marks: Marks | undefined): string[] {
  const days: string[] = [];
  if (marks) for (const [day, mark] of marks) if (mark.on) days.push(day);
  return days;
}

function sameDays(a: readonly string[], b: readonly string[]): boolean {
  if (a === b) return true;
  const left = new Set(a);
  const right = new Set(b);
  if (left.size !== right.size) return false;
  for (const day of left) if (!right.has(day)) return false;
  return true;
}

function firstById<T extends { id: string }>(items: readonly T[]): Map<string, T> {
  const out = new Map<string, T>();
  for (const item of items) if (!out.has(item.id)) out.set(item.id, item);
  return out;
}

/** Existing marks take `on` from the current days (keeping their time); unmarked days get {on, 1}. */
function alignMarks(marks: Marks, days: readonly string[]): Marks {
  const current = new Set(days);
  let out: Map<string, DoneMark> | null = null;
  for (const [day, mark] of marks) {
    const on = current.has(day);
    if (mark.on !== on) {
      out ??= new Map(marks);
      out.set(day, { on, at: mark.at });
    }
  }
  for (const day of current) {
    if (!marks.has(day)) {
      out ??= new Map(marks);
      out.set(day, { on: true, at: 1 });
    }
  }
  return out ?? marks;
}

/** Unmarked days get {on: true, at: 1}; other marks stay. */
function adoptMarks(marks: Marks, days: readonly string[]): Marks {
  let out: Map<string, DoneMark> | null = null;
  for (const day of days) {
    if (!(out ?? marks).has(day)) {
      out ??= new Map(marks);
      out.set(day, { on: true, at: 1 });
    }
  }
  return out ?? marks;
}

// ---- Order keys ---------------------------------------------------------------------------

function strictlyIncreasing(keys: readonly (string | undefined)[]): boolean {
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (key === undefined || !OrderKey.isValid(key)) return false;
    if (i > 0 && CanonicalJson.compareStrings(keys[i - 1]!, key) >= 0) return false;
  }
  return true;
}

/** Re-keys a profile's lists or tasks when their keys are out of order; changed keys are stamped. */
function repairOrder(work: Work, keys: readonly string[], synced: readonly boolean[], profileID: string, now: number): void {
  const orders = keys.map((key) => work.meta(key).order);
  if (strictlyIncreasing(orders)) return;
  const fresh = OrderKey.rekey(orders);
  for (let i = 0; i < keys.length; i++) {
    if (fresh[i] === orders[i]) continue;
    const key = keys[i]!;
    const meta = work.meta(key);
    work.setMeta(key, { ...meta, order: fresh[i]!, orderAt: Math.max(now, meta.orderAt + 1), profileID });
    if (synced[i]) work.mark(key);
  }
}

function sortByOrderKey<T extends { id: string }>(items: readonly T[], kind: SyncKind, work: Work): T[] {
  const keyed: { item: T; order: string }[] = [];
  const unkeyed: T[] = [];
  for (const item of items) {
    const order = work.meta(`${kind}/${item.id}`).order;
    if (order === undefined) unkeyed.push(item);
    else keyed.push({ item, order: order.normalize('NFC') });
  }
  keyed.sort((a, b) => compareCodePoints(a.order, b.order) || compareCodePoints(a.item.id, b.item.id));
  let last: string | null = keyed.length > 0 ? keyed[keyed.length - 1]!.order : null;
  for (const item of unkeyed) {
    const key = `${kind}/${item.id}`;
    last = OrderKey.between(last, null);
    work.setMeta(key, { ...work.meta(key), order: last });
  }
  return [...keyed.map((k) => k.item), ...unkeyed];
}

// ---- Indexes of a document ----------------------------------------------------------------

interface Placed<T> {
  readonly item: T;
  readonly profile: Profile;
}

interface DataIndex {
  readonly profiles: ReadonlyMap<string, Profile>;
  readonly lists: ReadonlyMap<string, Placed<TaskList>>;
  readonly tasks: ReadonlyMap<string, Placed<Task>>;
}

const indexCache = new WeakMap<AppData, DataIndex>();

// The planner's documents are never changed in place, so an index holds for the object's life.
function indexOf(data: AppData): DataIndex {
  let index = indexCache.get(data);
  if (index === undefined) {
    const profiles = new Map<string, Profile>();
    const lists = new Map<string, Placed<TaskList>>();
    const tasks = new Map<string, Placed<Task>>();
    for (const profile of data.profiles) {
      if (!profiles.has(profile.id)) profiles.set(profile.id, profile);
      for (const list of profile.lists) if (!lists.has(list.id)) lists.set(list.id, { item: list, profile });
      for (const task of profile.tasks) if (!tasks.has(task.id)) tasks.set(task.id, { item: task, profile });
    }
    index = { profiles, lists, tasks };
    indexCache.set(data, index);
  }
  return index;
}

// ---- record -------------------------------------------------------------------------------

function listFields(list: TaskList): unknown {
  return { name: list.name, emoji: list.emoji, color: list.color, view: list.view };
}

function record(old: AppData, next: AppData, state: SyncState, now: number): SyncState {
  const work = new Work(state);
  const before = indexOf(old);
  const after = indexOf(next);

  for (const profile of next.profiles) {
    const pid = profile.id;
    const pkey = `profile/${pid}`;
    const oldProfile = before.profiles.get(pid);
    if (oldProfile === undefined) {
      work.setMeta(pkey, creation(work.meta(pkey), now));
      work.mark(pkey);
    } else if (oldProfile.name !== profile.name) {
      work.setMeta(pkey, touch(work.meta(pkey), now));
      work.mark(pkey);
    }
    if (oldProfile === profile) continue;

    // Lists
    if (oldProfile === undefined || oldProfile.lists !== profile.lists) {
      const listKeys: string[] = [];
      const listSynced: boolean[] = [];
      for (const list of profile.lists) {
        const key = `list/${list.id}`;
        const was = before.lists.get(list.id);
        const wasSynced = was !== undefined && !isLocalOnlyList(was.item);
        const synced = !isLocalOnlyList(list);
        listKeys.push(key);
        listSynced.push(synced);
        if (!synced) {
          if (wasSynced) {
            work.setMeta(key, deletion(work.meta(key), now));
            work.mark(key);
          }
          continue;
        }
        if (wasSynced) {
          const moved = was.profile.id !== pid;
          if (moved || (was.item !== list && !deepEqual(listFields(was.item), listFields(list)))) {
            work.setMeta(key, withProfileID(touch(work.meta(key), now), pid));
            work.mark(key);
          }
        } else {
          work.setMeta(key, withProfileID(creation(work.meta(key), now), pid));
          work.mark(key);
        }
      }
      repairOrder(work, listKeys, listSynced, pid, now);
    }

    // Tasks
    // A list turning local-only changes which of the profile's tasks sync.
    if (oldProfile === undefined || oldProfile.tasks !== profile.tasks || oldProfile.lists !== profile.lists) {
      const taskKeys: string[] = [];
      const taskSynced: boolean[] = [];
      for (const task of profile.tasks) {
        const key = `task/${task.id}`;
        const was = before.tasks.get(task.id);
        const wasSynced = was !== undefined && !isLocalOnly(was.item, was.profile);
        const synced = !isLocalOnly(task, profile);
        taskKeys.push(key);
        taskSynced.push(synced);
        if (!synced) {
          if (wasSynced) {
            work.setMeta(key, deletion(work.meta(key), now));
            work.mark(key);
          }
          continue;
        }
        if (wasSynced) {
          const previous = was.item;
          const moved = was.profile.id !== pid;
          if (!moved && previous === task) continue;
          const contentChanged = !deepEqual(content(previous), content(task));
          const doneChanged = !sameDays(previous.doneDays, task.doneDays);
          const skippedChanged = !sameDays(previous.excludedDays, task.excludedDays);
          const oldSubs = firstById(previous.subtasks);
          const changedSubs = task.subtasks.filter((s) => !sameDays(oldSubs.get(s.id)?.doneDays ?? [], s.doneDays));
          if (!moved && !contentChanged && !doneChanged && !skippedChanged && changedSubs.length === 0) continue;
          let meta = work.meta(key);
          if (moved || contentChanged) meta = touch(meta, now);
          meta = withProfileID(meta, pid);
          const done = updateDoneMarks(meta.done, previous.doneDays, task.doneDays, now);
          const skipped = updateDoneMarks(meta.skipped, previous.excludedDays, task.excludedDays, now);
          let subDone = meta.subDone;
          for (const sub of changedSubs) {
            const marks = updateDoneMarks(subDone.get(sub.id) ?? NO_MARKS, oldSubs.get(sub.id)?.doneDays ?? [], sub.doneDays, now);
            subDone = new Map(subDone).set(sub.id, marks);
          }
          work.setMeta(key, { ...meta, done, skipped, subDone });
          work.mark(key);
        } else {
          const meta = withProfileID(creation(work.meta(key), now), pid);
          const done = updateDoneMarks(meta.done, onDays(meta.done), task.doneDays, now);
          const skipped = updateDoneMarks(meta.skipped, onDays(meta.skipped), task.excludedDays, now);
          let subDone = meta.subDone;
          for (const sub of task.subtasks) {
            const existing = subDone.get(sub.id);
            const marks = updateDoneMarks(existing ?? NO_MARKS, onDays(existing), sub.doneDays, now);
            if (marks !== (existing ?? NO_MARKS)) subDone = new Map(subDone).set(sub.id, marks);
          }
          work.setMeta(key, { ...meta, done, skipped, subDone });
          work.mark(key);
        }
      }
      repairOrder(work, taskKeys, taskSynced, pid, now);
    }
  }

  const gone = (key: string, wasSynced: boolean) => {
    if (wasSynced) {
      work.setMeta(key, deletion(work.meta(key), now));
      work.mark(key);
    } else if (work.has(key) && work.meta(key).deletedAt === undefined) {
      work.deleteMeta(key);
    }
  };
  for (const [id, was] of before.tasks) {
    if (!after.tasks.has(id)) gone(`task/${id}`, !isLocalOnly(was.item, was.profile));
  }
  for (const [id, was] of before.lists) {
    if (!after.lists.has(id)) gone(`list/${id}`, !isLocalOnlyList(was.item));
  }
  for (const id of before.profiles.keys()) {
    if (!after.profiles.has(id)) {
      const key = `profile/${id}`;
      work.setMeta(key, deletion(work.meta(key), now));
      work.mark(key);
    }
  }
  return work.result();
}

// ---- adopt --------------------------------------------------------------------------------

function adopt(data: AppData, state: SyncState): SyncState {
  const work = new Work(state);
  for (const profile of data.profiles) {
    const pid = profile.id;
    const pkey = `profile/${pid}`;
    work.setMeta(pkey, work.meta(pkey));
    work.mark(pkey);

    const listKeys = profile.lists.map((l) => `list/${l.id}`);
    const listOrders = listKeys.map((k) => work.meta(k).order);
    const listNew = strictlyIncreasing(listOrders) ? (listOrders as string[]) : OrderKey.rekey(listOrders);
    profile.lists.forEach((list, i) => {
      const key = listKeys[i]!;
      work.setMeta(key, { ...work.meta(key), order: listNew[i]!, profileID: pid });
      if (!isLocalOnlyList(list)) work.mark(key);
    });

    const taskKeys = profile.tasks.map((t) => `task/${t.id}`);
    const taskOrders = taskKeys.map((k) => work.meta(k).order);
    const taskNew = strictlyIncreasing(taskOrders) ? (taskOrders as string[]) : OrderKey.rekey(taskOrders);
    profile.tasks.forEach((task, i) => {
      const key = taskKeys[i]!;
      let meta: DocMeta = { ...work.meta(key), order: taskNew[i]!, profileID: pid };
      if (!isLocalOnly(task, profile)) {
        let subDone = meta.subDone;
        for (const sub of task.subtasks) {
          if (sub.doneDays.length === 0) continue;
          const existing = subDone.get(sub.id) ?? NO_MARKS;
          const marks = adoptMarks(existing, sub.doneDays);
          if (marks !== existing) subDone = new Map(subDone).set(sub.id, marks);
        }
        meta = { ...meta, done: adoptMarks(meta.done, task.doneDays), skipped: adoptMarks(meta.skipped, task.excludedDays), subDone };
        work.mark(key);
      }
      work.setMeta(key, meta);
    });
  }
  return work.result();
}

// ---- keepingUnconfirmed -------------------------------------------------------------------

function keepingUnconfirmed(data: AppData, state: SyncState): AppData {
  const confirmed = (key: string) => state.docs.has(key) && !state.dirty.has(key);
  const profiles: Profile[] = [];
  for (const profile of data.profiles) {
    const tasks = profile.tasks.filter((t) => isLocalOnly(t, profile) || !confirmed(`task/${t.id}`));
    const named = new Set<string>();
    for (const t of tasks) if (t.listID !== undefined) named.add(t.listID);
    const lists = profile.lists.filter((l) => isLocalOnlyList(l) || !confirmed(`list/${l.id}`) || named.has(l.id));
    if (confirmed(`profile/${profile.id}`) && tasks.length === 0 && lists.length === 0) continue;
    const kept: Profile = { ...profile, tasks, lists };
    if (kept.activeListID !== undefined && !lists.some((l) => l.id === kept.activeListID)) delete kept.activeListID;
    if (kept.focus !== undefined && !tasks.some((t) => t.id === kept.focus!.taskID)) delete kept.focus;
    profiles.push(kept);
  }
  if (profiles.length === 0) {
    return { ...restartOnboarding(data, Onboarding.profileCreationStep), profiles, activeID: '' };
  }
  const activeID = profiles.some((p) => p.id === data.activeID) ? data.activeID : profiles[0]!.id;
  return { ...data, profiles, activeID };
}

// ---- document -----------------------------------------------------------------------------

function taskMarks(meta: DocMeta, task: Task): Pick<TaskDoc, 'done' | 'skipped' | 'subDone'> {
  let subDone: SubMarks = meta.subDone;
  const seen = new Set<string>();
  for (const sub of task.subtasks) {
    if (seen.has(sub.id)) continue;
    seen.add(sub.id);
    const existing = subDone.get(sub.id);
    const aligned = alignMarks(existing ?? NO_MARKS, sub.doneDays);
    if (aligned.size === 0) {
      if (existing !== undefined) {
        const copy = new Map(subDone);
        copy.delete(sub.id);
        subDone = copy;
      }
    } else if (aligned !== existing) {
      subDone = new Map(subDone).set(sub.id, aligned);
    }
  }
  return { done: alignMarks(meta.done, task.doneDays), skipped: alignMarks(meta.skipped, task.excludedDays), subDone };
}

function withDeletedAt<T extends object>(doc: T, meta: DocMeta): T {
  if (meta.deletedAt !== undefined) (doc as { deletedAt?: number }).deletedAt = meta.deletedAt;
  return doc;
}

function document(reference: SyncRef | string, data: AppData, state: SyncState): SyncDocument | null {
  const ref = typeof reference === 'string' ? parseRefKey(reference) : reference;
  if (ref === null) return null;
  const meta = state.docs.get(refKey(ref)) ?? NEVER_SEEN;
  const index = indexOf(data);
  const id = ref.id;
  switch (ref.kind) {
    case 'profile': {
      const profile = index.profiles.get(id);
      if (profile !== undefined) {
        return { kind: 'profile', doc: withDeletedAt<ProfileDoc>({ id, v: 1, name: profile.name, contentAt: meta.contentAt }, meta) };
      }
      break;
    }
    case 'list': {
      const placed = index.lists.get(id);
      if (placed !== undefined && !isLocalOnlyList(placed.item)) {
        const list = placed.item;
        const doc: Mutable<ListDoc> = { id, v: 1, profileID: placed.profile.id, name: list.name, emoji: list.emoji } as Mutable<ListDoc>;
        if (list.color !== undefined) doc.color = list.color;
        if (list.view !== undefined) doc.view = list.view;
        doc.contentAt = meta.contentAt;
        doc.order = meta.order ?? OrderKey.between(null, null);
        doc.orderAt = meta.orderAt;
        return { kind: 'list', doc: withDeletedAt(doc, meta) };
      }
      break;
    }
    case 'task': {
      const placed = index.tasks.get(id);
      if (placed !== undefined && !isLocalOnly(placed.item, placed.profile)) {
        const task = placed.item;
        const doc: TaskDoc = {
          id,
          v: 1,
          profileID: placed.profile.id,
          content: content(task),
          contentAt: meta.contentAt,
          order: meta.order ?? OrderKey.between(null, null),
          orderAt: meta.orderAt,
          ...taskMarks(meta, task),
        };
        return { kind: 'task', doc: withDeletedAt(doc, meta) };
      }
      break;
    }
  }
  if (meta.deletedAt === undefined) return null;
  const deletedAt = meta.deletedAt;
  switch (ref.kind) {
    case 'profile':
      return { kind: 'profile', doc: { id, v: 1, name: '', contentAt: meta.contentAt, deletedAt } };
    case 'list':
      return {
        kind: 'list',
        doc: { id, v: 1, profileID: meta.profileID ?? '', name: '', emoji: '', contentAt: meta.contentAt, order: meta.order ?? '', orderAt: meta.orderAt, deletedAt },
      };
    case 'task':
      return {
        kind: 'task',
        doc: {
          id,
          v: 1,
          profileID: meta.profileID ?? '',
          content: EMPTY_CONTENT,
          contentAt: meta.contentAt,
          order: meta.order ?? '',
          orderAt: meta.orderAt,
          deletedAt,
          done: meta.done,
          skipped: meta.skipped,
          subDone: meta.subDone,
        },
      };
  }
}

// ---- apply --------------------------------------------------------------------------------

function unique<T>(values: readonly T[]): T[] {
  return [...new Set(values)];
}

/** Days whose mark is on, plus the record's own days that have no mark. */
function daysFrom(own: readonly string[], marks: Marks): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const day of own) {
    const mark = marks.get(day);
    if ((mark === undefined || mark.on) && !seen.has(day)) {
      seen.add(day);
      out.push(day);
    }
  }
  for (const [day, mark] of marks) {
    if (mark.on && !seen.has(day)) {
      seen.add(day);
      out.push(day);
    }
  }
  return out;
}

const OPTIONAL_CONTENT = ['endDate', 'scopeStart', 'seriesID', 'customUnit', 'customMonthDays', 'repeatUntil', 'listID'] as const;

function applyTaskDoc(task: Task, doc: TaskDoc): Task {
  const c = doc.content;
  const next: Task = { ...task };
  for (const key of OPTIONAL_CONTENT) delete next[key];
  next.title = c.title;
  next.emoji = c.emoji;
  next.color = c.color;
  next.slot = c.slot;
  next.date = c.date;
  if (c.endDate !== undefined) next.endDate = c.endDate;
  if (c.scopeStart !== undefined) next.scopeStart = c.scopeStart;
  if (c.seriesID !== undefined) next.seriesID = c.seriesID;
  next.minutes = c.minutes;
  next.startMinute = c.startMinute;
  next.repeatRule = c.repeatRule;
  next.customDays = unique(c.customDays);
  if (c.customUnit !== undefined) next.customUnit = c.customUnit;
  if (c.customMonthDays !== undefined) next.customMonthDays = unique(c.customMonthDays);
  if (c.repeatUntil !== undefined) next.repeatUntil = c.repeatUntil;
  next.interval = c.interval;
  next.memo = c.memo;
  if (c.listID !== undefined) next.listID = c.listID;
  next.priority = c.priority;
  next.eisenhower = c.eisenhower;
  next.subTimer = c.subTimer;
  next.reminder = c.reminder;
  next.doneDays = daysFrom(task.doneDays, doc.done);
  next.excludedDays = daysFrom(task.excludedDays, doc.skipped);
  const local = firstById(task.subtasks);
  next.subtasks = c.subtasks.map(
    (s): Subtask => ({ id: s.id, title: s.title, minutes: s.minutes, doneDays: daysFrom(local.get(s.id)?.doneDays ?? [], doc.subDone.get(s.id) ?? NO_MARKS) }),
  );
  return next;
}

function withoutFocusOn(profile: Profile, taskIDs: ReadonlySet<string>): Profile {
  if (profile.focus === undefined || !taskIDs.has(profile.focus.taskID)) return profile;
  const copy = { ...profile };
  delete copy.focus;
  return copy;
}

function apply(documents: readonly SyncDocument[], data: AppData, state: SyncState): { data: AppData; state: SyncState } {
  if (documents.length === 0 && state.parked.length === 0) return { data, state };
  const work = new Work(state);
  const incoming = [...work.takeParked(), ...documents];

  const localLists = new Set<string>();
  const localTasks = new Set<string>();
  for (const profile of data.profiles) {
    for (const list of profile.lists) if (isLocalOnlyList(list)) localLists.add(list.id);
    for (const task of profile.tasks) if (isLocalOnly(task, profile)) localTasks.add(task.id);
  }

  const profileDocs: ProfileDoc[] = [];
  const listDocs = new Map<string, ListDoc>();
  const taskDocs = new Map<string, TaskDoc>();
  for (const document of incoming) {
    const key = `${document.kind}/${document.doc.id}`;
    switch (document.kind) {
      case 'profile':
        profileDocs.push(document.doc);
        work.setMeta(key, metaOfDocument(document));
        break;
      case 'list': {
        if (localLists.has(document.doc.id)) break;
        const seen = listDocs.get(document.doc.id);
        const merged = seen === undefined ? document : SyncMerge.merge({ kind: 'list', doc: seen }, document);
        listDocs.set(document.doc.id, merged.doc as ListDoc);
        work.setMeta(key, metaOfDocument(merged));
        break;
      }
      case 'task': {
        if (localTasks.has(document.doc.id)) break;
        const seen = taskDocs.get(document.doc.id);
        const merged = seen === undefined ? document : SyncMerge.merge({ kind: 'task', doc: seen }, document);
        taskDocs.set(document.doc.id, merged.doc as TaskDoc);
        work.setMeta(key, metaOfDocument(merged));
        break;
      }
    }
  }

  let profiles = data.profiles.slice();
  let activeID = data.activeID;
  let changed = false;
  const position = () => new Map(profiles.map((p, i) => [p.id, i] as const));

  // Profiles
  for (const doc of profileDocs) {
    const at = profiles.findIndex((p) => p.id === doc.id);
    if (isTombstone(doc)) {
      if (at < 0) continue;
      const deletedAt = doc.deletedAt!;
      let latest = -Infinity;
      for (const [key, meta] of work.docs) {
        if (key.startsWith('profile/') || meta.profileID !== doc.id || isTombstone(meta)) continue;
        latest = Math.max(latest, latestChange(meta));
      }
      const pkey = `profile/${doc.id}`;
      if (latest > deletedAt) {
        work.setMeta(pkey, { ...work.meta(pkey), contentAt: latest });
        work.mark(pkey);
        continue;
      }
      const profile = profiles[at]!;
      const ended = (key: string, localOnly: boolean) => {
        if (localOnly) {
          work.deleteMeta(key);
          return;
        }
        const meta = work.meta(key);
        if (isTombstone(meta)) return;
        work.setMeta(key, { ...meta, deletedAt: Math.max(deletedAt, meta.contentAt) });
        work.mark(key);
      };
      for (const list of profile.lists) ended(`list/${list.id}`, isLocalOnlyList(list));
      for (const task of profile.tasks) ended(`task/${task.id}`, isLocalOnly(task, profile));
      profiles.splice(at, 1);
      if (activeID === doc.id) activeID = profiles[0]?.id ?? '';
      changed = true;
    } else if (at < 0) {
      profiles.push({ id: doc.id, name: doc.name, tasks: [], lists: [] });
      changed = true;
    } else if (profiles[at]!.name !== doc.name) {
      profiles[at] = { ...profiles[at]!, name: doc.name };
      changed = true;
    }
  }
  let reopened = false;
  if (profileDocs.length > 0 && data.onboarded && profiles.length === 0) {
    reopened = true;
    activeID = '';
    changed = true;
  }

  const parkOrDrop = (document: SyncDocument & { doc: ListDoc | TaskDoc }) => {
    const pkey = `profile/${document.doc.profileID}`;
    if (work.has(pkey)) {
      const profileMeta = work.meta(pkey);
      if (isTombstone(profileMeta) && profileMeta.deletedAt! >= latestChange(metaOfDocument(document))) return;
    }
    work.park(document);
  };

  // Lists
  if (listDocs.size > 0) {
    const where = position();
    const handled = new Set<string>();
    const touched = new Set<string>();
    profiles = profiles.map((profile) => {
      let lists: TaskList[] | null = null;
      let tasks: Task[] | null = null;
      const removedTasks = new Set<string>();
      for (const list of profile.lists) {
        const doc = listDocs.get(list.id);
        if (doc === undefined) continue;
        handled.add(list.id);
        touched.add(profile.id);
        lists ??= profile.lists.slice();
        if (isTombstone(doc)) {
          const deletedAt = doc.deletedAt!;
          const members: string[] = [];
          for (const task of tasks ?? profile.tasks) if (task.listID === list.id && !isLocalOnly(task, profile)) members.push(task.id);
          for (const t of taskDocs.values()) if (t.content.listID === list.id) members.push(t.id);
          let latest = -Infinity;
          for (const id of members) {
            const meta = work.meta(`task/${id}`);
            if (!isTombstone(meta)) latest = Math.max(latest, latestChange(meta));
          }
          if (latest > deletedAt) {
            const lkey = `list/${list.id}`;
            work.setMeta(lkey, { ...work.meta(lkey), contentAt: latest });
            work.mark(lkey);
            continue;
          }
          lists = lists.filter((l) => l.id !== list.id);
          for (const id of members) {
            const key = `task/${id}`;
            const meta = work.meta(key);
            if (!isTombstone(meta)) {
              work.setMeta(key, { ...meta, deletedAt: Math.max(deletedAt, meta.contentAt) });
              work.mark(key);
            }
            taskDocs.delete(id);
          }
          const before: Task[] = tasks ?? profile.tasks;
          tasks = before.filter((t) => {
            if (t.listID !== list.id) return true;
            removedTasks.add(t.id);
            return false;
          });
        } else if (doc.profileID !== profile.id && where.has(doc.profileID)) {
          lists = lists.filter((l) => l.id !== list.id);
          handled.delete(list.id);
          touched.add(doc.profileID);
        } else {
          const next: TaskList = { ...list, name: doc.name, emoji: doc.emoji };
          if (doc.color === undefined) delete next.color;
          else next.color = doc.color;
          if (doc.view !== undefined) next.view = doc.view;
          lists = lists.map((l) => (l.id === list.id ? next : l));
        }
      }
      if (lists === null && tasks === null) return profile;
      changed = true;
      return withoutFocusOn({ ...profile, lists: lists ?? profile.lists, tasks: tasks ?? profile.tasks }, removedTasks);
    });
    for (const doc of listDocs.values()) {
      if (handled.has(doc.id) || isTombstone(doc)) continue;
      const at = where.get(doc.profileID);
      if (at === undefined) {
        parkOrDrop({ kind: 'list', doc });
        continue;
      }
      const list: TaskList = { id: doc.id, name: doc.name, emoji: doc.emoji };
      if (doc.color !== undefined) list.color = doc.color;
      if (doc.view !== undefined) list.view = doc.view;
      const profile = profiles[at]!;
      profiles[at] = { ...profile, lists: [...profile.lists, list] };
      touched.add(profile.id);
      changed = true;
    }
    profiles = profiles.map((profile) => {
      if (!touched.has(profile.id)) return profile;
      const lists = sortByOrderKey(profile.lists, 'list', work);
      const next: Profile = { ...profile, lists };
      if (next.activeListID === undefined || !lists.some((l) => l.id === next.activeListID)) {
        if (lists[0] !== undefined) next.activeListID = lists[0].id;
        else delete next.activeListID;
      }
      changed = true;
      return next;
    });
  }

  // Tasks
  if (taskDocs.size > 0) {
    const where = position();
    const handled = new Set<string>();
    const touched = new Set<string>();
    profiles = profiles.map((profile) => {
      let tasks: Task[] | null = null;
      const removed = new Set<string>();
      profile.tasks.forEach((task, i) => {
        const doc = taskDocs.get(task.id);
        if (doc === undefined) return;
        handled.add(task.id);
        touched.add(profile.id);
        tasks ??= profile.tasks.slice();
        if (isTombstone(doc)) {
          removed.add(task.id);
        } else if (doc.profileID !== profile.id && where.has(doc.profileID)) {
          removed.add(task.id);
          handled.delete(task.id);
          touched.add(doc.profileID);
        } else {
          tasks[i] = applyTaskDoc(task, doc);
        }
      });
      if (tasks === null) return profile;
      changed = true;
      const kept = removed.size === 0 ? tasks : (tasks as Task[]).filter((t) => !removed.has(t.id));
      return withoutFocusOn({ ...profile, tasks: kept }, removed);
    });
    const appended = new Map<number, Task[]>();
    for (const doc of taskDocs.values()) {
      if (handled.has(doc.id) || isTombstone(doc)) continue;
      const at = where.get(doc.profileID);
      if (at === undefined) {
        parkOrDrop({ kind: 'task', doc });
        continue;
      }
      const fresh = makeTask({ id: doc.id, title: '', date: doc.content.date });
      const list = appended.get(at) ?? [];
      list.push(applyTaskDoc(fresh, doc));
      appended.set(at, list);
      touched.add(doc.profileID);
    }
    for (const [at, added] of appended) {
      const profile = profiles[at]!;
      profiles[at] = { ...profile, tasks: [...profile.tasks, ...added] };
      changed = true;
    }
    profiles = profiles.map((profile) => {
      if (!touched.has(profile.id)) return profile;
      changed = true;
      return { ...profile, tasks: sortByOrderKey(profile.tasks, 'task', work) };
    });
  }

  if (!changed) return { data, state: work.result() };
  const base = reopened ? restartOnboarding(data, Onboarding.profileCreationStep) : data;
  return { data: { ...base, profiles, activeID }, state: work.result() };
}

export const SyncModel = {
  isLocalOnlyList,
  isLocalOnly,
  content,
  updateDoneMarks,
  record,
  adopt,
  keepingUnconfirmed,
  document,
  apply,
  applyTaskDoc,
  sortByOrderKey,
} as const;
