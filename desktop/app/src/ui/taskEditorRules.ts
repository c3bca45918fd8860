// The task editor's pure rules: new drafts, who may edit, what a save selects, rebasing edits.
import type { Localize } from '../i18n';
import { makeTask, type Task } from '../model/records';
import type { PlannerStore } from '../store';
import { deepEqual } from '../model/equal';
import type { DayKey } from '../time';

export const LOAD_FAILED_STATUS = '저장된 데이터를 읽지 못했어요';
export const LOADING_STATUS = '계정의 데이터를 가져오는 중…';
export const FIRST_PROFILE_NAME = '내 프로필';
export const SPLIT_BY_TIMER = '타이머 때문에 이 날이 따로 저장됐어요. 이제 이 날의 작업만 바뀌어요.';
export const SPLIT_PLAIN = '이 날이 따로 저장됐어요. 이제 이 날의 작업만 바뀌어요.';
export const SPLIT_LOST_REPEAT = '반복을 바꾼 내용은 남지 않았어요.';

export const repeatFields = ['repeatRule', 'interval', 'customUnit', 'customDays', 'customMonthDays', 'repeatUntil'] as const;

/** A new, untitled task on a day: any time, or at a minute for 30 minutes. */
export function newTaskDraft(dayKey: DayKey, minute: number | null, makeId?: () => string): Task {
  const base = makeId === undefined ? {} : { id: makeId() };
  if (minute === null) return makeTask({ ...base, title: '', date: dayKey, slot: 'anytime' });
  return makeTask({ ...base, title: '', date: dayKey, slot: 'time', startMinute: minute, minutes: 30 });
}

type ProfileStore = Pick<PlannerStore, 'data'>;
type EditableStore = Pick<PlannerStore, 'data' | 'loadFailed'>;

export function hasActiveProfile(store: ProfileStore): boolean {
  const { profiles, activeID } = store.data;
  return activeID != null && profiles.some((p) => p.id === activeID);
}

/** After a failed load an empty plan is not the user's plan: nothing may be added to it. */
export function canEditTasks(store: EditableStore, accountDataReady: boolean): boolean {
  return hasActiveProfile(store) || (store.data.profiles.length === 0 && accountDataReady && !store.loadFailed);
}

export function dataStatusText(store: Pick<PlannerStore, 'loadFailed'>, lookup: Localize): string {
  return lookup(store.loadFailed ? LOAD_FAILED_STATUS : LOADING_STATUS);
}

export function ensureProfile(store: Pick<PlannerStore, 'data' | 'createProfile'>, lookup: Localize): void {
  if (store.data.profiles.length === 0) store.createProfile(lookup(FIRST_PROFILE_NAME));
}

/** The task to select after a save: the part a save split off, else the edited task. */
export function taskAfterSave(before: readonly Task[], after: readonly Task[], editedID: string): string | null {
  const known = new Set(before.map((t) => t.id));
  const added = after.find((t) => !known.has(t.id) && t.id !== editedID);
  if (known.has(editedID) && added !== undefined) return added.id;
  if (after.some((t) => t.id === editedID)) return editedID;
  return added?.id ?? null;
}

export function repeatChanged(a: Task, b: Task): boolean {
  return repeatFields.some((field) => !deepEqual(a[field], b[field]));
}

/** The user's edits (what differs from the old baseline) laid over a new baseline. */
export function rebaseDraft(newInitial: Task, oldInitial: Task, draft: Task): Task {
  const keepsRepeat = newInitial.repeatRule !== 'none';
  const skip = new Set<string>(keepsRepeat ? [] : repeatFields);
  const next: Record<string, unknown> = { ...newInitial };
  const keys = new Set([...Object.keys(oldInitial), ...Object.keys(draft)]);
  for (const key of keys) {
    if (skip.has(key)) continue;
    const mine = (draft as unknown as Record<string, unknown>)[key];
    const old = (oldInitial as unknown as Record<string, unknown>)[key];
    if (deepEqual(mine, old)) continue;
    if (mine === undefined) delete next[key];
    else next[key] = mine;
  }
  return next as unknown as Task;
}

export function saveShortcutHint(platform: string): string {
  return /mac|iphone|ipad/i.test(platform) ? '⌘↩' : 'Ctrl+Enter';
}

export interface SplitNotice {
  byTimer: boolean;
  lostRepeat: boolean;
}

export function splitNoticeText(notice: SplitNotice, lookup: Localize): string {
  const head = lookup(notice.byTimer ? SPLIT_BY_TIMER : SPLIT_PLAIN);
  return notice.lostRepeat ? `${head} ${lookup(SPLIT_LOST_REPEAT)}` : head;
}

/** Two-digit hours and minutes of a minute of the day. */
export function timeInputValue(minute: number): string {
  const m = Math.min(1439, Math.max(0, Math.round(minute)));
  return `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
}

/** Minutes of a native time input's value, or null when it does not parse. */
export function parseTimeInput(text: string): number | null {
  const match = /^(\d{1,2}):(\d{2})(?::\d{2}(?:\.\d+)?)?$/.exec(text);
  if (match === null) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}

/** A typed number: an unparsable text counts as 0. */
export function typedNumber(text: string): number {
  const value = Number(text.trim());
  return text.trim() === '' || !Number.isFinite(value) ? 0 : value;
}

/** Whether a day-key text is a valid date of the native date input. */
export function isDateInput(text: string): boolean {
  return /^\d{4}-\d{2}-\d{2}$/.test(text);
}
