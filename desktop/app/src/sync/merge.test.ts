import { describe, expect, it } from 'vitest';
import { deepEqual } from '../model/equal';
import type { SyncDocument } from './documents';
import { SyncMerge } from './merge';
import { listDoc, marks, profileDoc, subMarks, taskDoc } from './testDocs';

function both(a: SyncDocument, b: SyncDocument): SyncDocument {
  const ab = SyncMerge.merge(a, b);
  const ba = SyncMerge.merge(b, a);
  expect(deepEqual(ab, ba)).toBe(true);
  return ab;
}

describe('SyncMerge.merge', () => {
  it('takes the content of the later change', () => {
    const merged = both(listDoc({ id: 'L', name: 'old', contentAt: 5 }), listDoc({ id: 'L', name: 'new', contentAt: 6 }));
    expect(merged.doc).toMatchObject({ name: 'new', contentAt: 6 });
  });

  it('breaks a tie on content time by the greater canonical content, in either order', () => {
    const merged = both(listDoc({ id: 'L', name: 'Alpha', contentAt: 5 }), listDoc({ id: 'L', name: 'Beta', contentAt: 5 }));
    expect(merged.doc).toMatchObject({ name: 'Beta' });
  });

  it('takes the order of the later reorder and the content of the later edit independently', () => {
    const a = taskDoc({ id: 'T', contentAt: 9, order: 'b', orderAt: 20 }, { title: 'a' });
    const b = taskDoc({ id: 'T', contentAt: 15, order: 'x', orderAt: 3 }, { title: 'b' });
    const merged = both(a, b);
    expect(merged.doc).toMatchObject({ contentAt: 15, order: 'b', orderAt: 20 });
    expect((merged.doc as any).content.title).toBe('b');
  });

  it('keeps the larger version and deletion, and no deletion only when both have none', () => {
    expect(both(profileDoc({ id: 'P', deletedAt: 4 }), profileDoc({ id: 'P', v: 2 })).doc).toMatchObject({ v: 2, deletedAt: 4 });
    expect(both(profileDoc({ id: 'P', deletedAt: 4 }), profileDoc({ id: 'P', deletedAt: 9 })).doc).toMatchObject({ deletedAt: 9 });
    expect(both(profileDoc({ id: 'P' }), profileDoc({ id: 'P', name: 'x' })).doc).not.toHaveProperty('deletedAt');
  });

  it('takes a task profile with its content winner', () => {
    const merged = both(taskDoc({ id: 'T', profileID: 'A', contentAt: 1 }), taskDoc({ id: 'T', profileID: 'B', contentAt: 2 }));
    expect(merged.doc).toMatchObject({ profileID: 'B' });
  });

  it('merges marks day by day, an "off" mark winning a tie', () => {
    const a = taskDoc({ id: 'T', done: marks({ d1: [true, 5], d2: [true, 7], d3: [true, 2] }), subDone: subMarks({ S1: { x: [true, 4] } }) });
    const b = taskDoc({ id: 'T', done: marks({ d1: [false, 5], d2: [false, 6], d4: [true, 1] }), subDone: subMarks({ S1: { x: [false, 9] }, S2: { y: [true, 1] } }) });
    const merged = both(a, b).doc as any;
    expect(merged.done).toEqual(marks({ d1: [false, 5], d2: [true, 7], d3: [true, 2], d4: [true, 1] }));
    expect(merged.subDone).toEqual(subMarks({ S1: { x: [false, 9] }, S2: { y: [true, 1] } }));
  });

  it('keeps a when the two are the same', () => {
    const a = profileDoc({ id: 'P' });
    expect(SyncMerge.merge(a, profileDoc({ id: 'P' }))).toEqual(a);
  });

  it('refuses documents of different references', () => {
    expect(() => SyncMerge.merge(listDoc({ id: 'A' }), listDoc({ id: 'B' }))).toThrow('SyncMerge: documents differ in kind or id');
    expect(() => SyncMerge.merge(listDoc({ id: 'A' }), taskDoc({ id: 'A' }))).toThrow('SyncMerge: documents differ in kind or id');
    expect(() => SyncMerge.merge({ kind: 'note', doc: { id: 'A' } } as any, listDoc({ id: 'A' }))).toThrow('SyncMerge: kind mismatch');
  });
});
