// Small document makers for the sync tests.
import type { DoneMark, ListDoc, Marks, ProfileDoc, SubMarks, SyncDocument, TaskContent, TaskDoc } from './documents';
import { EMPTY_CONTENT } from './model';

export function marks(entries: Record<string, [boolean, number]>): Marks {
  return new Map(Object.entries(entries).map(([day, [on, at]]): [string, DoneMark] => [day, { on, at }]));
}

export function subMarks(entries: Record<string, Record<string, [boolean, number]>>): SubMarks {
  return new Map(Object.entries(entries).map(([id, inner]) => [id, marks(inner)]));
}

export function profileDoc(fields: Partial<ProfileDoc> & { id: string }): SyncDocument {
  return { kind: 'profile', doc: { v: 1, name: 'P', contentAt: 10, ...fields } };
}

export function listDoc(fields: Partial<ListDoc> & { id: string }): SyncDocument {
  return { kind: 'list', doc: { v: 1, profileID: 'P', name: 'L', emoji: '📋', contentAt: 10, order: 'i', orderAt: 10, ...fields } };
}

export function taskContent(fields: Partial<TaskContent> = {}): TaskContent {
  return { ...EMPTY_CONTENT, title: 'T', emoji: '📝', color: 'AF8DFF', date: '2026-03-01', minutes: 30, startMinute: 540, ...fields };
}

export function taskDoc(fields: Partial<TaskDoc> & { id: string }, content: Partial<TaskContent> = {}): SyncDocument {
  return {
    kind: 'task',
    doc: {
      v: 1,
      profileID: 'P',
      content: taskContent(content),
      contentAt: 10,
      order: 'i',
      orderAt: 10,
      done: new Map(),
      skipped: new Map(),
      subDone: new Map(),
      ...fields,
    },
  };
}
