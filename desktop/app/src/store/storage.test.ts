import { afterEach, describe, expect, it } from 'vitest';
import { makeAppData, makeProfile } from '../model/records';
import { DeviceStorage, memoryKeyValue } from './storage';

describe('DeviceStorage', () => {
  afterEach(() => localStorage.clear());

  it('reads an absent document as a new empty one and keeps the keys of its scope', () => {
    const storage = new DeviceStorage();
    expect(storage.dataKey).toBe('dovrane:v1:device:data');
    expect(storage.stateKey).toBe('dovrane:v1:device:state');
    expect(storage.loadData()).toEqual(makeAppData());
  });

  it('writes to the window storage and reads back what it wrote', () => {
    const data = makeAppData({ profiles: [makeProfile({ id: 'P', name: 'Me' })], activeID: 'P' });
    new DeviceStorage().saveData(data);
    expect(localStorage.getItem('dovrane:v1:device:data')).toMatch(/^\{"version":3,/);
    expect(new DeviceStorage().loadData()).toEqual(data);
  });

  it('writes the text it is given and raises a storage failure', () => {
    const kv = memoryKeyValue();
    new DeviceStorage('device', kv).saveData(makeAppData(), '{"given":true}');
    expect(kv.items.get('dovrane:v1:device:data')).toBe('{"given":true}');
    const full = { getItem: () => null, setItem: () => { throw new DOMException('full', 'QuotaExceededError'); } };
    expect(() => new DeviceStorage('device', full).saveData(makeAppData())).toThrow('full');
  });

  it('raises the decoder error for an unreadable document', () => {
    const kv = memoryKeyValue({ 'dovrane:v1:device:data': '[]' });
    expect(() => new DeviceStorage('device', kv).loadData()).toThrow('invalid app data: object expected');
  });
});
