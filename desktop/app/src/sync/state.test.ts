import { describe, expect, it, vi } from 'vitest';
import { memoryKeyValue } from '../store/storage';
import { metaOfDocument } from './documents';
import { decodeSyncState, encodeSyncState, freshSyncState, readSyncState, stateBackupKeyOf, SyncStateStorage, withState } from './state';
import { listDoc, marks, taskDoc } from './testDocs';

const full = () =>
  withState(freshSyncState(), {
    owner: 'U',
    releasePending: true,
    docs: new Map([
      ['task/T', metaOfDocument(taskDoc({ id: 'T', done: marks({ d: [true, 2] }) }))],
      ['list/L', metaOfDocument(listDoc({ id: 'L' }))],
    ]),
    dirty: new Set(['task/T', 'profile/P']),
    cursor: 1234,
    lastSyncedAt: 8.5,
    parked: [taskDoc({ id: 'Q' })],
    remoteDeletedFor: 'U',
    mergeNotice: 2,
    mergeNoticeShown: true,
  });

describe('stored sync state', () => {
  it('writes its members in order, optional ones only when set', () => {
    expect(Object.keys(JSON.parse(encodeSyncState(full())))).toEqual([
      'owner', 'wipePending', 'releasePending', 'docs', 'dirty', 'cursor', 'lastSyncedAt', 'parked', 'remoteDeletedFor', 'docVersion', 'mergeNotice', 'mergeNoticeShown',
    ]);
    expect(JSON.parse(encodeSyncState(freshSyncState()))).toEqual({ wipePending: false, docs: {}, dirty: [], cursor: 0, parked: [], docVersion: 1 });
  });

  it('reads back what it writes, from text and from bytes', () => {
    const state = full();
    const text = encodeSyncState(state);
    expect(decodeSyncState(text)).toEqual(state);
    expect(decodeSyncState(new TextEncoder().encode(text))).toEqual(state);
    expect(JSON.parse(text).dirty).toEqual([{ kind: 'task', id: 'T' }, { kind: 'profile', id: 'P' }]);
  });

  it('leaves unreadable dirty keys out of the text', () => {
    const text = encodeSyncState(withState(freshSyncState(), { dirty: new Set(['note/1', 'task/2']) }));
    expect(JSON.parse(text).dirty).toEqual([{ kind: 'task', id: '2' }]);
  });

  it.each<[string, unknown]>([
    ['nothing stored', null],
    ['bytes that are not UTF-8', new Uint8Array([0x7b, 0xff, 0x7d])],
    ['text that is not JSON', '{'],
    ['a value that is not an object', '[]'],
    ['a dirty entry that is plain text', '{"dirty":["task/T"]}'],
    ['a dirty entry of an unknown kind', '{"dirty":[{"kind":"note","id":"1"}]}'],
    ['one unreadable metadata entry', '{"docs":{"task/T":{"contentAt":1,"orderAt":1},"task/U":{"contentAt":"1"}}}'],
    ['a cursor that is not an integer', '{"cursor":1.5}'],
    ['a flag that is not a boolean', '{"wipePending":1}'],
    ['an unreadable parked form', '{"parked":[{"task":{}}]}'],
    ['a version beyond 32 bits', '{"docVersion":4294967296}'],
  ])('gives a fresh state for %s', (_name, input) => {
    expect(decodeSyncState(input)).toEqual(freshSyncState());
  });

  it('skips metadata whose key is not a reference key, and reads null members as absent', () => {
    const state = decodeSyncState('{"owner":null,"docs":{"weird":{"contentAt":1,"orderAt":1},"task/T":{"contentAt":2,"orderAt":1}},"cursor":null,"docVersion":1}');
    expect([...state.docs.keys()]).toEqual(['task/T']);
    expect(state.owner).toBeUndefined();
    expect(state.cursor).toBe(0);
  });

  it.each([
    ['{"cursor":500,"docs":{"task/T":{"contentAt":2,"orderAt":1}}}', 0],
    ['{"cursor":500,"docVersion":0}', 0],
    ['{"cursor":500,"docVersion":1}', 500],
  ])('downloads everything again when built for an older generation: %s', (text, cursor) => {
    const state = decodeSyncState(text);
    expect(state.cursor).toBe(cursor);
    expect(state.docVersion).toBe(1);
    if (text.includes('docs')) expect(state.docs.size).toBe(1);
  });

  it('moves to the generation it is read for', () => {
    expect(decodeSyncState('{"cursor":500,"docVersion":1}', 2)).toMatchObject({ cursor: 0, docVersion: 2 });
  });

  it('tells readable from unreadable', () => {
    expect(readSyncState('{}').readable).toBe(true);
    expect(readSyncState('{"dirty":1}').readable).toBe(false);
  });
});

describe('SyncStateStorage', () => {
  it('saves under the state key and loads it back', () => {
    const kv = memoryKeyValue();
    const storage = new SyncStateStorage('device', kv);
    storage.saveState(full());
    expect(kv.items.has('dovrane:v1:device:state')).toBe(true);
    expect(storage.loadState()).toEqual(full());
  });

  it('keeps an unreadable text under the backup key, logs once, and goes on with a fresh state', () => {
    const kv = memoryKeyValue({ 'dovrane:v1:device:state': '{"dirty":["task/T"]}' });
    const log = vi.fn();
    const storage = new SyncStateStorage('device', kv, log);
    expect(storage.loadState()).toEqual(freshSyncState());
    expect(storage.loadState()).toEqual(freshSyncState());
    expect(kv.items.get(stateBackupKeyOf('device'))).toBe('{"dirty":["task/T"]}');
    expect(stateBackupKeyOf('device')).toBe('dovrane:v1:device:state.unreadable');
    expect(log).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith('sync_state_unreadable', { backupKey: 'dovrane:v1:device:state.unreadable', kept: true });
  });

  it('warns on the console by default', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    new SyncStateStorage('device', memoryKeyValue({ 'dovrane:v1:device:state': 'nope' })).loadState();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0]![0])).toMatch(/^Dovrane could not read its sync state/);
    warn.mockRestore();
  });

  it('leaves the backup key alone when there is nothing or a readable state', () => {
    const kv = memoryKeyValue();
    const storage = new SyncStateStorage('device', kv, () => {});
    storage.loadState();
    storage.saveState(freshSyncState());
    storage.loadState();
    expect(kv.items.has(stateBackupKeyOf('device'))).toBe(false);
  });

  it('answers a fresh state when the storage cannot be read, and raises a failed save', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    const storage = new SyncStateStorage('device', broken, () => {});
    expect(storage.loadState()).toEqual(freshSyncState());
    expect(() => storage.saveState(freshSyncState())).toThrow('full');
  });
});
