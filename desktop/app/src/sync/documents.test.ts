import { describe, expect, it } from 'vitest';
import {
  InvalidDocument,
  decodeDocMeta,
  decodeDocument,
  decodeParked,
  encodeDocMeta,
  encodeDocument,
  encodeParked,
  isTombstone,
  latestChange,
  metaOfDocument,
  NEVER_SEEN,
  parseRefKey,
  type SyncKind,
} from './documents';
import { listDoc, marks, profileDoc, subMarks, taskDoc } from './testDocs';

describe('reference keys', () => {
  it.each([
    ['task/A', { kind: 'task', id: 'A' }],
    ['list/a/b', { kind: 'list', id: 'a/b' }],
    ['profile/', { kind: 'profile', id: '' }],
    ['note/A', null],
    ['taskA', null],
  ])('%s', (key, ref) => {
    expect(parseRefKey(key)).toEqual(ref);
  });
});

describe('document JSON', () => {
  it('writes members in their fixed order and leaves absent optional ones out', () => {
    const task = taskDoc({ id: 'T1', deletedAt: 12, done: marks({ '2026-03-01': [true, 5] }), subDone: subMarks({ S: { list: [false, 7] } }) }, { listID: 'L', customUnit: 'week' });
    const json = encodeDocument(task);
    expect(Object.keys(json)).toEqual(['id', 'v', 'profileID', 'content', 'contentAt', 'order', 'orderAt', 'deletedAt', 'done', 'skipped', 'subDone']);
    expect(Object.keys(json.content as object)).toEqual([
      'title', 'emoji', 'color', 'slot', 'date', 'minutes', 'startMinute', 'repeatRule', 'customDays', 'customUnit',
      'interval', 'subtasks', 'memo', 'listID', 'priority', 'eisenhower', 'subTimer', 'reminder',
    ]);
    expect(json.done).toEqual({ '2026-03-01': { on: true, at: 5 } });
    expect(json.subDone).toEqual({ S: { list: { on: false, at: 7 } } });
    expect(Object.keys(encodeDocument(listDoc({ id: 'L', color: 'fff', view: { groupBy: 'none', sort: 'name', showDone: true, showDuration: false } })))).toEqual([
      'id', 'v', 'profileID', 'name', 'emoji', 'color', 'view', 'contentAt', 'order', 'orderAt',
    ]);
    expect(encodeDocument(profileDoc({ id: 'P' }))).toEqual({ id: 'P', v: 1, name: 'P', contentAt: 10 });
  });

  it('reads back what it writes, for each kind', () => {
    const docs = [
      profileDoc({ id: 'P', deletedAt: 3 }),
      listDoc({ id: 'L', color: '00ff00', view: { groupBy: 'size', sort: 'manual', showDone: false, showDuration: true } }),
      taskDoc({ id: 'T', skipped: marks({ '2026-03-02': [true, 1] }) }, { customMonthDays: [1, 15], repeatUntil: '2026-12-31', subtasks: [{ id: 'S', title: 's', minutes: 5 }] }),
    ];
    for (const d of docs) expect(decodeDocument(d.kind, JSON.parse(JSON.stringify(encodeDocument(d))))).toEqual(d);
  });

  const valid = () => JSON.parse(JSON.stringify(encodeDocument(taskDoc({ id: 'T' })))) as Record<string, any>;
  it.each<[string, (o: Record<string, any>) => void]>([
    ['a missing required member', (o) => delete o.order],
    ['a time that is not a safe integer', (o) => (o.contentAt = 2 ** 53)],
    ['a fractional 32-bit field', (o) => (o.content.minutes = 1.5)],
    ['a 32-bit field out of range', (o) => (o.content.interval = 2 ** 31)],
    ['an unknown slot', (o) => (o.content.slot = 'night')],
    ['an unknown repeat rule', (o) => (o.content.repeatRule = 'hourly')],
    ['an unknown custom unit', (o) => (o.content.customUnit = 'hour')],
    ['a mark without its time', (o) => (o.done = { d: { on: true } })],
    ['subtasks that are not a list', (o) => (o.content.subtasks = {})],
    ['a version that is text', (o) => (o.v = '1')],
  ])('refuses %s', (_name, spoil) => {
    const o = valid();
    spoil(o);
    expect(() => decodeDocument('task', o)).toThrow(InvalidDocument);
    expect(() => decodeDocument('task', o)).toThrow('invalid document');
  });

  it('reads null optional members as absent and ignores members it does not know', () => {
    const o = valid();
    o.deletedAt = null;
    o.content.endDate = null;
    o.extra = { any: 'thing' };
    const doc = decodeDocument('task', o);
    expect(doc.doc).not.toHaveProperty('deletedAt');
    expect((doc.doc as any).content).not.toHaveProperty('endDate');
    expect(doc.doc).not.toHaveProperty('extra');
  });

  it('refuses values that are not plain objects, and inherited members', () => {
    expect(() => decodeDocument('profile', [])).toThrow(InvalidDocument);
    expect(() => decodeDocument('profile', null)).toThrow(InvalidDocument);
    expect(() => decodeDocument('profile', Object.create({ id: 'P', v: 1, name: 'n', contentAt: 1 }))).toThrow(InvalidDocument);
  });

  it('keeps map keys such as "__proto__" as ordinary days', () => {
    const o = valid();
    o.done = JSON.parse('{"__proto__": {"on": true, "at": 2}}');
    const doc = decodeDocument('task', o);
    expect([...(doc.doc as any).done.keys()]).toEqual(['__proto__']);
    expect(JSON.stringify(encodeDocument(doc))).toContain('"__proto__":{"on":true,"at":2}');
  });
});

describe('parked form', () => {
  it('holds the document under its kind and "_0"', () => {
    const doc = taskDoc({ id: 'T' });
    const form = encodeParked(doc);
    expect(Object.keys(form)).toEqual(['task']);
    expect(decodeParked(JSON.parse(JSON.stringify(form)))).toEqual(doc);
  });

  it.each<[string, unknown]>([
    ['two members', { task: { _0: {} }, list: { _0: {} } }],
    ['an unknown kind', { note: { _0: {} } }],
    ['no "_0"', { profile: { doc: {} } }],
    ['a document that does not decode', { profile: { _0: { id: 'P' } } }],
    ['a text', 'task'],
  ])('reads %s as null', (_name, value) => {
    expect(decodeParked(value)).toBeNull();
  });
});

describe('metadata', () => {
  it('takes the times, order and marks of a document', () => {
    expect(metaOfDocument(profileDoc({ id: 'P', contentAt: 4, deletedAt: 5 }))).toEqual({ ...NEVER_SEEN, contentAt: 4, deletedAt: 5 });
    const t = taskDoc({ id: 'T', order: 'c', orderAt: 8, done: marks({ d: [true, 30] }) });
    expect(metaOfDocument(t)).toEqual({ ...NEVER_SEEN, profileID: 'P', contentAt: 10, order: 'c', orderAt: 8, done: marks({ d: [true, 30] }) });
  });

  it('is a tombstone only while the deletion is not older than the content', () => {
    expect(isTombstone({ contentAt: 5, deletedAt: 5 })).toBe(true);
    expect(isTombstone({ contentAt: 6, deletedAt: 5 })).toBe(false);
    expect(isTombstone({ contentAt: 5 })).toBe(false);
  });

  it('finds the latest change among content and marks', () => {
    const meta = metaOfDocument(taskDoc({ id: 'T', contentAt: 10, skipped: marks({ a: [false, 12] }), subDone: subMarks({ S: { b: [true, 40] } }) }));
    expect(latestChange(meta)).toBe(40);
    expect(latestChange(NEVER_SEEN)).toBe(1);
  });

  it('reads back its JSON in order, and null for anything unreadable', () => {
    const meta = metaOfDocument(taskDoc({ id: 'T', deletedAt: 11, done: marks({ d: [true, 3] }) }));
    const json = encodeDocMeta(meta);
    expect(Object.keys(json)).toEqual(['profileID', 'contentAt', 'order', 'orderAt', 'deletedAt', 'done', 'skipped', 'subDone']);
    expect(decodeDocMeta(JSON.parse(JSON.stringify(json)))).toEqual(meta);
    expect(decodeDocMeta({ contentAt: 1 })).toBeNull();
    expect(decodeDocMeta({ contentAt: 1, orderAt: 1, done: { d: { on: 'yes', at: 1 } } })).toBeNull();
    expect(decodeDocMeta('meta')).toBeNull();
  });
});

it('decodes the kinds in their order', () => {
  const kinds: SyncKind[] = ['profile', 'list', 'task'];
  expect(kinds.map((k) => decodeDocument(k, encodeDocument(k === 'profile' ? profileDoc({ id: 'x' }) : k === 'list' ? listDoc({ id: 'x' }) : taskDoc({ id: 'x' }))).kind)).toEqual(kinds);
});
