import { appClock, dateFromDayKey, ReferenceDate } from '../time';
import type { AppCalendar, DayKey, Instant } from '../time';
import { encodeAppData } from '../model/codec';
import { DayItems, type DayItem, type ReorderPlan, type ReorderTarget } from '../model/dayRows';
import {
  advanceSubtaskIn,
  isPaused,
  lengthened,
  newSession,
  storeSession,
  taskLengthSeconds,
  toggledPause,
  withoutFinishedFocusOnly,
  withoutStaleScheduleEnds,
  withStartedAt,
} from '../model/focus';
import { isDoneOn, occursOn } from '../model/occurrence';
import {
  makeAppData,
  makeList,
  makeProfile,
  makeTask,
  newId as uuid,
  restartOnboarding,
} from '../model/records';
import type { AppData, GroupBy, ListView, Preferences, Profile, Subtask, Task, TaskList } from '../model/records';
import {
  addSubtasksTo,
  copySubtaskIn,
  deleteSubtaskIn,
  editTask,
  extractSubtaskIn,
  moveTaskToList,
  removeTask,
  reorderTasksIn,
  rescheduleTask,
  roundedTask,
  toggleSubtaskIn,
  upsertTask,
  type OpsContext,
  type RepeatScope,
} from '../model/taskOps';
import {
  doneMark,
  findTask,
  isDoneOnDay,
  minuteOfDay,
  omit,
  roundInt,
  setWith,
  setWithout,
  withFocus,
  withoutFocus,
} from '../model/taskOpsCommon';
import { graphemePrefix, trimSeparators, trimWhitespace } from '../text';
import { checkStorable } from './storable';
import type { PlannerStorage } from './storage';

/** The store's view of time: the current instant and the current calendar, read at every access. */
export interface StoreClock {
  now(): Instant;
  readonly calendar: AppCalendar;
}

export type StoreStrings = (key: string, ...values: readonly (string | number)[]) => string;

export interface PlannerStoreOptions {
  clock?: StoreClock;
  strings?: StoreStrings;
  newId?: () => string;
}

/** A focus that ran out on an open task and waits for the user's answer. */
export interface ExpiredFocus {
  taskID: string;
  day: DayKey;
}

export type StoreListener = (store: PlannerStore) => void;

export interface Observation {
  close(): void;
}

export interface ExpireOptions {
  /** Seconds past the end before the focus expires. */
  grace?: number;
  /** Called when the end passed less than 5 seconds ago. */
  feedback?: () => void;
}

/** Calendar events as the day items read them. */
export type TimelineEvents = Parameters<typeof DayItems.items>[1];

/** The plain literal shown for a failed write; not a string-table key. */
export const SAVE_FAILED_TEXT = '저장하지 못했어요';
export const LOAD_FAILED_KEY = '저장된 데이터를 읽지 못했어요. 원본 파일은 그대로 있어요. %@';
export const COMPLETION_HOLD_MS = 1000;
export const FEEDBACK_WINDOW_SECONDS = 5;
export const STANDALONE_COLOR = 'F9E0C8';
export const STANDALONE_EMOJI = '⏳';

/** Default lookup: the key with its "%@" and "%lld" placeholders filled in order, no table. */
export function fillInOrder(key: string, ...values: readonly (string | number)[]): string {
  let next = 0;
  return key.replace(/%@|%lld/g, (placeholder) => (next < values.length ? String(values[next++]) : placeholder));
}

const systemClock: StoreClock = {
  now: () => appClock.now(),
  get calendar() {
    return appClock.calendar();
  },
};

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

function saveFailureText(error: unknown): string {
  const message = messageOf(error);
  return message === '' ? SAVE_FAILED_TEXT : `${SAVE_FAILED_TEXT}: ${message}`;
}

/** The one owner of the planner's data in the planner window. */
export class PlannerStore {
  readonly storage: PlannerStorage;
  readonly clock: StoreClock;
  readonly strings: StoreStrings;
  readonly newId: () => string;
  readonly loadFailed: boolean;

  onDataChange: ((previous: AppData, next: AppData) => void) | null = null;
  onSaved: (() => void) | null = null;

  private current: AppData;
  private lastError: string | null = null;
  private failures = 0;
  private syncing = false;
  private selected: Instant;
  private today: DayKey;
  private expired: ExpiredFocus | null = null;
  private readonly holds = new Map<string, Instant>();
  private listeners: StoreListener[] = [];
  private focusOnlyStarting = false;
  private readonly storableTasks = new WeakSet<object>();

  constructor(storage: PlannerStorage, options: PlannerStoreOptions = {}) {
    this.storage = storage;
    this.clock = options.clock ?? systemClock;
    this.strings = options.strings ?? fillInOrder;
    this.newId = options.newId ?? uuid;
    this.selected = this.clock.now();
    this.today = this.clock.calendar.dayKey(this.selected);
    let loaded: AppData;
    let failed = false;
    try {
      loaded = storage.loadData();
    } catch (error) {
      loaded = makeAppData();
      failed = true;
      this.lastError = this.strings(LOAD_FAILED_KEY, messageOf(error)).trimEnd();
    }
    this.current = loaded;
    this.loadFailed = failed;
  }

  // ---- Observation and persistence -------------------------------------------------------

  get data(): AppData {
    return this.current;
  }

  set data(next: AppData) {
    const previous = this.current;
    this.current = next;
    if (!this.syncing) this.onDataChange?.(previous, next);
    this.changed();
  }

  get applyingSync(): boolean {
    return this.syncing;
  }

  get error(): string | null {
    return this.lastError;
  }

  set error(text: string | null) {
    this.lastError = text;
    this.changed();
  }

  /** Failed saves since construction; compare before and after a call to learn about its save. */
  get saveFailures(): number {
    return this.failures;
  }

  /** Until when each just-completed task still shows as not completed, by completion key. */
  get completionHolds(): ReadonlyMap<string, Instant> {
    return this.holds;
  }

  get startingFocusOnly(): boolean {
    return this.focusOnlyStarting;
  }

  observe(listener: StoreListener): Observation {
    this.listeners = [...this.listeners, listener];
    let open = true;
    return {
      close: () => {
        if (!open) return;
        open = false;
        const index = this.listeners.indexOf(listener);
        if (index >= 0) this.listeners = [...this.listeners.slice(0, index), ...this.listeners.slice(index + 1)];
      },
    };
  }

  changed(): void {
    // The list is replaced, never changed in place, so this loop runs over a snapshot.
    for (const listener of this.listeners) listener(this);
  }

  refresh(): void {
    this.changed();
  }

  /**
   * Runs a change that must not outlive a failed save: when its save fails, the change is taken
   * back out and `onDataChange` never hears of it, so sync never uploads it. Answers whether it stayed.
   */
  changeOrTakeBack(change: () => void): boolean {
    const before = this.current;
    const failures = this.failures;
    const hook = this.onDataChange;
    this.onDataChange = null;
    try {
      change();
    } finally {
      if (this.onDataChange === null) this.onDataChange = hook;
    }
    if (this.failures === failures) {
      if (this.current !== before && !this.syncing) this.onDataChange?.(before, this.current);
      return true;
    }
    this.replaceDataFromSync(before);
    return false;
  }

  replaceDataFromSync(data: AppData): boolean {
    this.syncing = true;
    try {
      this.data = data;
    } finally {
      this.syncing = false;
    }
    return this.save();
  }

  save(): boolean {
    if (this.loadFailed) {
      // Nothing is written over the unreadable stored document; callers still learn it was not saved.
      this.failures += 1;
      this.changed();
      return false;
    }
    this.clearStaleFocusScheduleEnds();
    this.removeFinishedFocusOnlyTasks();
    let text: string;
    try {
      // A document the decoder would refuse would make the whole plan unreadable at the next start.
      checkStorable(this.current, this.storableTasks);
      text = encodeAppData(this.current);
      this.storage.saveData(this.current, text);
    } catch (error) {
      this.failures += 1;
      this.error = saveFailureText(error);
      return false;
    }
    this.onSaved?.();
    return true;
  }

  update(change: (data: AppData) => AppData): void {
    this.data = change(this.current);
    this.save();
  }

  changeProfile(change: (profile: Profile) => Profile): void {
    const index = this.activeIndex();
    const profile = this.current.profiles[index];
    if (!profile) return;
    const profiles = this.current.profiles.slice();
    profiles[index] = change(profile);
    this.data = { ...this.current, profiles };
    this.save();
  }

  changeProfiles(change: (profile: Profile) => Profile): void {
    let changedAny = false;
    const profiles = this.current.profiles.map((profile) => {
      const next = change(profile);
      if (next !== profile) changedAny = true;
      return next;
    });
    if (changedAny) this.data = { ...this.current, profiles };
  }

  clearStaleFocusScheduleEnds(): void {
    this.changeProfiles(withoutStaleScheduleEnds);
  }

  removeFinishedFocusOnlyTasks(): void {
    if (this.focusOnlyStarting) return;
    this.changeProfiles(withoutFinishedFocusOnly);
  }

  // ---- Context of the task operations ----------------------------------------------------

  options(): { now: Instant; newId: () => string } {
    return { now: this.clock.now(), newId: this.newId };
  }

  env(): OpsContext {
    const { now, newId } = this.options();
    return { cal: this.clock.calendar, now, newId };
  }

  private activeIndex(): number {
    const id = this.current.activeID;
    return this.current.profiles.findIndex((p) => p.id === id);
  }

  private activeProfile(): Profile | undefined {
    return this.current.profiles[this.activeIndex()];
  }

  /** Applies a change of the active profile only when it gives a different profile. */
  private applyProfile(change: (profile: Profile) => Profile): void {
    const profile = this.activeProfile();
    if (!profile) return;
    const next = change(profile);
    if (next === profile) return;
    this.changeProfile(() => next);
  }

  // ---- Profiles and onboarding -----------------------------------------------------------

  get profile(): Profile {
    return this.activeProfile() ?? this.fallbackProfile();
  }

  private fallbackProfile(): Profile {
    return makeProfile({
      id: this.newId(),
      name: this.strings('내 프로필'),
      lists: [makeList({ id: this.newId(), name: this.strings('할 일') })],
    });
  }

  switchProfile(id: string): void {
    this.holds.clear();
    this.expired = null;
    this.update((data) => ({ ...data, activeID: id }));
  }

  private profileName(name: string): string {
    return graphemePrefix(trimWhitespace(name), 40);
  }

  createProfile(name: string): boolean {
    const trimmed = this.profileName(name);
    if (trimmed === '') return false;
    const profile = makeProfile({
      id: this.newId(),
      name: trimmed,
      lists: [makeList({ id: this.newId(), name: this.strings('할 일') })],
    });
    this.update((data) => ({ ...data, profiles: [...data.profiles, profile], activeID: profile.id }));
    return true;
  }

  renameProfile(id: string, name: string): boolean {
    const trimmed = this.profileName(name);
    if (trimmed === '') return false;
    const index = this.current.profiles.findIndex((p) => p.id === id);
    if (index < 0) return false;
    this.update((data) => ({
      ...data,
      profiles: data.profiles.map((p, i) => (i === index ? { ...p, name: trimmed } : p)),
    }));
    return true;
  }

  deleteProfile(id: string): boolean {
    const profiles = this.current.profiles;
    if (profiles.length <= 1) return false;
    const index = profiles.findIndex((p) => p.id === id);
    if (index < 0) return false;
    const remaining = profiles.filter((_, i) => i !== index);
    const activeID = this.current.activeID === id ? remaining[0]!.id : this.current.activeID;
    this.update((data) => ({ ...data, profiles: remaining, activeID }));
    return true;
  }

  adoptSyncedProfiles(): boolean {
    const profiles = this.current.profiles;
    const first = profiles[0];
    if (!first) return false;
    const activeID = profiles.some((p) => p.id === this.current.activeID) ? this.current.activeID : first.id;
    this.update((data) => ({ ...data, activeID, onboarded: true }));
    return true;
  }

  resetForSignedOutDevice(): boolean {
    const emptied = restartOnboarding({ ...this.current, profiles: [], activeID: '' }, 0);
    return this.replaceDataFromSync({ ...emptied, answers: {}, selections: {} });
  }

  // ---- Lists -----------------------------------------------------------------------------

  viewSettings(list: TaskList | null | undefined): ListView {
    if (list?.view) return list.view;
    const prefs = this.current.preferences as Record<string, unknown>;
    return {
      groupBy: typeof prefs.groupBy === 'string' ? (prefs.groupBy as GroupBy) : 'priority',
      sort: typeof prefs.sort === 'string' ? (prefs.sort as ListView['sort']) : 'manual',
      showDone: typeof prefs.showDone === 'boolean' ? prefs.showDone : true,
      showDuration: typeof prefs.showListTaskDuration === 'boolean' ? prefs.showListTaskDuration : true,
    };
  }

  groupMode(listID: string | null | undefined): GroupBy {
    const list = listID == null ? undefined : this.profile.lists.find((l) => l.id === listID);
    return this.viewSettings(list).groupBy;
  }

  selectList(listID: string): void {
    this.changeProfile((p) => ({ ...p, activeListID: listID }));
  }

  setListViewSettings(listID: string, view: ListView): void {
    this.changeProfile((p) => ({
      ...p,
      lists: p.lists.map((l) => (l.id === listID ? { ...l, view } : l)),
    }));
  }

  saveList(list: TaskList, starterTitles: readonly string[] = []): void {
    const cal = this.clock.calendar;
    const today = cal.dayKey(this.clock.now());
    this.changeProfile((p) => {
      const named: TaskList = { ...list, name: trimSeparators(list.name) };
      const index = p.lists.findIndex((l) => l.id === list.id);
      const lists = index >= 0 ? p.lists.map((l, i) => (i === index ? named : l)) : [...p.lists, named];
      const starters = starterTitles.map((title) => makeTask({ id: this.newId(), title, listID: list.id, date: today }));
      return { ...p, lists, tasks: starters.length > 0 ? [...p.tasks, ...starters] : p.tasks };
    });
  }

  deleteList(listID: string): boolean {
    const profile = this.activeProfile();
    if (!profile || profile.lists.length <= 1) return false;
    if (!profile.lists.some((l) => l.id === listID)) return false;
    this.changeProfile((p) => {
      const lists = p.lists.filter((l) => l.id !== listID);
      const next: Profile = { ...p, lists, tasks: p.tasks.filter((t) => t.listID !== listID) };
      if (p.activeListID === listID && lists[0]) next.activeListID = lists[0].id;
      return next;
    });
    return true;
  }

  moveList(from: number, to: number): void {
    const a = roundInt(from);
    const b = roundInt(to);
    this.changeProfile((p) => {
      const count = p.lists.length;
      if (!(a >= 0 && a < count && b >= 0 && b <= count)) return p;
      const lists = p.lists.slice();
      const [moved] = lists.splice(a, 1);
      lists.splice(a < b ? b - 1 : b, 0, moved!);
      return { ...p, lists };
    });
  }

  // ---- Tasks -----------------------------------------------------------------------------

  upsert(task: Task): void {
    const ctx = this.env();
    this.changeProfile((p) => upsertTask(p, roundedTask(task), ctx));
  }

  edit(task: Task, before: Task | null, scope: RepeatScope, date: Instant, openedDay?: DayKey | null): void {
    const profile = this.activeProfile();
    if (!profile) return;
    const cal = this.clock.calendar;
    const options = this.options();
    this.update((data) => editTask(data, profile.id, roundedTask(task), before, scope, date, cal, openedDay, options));
  }

  remove(task: Task, scope: RepeatScope = 'all', date: Instant = this.selected): void {
    const cal = this.clock.calendar;
    this.applyProfile((p) => removeTask(p, task.id, scope, date, cal));
  }

  moveTask(task: Task, listID: string): void {
    this.applyProfile((p) => moveTaskToList(p, task.id, listID));
  }

  reschedule(task: Task, date: Instant, fromDate: Instant = this.selected, _now?: Instant): void {
    const ctx = this.env();
    this.applyProfile((p) => rescheduleTask(p, task.id, date, fromDate, ctx));
  }

  rescheduleTomorrow(task: Task, now: Instant = this.clock.now()): void {
    const stored = findTask(this.profile, task.id);
    if (!stored) return;
    const base = stored.listID === undefined ? this.selected : now;
    const cal = this.clock.calendar;
    this.reschedule(stored, cal.addingDays(1, base), base, now);
  }

  rescheduleRelative(task: Task, now: Instant = this.clock.now()): void {
    const stored = findTask(this.profile, task.id);
    if (!stored) return;
    if (stored.listID === undefined && !this.clock.calendar.isSameDay(this.selected, now)) {
      this.reschedule(stored, now, this.selected, now);
    } else {
      this.rescheduleTomorrow(stored, now);
    }
  }

  reorderTasks(plan: ReorderPlan | null | undefined, target: ReorderTarget, scope: RepeatScope = 'all'): void {
    const profile = this.activeProfile();
    if (!profile || !plan) return;
    const list = target.kind === 'list' ? profile.lists.find((l) => l.id === target.id) : undefined;
    const next = reorderTasksIn(this.current, profile.id, plan, target, scope, this.clock.calendar, this.viewSettings(list), this.options());
    if (next === this.current) return;
    this.data = next;
    this.save();
  }

  addSubtasks(subtasks: readonly Subtask[], task: Task, scope: RepeatScope = 'all', date: Instant = this.selected): void {
    const profile = this.activeProfile();
    if (!profile) return;
    const rounded = subtasks.map((s) => (roundInt(s.minutes) === s.minutes ? s : { ...s, minutes: roundInt(s.minutes) }));
    const next = addSubtasksTo(this.current, profile.id, rounded, task, scope, date, this.clock.calendar, this.options());
    if (next === this.current) return;
    this.data = next;
    this.save();
  }

  // ---- Completion ------------------------------------------------------------------------

  completionKey(task: Task, date: Instant): string {
    return `${this.current.activeID}|${task.id}|${doneMark(task, this.clock.calendar.dayKey(date))}`;
  }

  toggle(task: Task, date: Instant, hold = false, now: Instant = this.clock.now()): void {
    let profile = this.activeProfile();
    if (!profile) return;
    let stored = findTask(profile, task.id);
    if (!stored) return;
    const ctx = { ...this.env(), now };
    const day = ctx.cal.dayKey(date);
    const mark = doneMark(stored, day);
    const focus = profile.focus;
    if (!stored.doneDays.includes(mark) && stored.slot === 'time' && stored.listID === undefined &&
        focus && focus.taskID === stored.id && focus.day === mark) {
      // Completing during the focus: the block ends when the work ended.
      const ended = { ...withStartedAt(focus), endAt: ReferenceDate.seconds(now) };
      profile = storeSession(profile, ended, ctx);
      stored = findTask(profile, profile.focus!.taskID) ?? stored;
    }
    const key = this.completionKey(stored, date);
    let doneDays: string[];
    if (stored.doneDays.includes(mark)) {
      doneDays = setWithout(stored.doneDays, mark);
      this.holds.delete(key);
    } else {
      doneDays = setWith(stored.doneDays, mark);
    }
    if (hold) this.holds.set(key, this.clock.now() + COMPLETION_HOLD_MS);
    const toggled: Task = { ...stored, doneDays };
    const index = profile.tasks.findIndex((t) => t.id === toggled.id);
    const tasks = profile.tasks.slice();
    tasks[index] = toggled;
    let next: Profile = { ...profile, tasks };
    if (doneDays.includes(mark) && next.focus?.taskID === toggled.id && next.focus.day === mark) next = withoutFocus(next);
    this.changeProfile(() => next);
  }

  isCompletionPending(task: Task, date: Instant): boolean {
    if (!isDoneOn(task, date, this.clock.calendar)) return false;
    const until = this.holds.get(this.completionKey(task, date));
    return until !== undefined && this.clock.now() < until;
  }

  isCompletedForDisplay(task: Task, date: Instant): boolean {
    return isDoneOn(task, date, this.clock.calendar) && !this.isCompletionPending(task, date);
  }

  // ---- Steps -----------------------------------------------------------------------------

  toggleSub(task: Task, subtaskID: string, date: Instant): void {
    const ctx = this.env();
    this.applyProfile((p) => toggleSubtaskIn(p, task.id, subtaskID, date, ctx));
  }

  copySubtask(taskID: string, subtaskID: string, date: Instant): void {
    const ctx = this.env();
    this.applyProfile((p) => copySubtaskIn(p, taskID, subtaskID, date, ctx));
  }

  deleteSubtask(taskID: string, subtaskID: string, date: Instant): void {
    const ctx = this.env();
    this.applyProfile((p) => deleteSubtaskIn(p, taskID, subtaskID, date, ctx));
  }

  extractSubtask(taskID: string, subtaskID: string, date: Instant, newDate: Instant = date, listID?: string | null): Task | null {
    const profile = this.activeProfile();
    if (!profile) return null;
    const [next, made] = extractSubtaskIn(profile, taskID, subtaskID, date, newDate, listID, this.env());
    if (!made) return null;
    this.changeProfile(() => next);
    return made;
  }

  // ---- Days ------------------------------------------------------------------------------

  get selectedDate(): Instant {
    return this.selected;
  }

  set selectedDate(date: Instant) {
    this.selected = date;
    this.changed();
  }

  get lastToday(): DayKey {
    return this.today;
  }

  followToday(now: Instant = this.clock.now()): void {
    const cal = this.clock.calendar;
    const key = cal.dayKey(now);
    if (key === this.today) return;
    if (cal.dayKey(this.selected) === this.today) this.selectedDate = now;
    this.today = key;
  }

  todayTasks(date: Instant): Task[] {
    const cal = this.clock.calendar;
    const profile = this.activeProfile();
    if (!profile) return [];
    return profile.tasks.filter((t) => occursOn(t, date, cal));
  }

  todayTimeline(date: Instant, events: TimelineEvents = []): DayItem[] {
    const tasks = this.todayTasks(date);
    const kept = tasks.filter((t) => this.isCompletionPending(t, date)).map((t) => t.id);
    return DayItems.items(tasks, events, date, this.clock.calendar, kept);
  }

  todayCompletedTasks(date: Instant): Task[] {
    return this.todayTasks(date).filter((t) => this.isCompletedForDisplay(t, date));
  }

  // ---- Focus sessions --------------------------------------------------------------------

  get expiredFocus(): ExpiredFocus | null {
    return this.expired;
  }

  set expiredFocus(value: ExpiredFocus | null) {
    this.expired = value;
    this.changed();
  }

  start(task: Task, now: Instant = this.clock.now()): void {
    const profile = this.activeProfile();
    const found = profile ? findTask(profile, task.id) : undefined;
    if (!profile || !found) return;
    this.expired = null;
    const ctx = { ...this.env(), now };
    let stored = found;
    if (stored.listID !== undefined) {
      // A to-do becomes a timed task of today.
      this.selectedDate = now;
      const today = ctx.cal.dayKey(now);
      stored = {
        ...omit(stored, 'listID', 'focusScheduleEnd', 'scopeStart', 'seriesID', 'endDate'),
        date: today,
        slot: 'time',
        startMinute: minuteOfDay(ctx.cal, now),
        repeatRule: 'none',
        doneDays: [],
        excludedDays: [],
        subtasks: stored.subtasks.map((s) => ({ ...s, doneDays: s.doneDays.includes('list') ? [today] : [] })),
      };
    }
    const day = ctx.cal.dayKey(this.selected);
    if (stored.doneDays.includes(doneMark(stored, day))) {
      stored = { ...stored, doneDays: setWithout(stored.doneDays, doneMark(stored, day)) };
    }
    const session = newSession(stored, day, taskLengthSeconds(stored), ReferenceDate.seconds(now));
    const task2 = stored;
    this.changeProfile((p) => {
      const next = task2 === found ? p : upsertTask(p, task2, ctx);
      return { ...next, focus: session };
    });
  }

  pauseResume(now: Instant = this.clock.now()): void {
    const profile = this.activeProfile();
    const session = profile?.focus;
    if (!profile || !session) return;
    const seconds = ReferenceDate.seconds(now);
    if (!isPaused(session) && session.endAt <= seconds) {
      this.expireFocus(now);
      return;
    }
    const ctx = { ...this.env(), now };
    const next = toggledPause(session, seconds);
    this.changeProfile((p) => (isPaused(next) ? { ...p, focus: next } : storeSession(p, next, ctx)));
  }

  private lengthen(seconds: number): void {
    const profile = this.activeProfile();
    const session = profile?.focus;
    if (!profile || !session) return;
    const ctx = this.env();
    this.changeProfile((p) => storeSession(p, lengthened(session, seconds), ctx));
  }

  addFocusMinute(): void {
    this.lengthen(60);
  }

  addTime(): void {
    this.lengthen(300);
  }

  advanceSubtask(task: Task, date: Instant, now: Instant = this.clock.now()): void {
    const day = this.clock.calendar.dayKey(date);
    this.applyProfile((p) => advanceSubtaskIn(p, task.id, day, ReferenceDate.seconds(now)));
  }

  expireFocusIfDue(now: Instant = this.clock.now(), options: ExpireOptions = {}): boolean {
    const session = this.activeProfile()?.focus;
    if (!session || isPaused(session)) return false;
    const seconds = ReferenceDate.seconds(now);
    const grace = options.grace ?? 0;
    if (session.endAt + grace > seconds) return false;
    if (seconds - session.endAt < FEEDBACK_WINDOW_SECONDS) options.feedback?.();
    return this.expireFocus(now);
  }

  expireFocus(now: Instant = this.clock.now()): boolean {
    const profile = this.activeProfile();
    const session = profile?.focus;
    if (!profile || !session || isPaused(session)) return false;
    if (session.endAt > ReferenceDate.seconds(now)) return false;
    const task = findTask(profile, session.taskID);
    if (task && task.focusOnly !== true && !isDoneOnDay(task, session.day)) {
      this.expiredFocus = { taskID: session.taskID, day: session.day };
    }
    // No focus end is recorded: the timed block keeps its planned end.
    this.changeProfile(withoutFocus);
    return true;
  }

  completeExpiredFocus(now: Instant = this.clock.now()): void {
    const expired = this.expired;
    if (!expired) return;
    this.expiredFocus = null;
    const task = findTask(this.profile, expired.taskID);
    if (task && !isDoneOnDay(task, expired.day)) {
      this.toggle(task, this.dayInstant(expired.day, now), false, now);
    }
  }

  extendExpiredFocus(minutes: number, now: Instant = this.clock.now()): void {
    const expired = this.expired;
    this.expiredFocus = null;
    const profile = this.activeProfile();
    if (!expired || !profile || profile.focus) return;
    const task = findTask(profile, expired.taskID);
    if (!task) return;
    const whole = Number.isFinite(minutes) ? Math.round(minutes) : 1;
    const session = newSession(task, expired.day, Math.max(1, whole) * 60, ReferenceDate.seconds(now));
    this.changeProfile((p) => withFocus(p, session));
  }

  finishFocus(now: Instant = this.clock.now()): void {
    const session = this.activeProfile()?.focus;
    if (!session) return;
    const task = findTask(this.profile, session.taskID);
    if (task && !isDoneOnDay(task, session.day)) {
      this.toggle(task, this.dayInstant(session.day, now), false, now);
    }
    this.changeProfile(withoutFocus);
  }

  startStandaloneFocus(minutes: number, now: Instant = this.clock.now(), title?: string, emoji?: string): void {
    const cal = this.clock.calendar;
    const whole = Number.isFinite(minutes) ? Math.round(minutes) : 1;
    const task = makeTask({
      id: this.newId(),
      title: title ?? this.strings('집중'),
      emoji: emoji ?? STANDALONE_EMOJI,
      color: STANDALONE_COLOR,
      date: cal.dayKey(now),
      slot: 'time',
      startMinute: minuteOfDay(cal, now),
      minutes: Math.min(1435, Math.max(1, whole)),
      focusOnly: true,
    });
    this.selectedDate = now;
    const ctx = { ...this.env(), now };
    this.focusOnlyStarting = true;
    try {
      this.changeProfile((p) => ({ ...upsertTask(p, task, ctx), preferredFocusTask: true }));
    } finally {
      this.focusOnlyStarting = false;
    }
    this.start(task, now);
  }

  private dayInstant(day: DayKey, fallback: Instant): Instant {
    return dateFromDayKey(this.clock.calendar, day, fallback);
  }

  // ---- Preferences -----------------------------------------------------------------------

  get prefs(): Preferences {
    return this.current.preferences;
  }

  setPreferences(change: (prefs: Preferences) => Preferences): void {
    this.update((data) => ({ ...data, preferences: change(data.preferences) }));
  }

  setFirstWeekday(n: number): void {
    const value = roundInt(n);
    this.setPreferences((prefs) => {
      const next = { ...(prefs as Record<string, unknown>) };
      if (value === 0) delete next.firstWeekday;
      else next.firstWeekday = value;
      return next as Preferences;
    });
  }

  setTodayLayout(layout: unknown): void {
    this.setPreferences((prefs) => ({ ...(prefs as Record<string, unknown>), todayLayout: layout }) as Preferences);
  }
}
