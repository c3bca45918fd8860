import { describe, expect, it } from 'vitest';
import { encodeDocument } from './documents';
import { SyncDocCodec, documentSchemas, keepUnknownFields } from './docCodec';
import { SyncRemoteError } from './errors';
import { listDoc, profileDoc, taskDoc } from './testDocs';

const stored = (doc: ReturnType<typeof listDoc>) => ({ ...SyncDocCodec.encode(doc), serverAt: { seconds: 1, nanoseconds: 0 } });

describe('document ids', () => {
  it.each([
    [{ kind: 'task', id: 'A-1' }, 'task_A-1'],
    [{ kind: 'list', id: 'x_y' }, 'list_x_y'],
    [{ kind: 'task', id: '' }, null],
    [{ kind: 'task', id: 'a/b' }, null],
  ] as const)('%j -> %s', (ref, id) => {
    expect(SyncDocCodec.documentID(ref)).toBe(id);
  });

  it.each([
    ['task_A', { kind: 'task', id: 'A' }],
    ['list_x_y', { kind: 'list', id: 'x_y' }],
    ['task_', null],
    ['note_A', null],
    ['taskA', null],
  ] as const)('reads %s', (id, ref) => {
    expect(SyncDocCodec.refOf(id)).toEqual(ref);
  });
});

describe('encode', () => {
  it('writes the document JSON with its kind', () => {
    const doc = listDoc({ id: 'L', color: 'abc' });
    expect(SyncDocCodec.encode(doc)).toEqual({ ...encodeDocument(doc), kind: 'list' });
  });

  it.each([
    ['an id with a slash', taskDoc({ id: 'a/b' })],
    ['a reserved key', taskDoc({ id: 'T', done: new Map([['__name__', { on: true, at: 1 }]]) })],
    ['an empty key', taskDoc({ id: 'T', done: new Map([['', { on: true, at: 1 }]]) })],
    ['an unsafe number', taskDoc({ id: 'T', contentAt: 2 ** 60 })],
  ])('refuses %s with "other"', (_name, doc) => {
    expect(() => SyncDocCodec.encode(doc)).toThrow(new SyncRemoteError('other'));
  });
});

describe('decode', () => {
  it('reads a stored document', () => {
    const doc = listDoc({ id: 'L' });
    expect(SyncDocCodec.decode('list_L', stored(doc))).toEqual({ type: 'doc', doc });
  });

  it.each<[string, string, Record<string, unknown>]>([
    ['an id that is no sync id', 'note_L', stored(listDoc({ id: 'L' }))],
    ['a kind that disagrees with the id', 'task_L', { ...stored(listDoc({ id: 'L' })) }],
    ['a missing kind', 'list_L', { ...encodeDocument(listDoc({ id: 'L' })) }],
    ['an id that differs from the document id', 'list_M', stored(listDoc({ id: 'L' }))],
    ['a reserved key', 'list_L', { ...stored(listDoc({ id: 'L' })), __x__: 1 }],
    ['an unsafe integer', 'list_L', { ...stored(listDoc({ id: 'L' })), extra: 2 ** 60 }],
    ['a broken document', 'list_L', { ...stored(listDoc({ id: 'L' })), name: 5 }],
  ])('calls %s invalid', (_name, id, data) => {
    expect(SyncDocCodec.decode(id, data)).toEqual({ type: 'invalid' });
  });

  it('calls a later generation newer before checking anything else', () => {
    expect(SyncDocCodec.decode('task_T', { v: 2, whatever: true })).toEqual({ type: 'newer' });
    expect(SyncDocCodec.decode('task_T', { ...stored(taskDoc({ id: 'T' })), v: 2.7 })).toEqual({ type: 'newer' });
    // A boolean counts as 1 for that check, and then is no version at all.
    expect(SyncDocCodec.decode('task_T', { ...stored(taskDoc({ id: 'T' })), v: true }).type).toBe('invalid');
  });

  it('drops top-level values it cannot represent, and reads negative zero as zero', () => {
    const data = { ...stored(listDoc({ id: 'L' })), contentAt: -0, when: new Date(), deep: { at: new Date() } };
    const decoded = SyncDocCodec.decode('list_L', data);
    expect(decoded.type).toBe('doc');
    expect(Object.is((decoded as any).doc.doc.contentAt, 0)).toBe(true);
    expect(SyncDocCodec.decode('list_L', { ...stored(listDoc({ id: 'L' })), view: { groupBy: 'a', sort: 'b', showDone: true, showDuration: new Date() } }).type).toBe('doc');
  });
});

describe('times and errors', () => {
  it('converts timestamps and cursors', () => {
    expect(SyncDocCodec.stamp(12, 345_678_901)).toBe(12_345);
    expect(SyncDocCodec.timestamp(12_345)).toEqual({ seconds: 12, nanoseconds: 345_000_000 });
    expect(SyncDocCodec.timestamp(-1)).toEqual({ seconds: -1, nanoseconds: 999_000_000 });
  });

  it.each([
    ['invalid-argument', 'rejected'],
    ['permission-denied', 'unauthorized'],
    ['unauthenticated', 'unauthorized'],
    ['unavailable', 'offline'],
    [14, 'offline'],
    ['aborted', 'other'],
    ['no-such-code', 'other'],
    [undefined, 'other'],
  ])('maps %s to %s', (code, kind) => {
    expect(SyncDocCodec.error(code)).toBe(kind);
  });

  it('finds unsafe integers at any depth', () => {
    expect(SyncDocCodec.hasUnsafeInteger({ a: [{ b: 2 ** 54 }] })).toBe(true);
    expect(SyncDocCodec.hasUnsafeInteger({ a: [1.5, 2 ** 53 - 1] })).toBe(false);
  });
});

describe('keepUnknownFields', () => {
  it('keeps a stored top-level field it does not know, and lets a removed known field go', () => {
    const before = { ...stored(listDoc({ id: 'L', color: 'abc' })), tint: 'blue' };
    const next = SyncDocCodec.encode(listDoc({ id: 'L', name: 'Renamed' }));
    const out = keepUnknownFields(next, before, documentSchemas.list) as Record<string, unknown>;
    expect(out).toMatchObject({ name: 'Renamed', tint: 'blue' });
    expect(out).not.toHaveProperty('color');
    expect(out).not.toHaveProperty('serverAt');
  });

  it('keeps an unknown field of a subtask while the subtask exists, and drops it with the subtask', () => {
    const withSubs = (ids: string[]) => taskDoc({ id: 'T' }, { subtasks: ids.map((id) => ({ id, title: id, minutes: 1 })) });
    const before = SyncDocCodec.encode(withSubs(['S1', 'S2'])) as any;
    before.content.subtasks[0].note = 'keep';
    before.content.subtasks[1].note = 'gone';
    before.content.future = 1;
    const out = keepUnknownFields(SyncDocCodec.encode(withSubs(['S1'])), before, documentSchemas.task) as any;
    expect(out.content.subtasks).toEqual([{ id: 'S1', title: 'S1', minutes: 1, note: 'keep' }]);
    expect(out.content.future).toBe(1);
  });

  it('gives keyed maps exactly the new keys, recursing into entries', () => {
    const schema = documentSchemas.task;
    const before = { done: { a: { on: true, at: 1, by: 'phone' }, b: { on: true, at: 1 } } };
    const out = keepUnknownFields({ done: { a: { on: false, at: 2 } } }, before, schema) as any;
    expect(out.done).toEqual({ a: { on: false, at: 2, by: 'phone' } });
  });

  it('takes the new value when a side is not of the schema shape', () => {
    expect(keepUnknownFields({ a: 1 }, 'text', documentSchemas.profile)).toEqual({ a: 1 });
    expect(keepUnknownFields({ content: { subtasks: 'x' } }, { content: { subtasks: [{ id: 'S' }] } }, documentSchemas.task)).toEqual({ content: { subtasks: 'x' } });
  });

  it('reads profile and task documents it wrote', () => {
    for (const doc of [profileDoc({ id: 'P' }), taskDoc({ id: 'T' })]) {
      expect(SyncDocCodec.decode(SyncDocCodec.documentID({ kind: doc.kind, id: doc.doc.id })!, SyncDocCodec.encode(doc))).toEqual({ type: 'doc', doc });
    }
  });
});
