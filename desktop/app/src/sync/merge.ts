// Merging two versions of one sync document: the same result in either order.
import { CanonicalJson } from './primitives';
import { contentJson, isSyncKind } from './documents';
import type { DoneMark, ListDoc, Marks, ProfileDoc, SubMarks, SyncDocument, TaskDoc } from './documents';

/** On equal times an "off" mark wins, so an undo on one device is never lost to a tie. */
function mergeMark(a: DoneMark, b: DoneMark): DoneMark {
  if (a.at !== b.at) return a.at > b.at ? a : b;
  if (a.on !== b.on) return a.on ? b : a;
  return a;
}

export function mergeMarks(a: Marks, b: Marks): Marks {
  if (b.size === 0 || a === b) return a;
  if (a.size === 0) return b;
  const out = new Map(a);
  for (const [day, mark] of b) {
    const mine = out.get(day);
    out.set(day, mine === undefined ? mark : mergeMark(mine, mark));
  }
  return out;
}

export function mergeSubMarks(a: SubMarks, b: SubMarks): SubMarks {
  if (b.size === 0 || a === b) return a;
  if (a.size === 0) return b;
  const out = new Map(a);
  for (const [id, marks] of b) {
    const mine = out.get(id);
    out.set(id, mine === undefined ? marks : mergeMarks(mine, marks));
  }
  return out;
}

function contentText(document: SyncDocument): string {
  switch (document.kind) {
    case 'profile':
      return CanonicalJson.encode({ name: document.doc.name });
    case 'list': {
      const d = document.doc;
      return CanonicalJson.encode({ profileID: d.profileID, name: d.name, emoji: d.emoji, color: d.color, view: d.view });
    }
    case 'task':
      return CanonicalJson.encode(contentJson(document.doc.content));
  }
}

/** True when `a` carries the content of the merge. */
function contentWinnerIsA(a: SyncDocument, b: SyncDocument): boolean {
  if (a.doc.contentAt !== b.doc.contentAt) return a.doc.contentAt > b.doc.contentAt;
  return CanonicalJson.compareStrings(contentText(a), contentText(b)) >= 0;
}

function orderWinner(a: ListDoc | TaskDoc, b: ListDoc | TaskDoc): ListDoc | TaskDoc {
  if (a.orderAt !== b.orderAt) return a.orderAt > b.orderAt ? a : b;
  return CanonicalJson.compareStrings(a.order, b.order) >= 0 ? a : b;
}

function laterDeletion(a?: number, b?: number): number | undefined {
  if (a === undefined) return b;
  if (b === undefined) return a;
  return Math.max(a, b);
}

type Mutable<T> = { -readonly [K in keyof T]: T[K] };

function withDeletion<T extends { deletedAt?: number }>(record: Mutable<T>, deletedAt: number | undefined): T {
  if (deletedAt === undefined) delete record.deletedAt;
  else record.deletedAt = deletedAt;
  return record;
}

export const SyncMerge = {
  merge(a: SyncDocument, b: SyncDocument): SyncDocument {
    if (!isSyncKind(a.kind) || !isSyncKind(b.kind)) throw new Error('SyncMerge: kind mismatch');
    if (a.kind !== b.kind || a.doc.id !== b.doc.id) throw new Error('SyncMerge: documents differ in kind or id');
    const aWins = contentWinnerIsA(a, b);
    const winner = aWins ? a : b;
    const v = Math.max(a.doc.v, b.doc.v);
    const contentAt = Math.max(a.doc.contentAt, b.doc.contentAt);
    const deletedAt = laterDeletion(a.doc.deletedAt, b.doc.deletedAt);
    switch (winner.kind) {
      case 'profile': {
        const doc = withDeletion<ProfileDoc>({ ...winner.doc, v, contentAt }, deletedAt);
        return { kind: 'profile', doc };
      }
      case 'list': {
        const other = (aWins ? b : a).doc as ListDoc;
        const order = orderWinner(winner.doc, other).order;
        const orderAt = Math.max(winner.doc.orderAt, other.orderAt);
        const doc = withDeletion<ListDoc>({ ...winner.doc, v, contentAt, order, orderAt }, deletedAt);
        return { kind: 'list', doc };
      }
      case 'task': {
        const left = a.doc as TaskDoc;
        const right = b.doc as TaskDoc;
        const order = orderWinner(left, right).order;
        const orderAt = Math.max(left.orderAt, right.orderAt);
        const doc = withDeletion<TaskDoc>(
          {
            ...winner.doc,
            v,
            contentAt,
            order,
            orderAt,
            done: mergeMarks(left.done, right.done),
            skipped: mergeMarks(left.skipped, right.skipped),
            subDone: mergeSubMarks(left.subDone, right.subDone),
          },
          deletedAt,
        );
        return { kind: 'task', doc };
      }
    }
  },
} as const;
