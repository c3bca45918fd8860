import { makeTask, type Task } from '../model/records';
import type { PlannerStore } from '../store/plannerStore';
import { SyncModel } from '../sync/model';
import { trimWhitespace } from '../text/trim';
import type { CaptureReason } from './capture';

export type CaptureOutcome =
  | { kind: 'saved'; task: Task }
  | { kind: 'empty' }
  | { kind: 'noList' }
  | { kind: 'notSaved' };

/** The title of a captured line: line breaks become spaces, white space at both ends goes. */
export function title(text: string): string | null {
  const joined = trimWhitespace(text.replace(/\r\n|\r|\n/g, ' '));
  return joined === '' ? null : joined;
}

/** Files a captured line as a task for today in the first list that syncs. */
export function save(store: PlannerStore, text: string): CaptureOutcome {
  const name = title(text);
  if (name === null) return { kind: 'empty' };
  const profile = store.data.profiles.find((p) => p.id === store.data.activeID);
  if (profile === undefined) return { kind: 'notSaved' };
  const list = profile.lists.find((l) => !SyncModel.isLocalOnlyList(l));
  if (list === undefined) return { kind: 'noList' };
  const task = makeTask({
    id: store.newId(),
    title: name,
    listID: list.id,
    date: store.clock.calendar.dayKey(store.clock.now()),
  });
  // A capture that could not be stored leaves the plan as it was, so a retry files it once.
  if (!store.changeOrTakeBack(() => store.upsert(task))) return { kind: 'notSaved' };
  const active = store.data.profiles.find((p) => p.id === store.data.activeID);
  if (!active?.tasks.some((t) => t.id === task.id)) return { kind: 'notSaved' };
  return { kind: 'saved', task };
}

export const CaptureSave = { title, save };

export function captureReason(outcome: CaptureOutcome): CaptureReason | null {
  switch (outcome.kind) {
    case 'saved':
      return null;
    case 'empty':
      return 'empty';
    case 'noList':
      return 'noList';
    case 'notSaved':
      return 'unavailable';
  }
}
