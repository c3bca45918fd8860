import { describe, expect, it, vi } from 'vitest';
import { alertRulesOf, readWorkSettings, workAlertKeys, WorkSettings } from './settings';

class Store {
  items = new Map<string, string>();
  failAfter = Infinity;
  writes = 0;
  constructor(entries: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(entries)) this.items.set(k, v);
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.writes >= this.failAfter) throw new Error('quota');
    this.writes += 1;
    this.items.set(key, value);
  }
}

describe('readWorkSettings', () => {
  it('gives the defaults without stored keys or storage', () => {
    const defaults = { enabled: true, taskEndLeadMinutes: 10, meetingAlerts: true, overworkMinutes: 30 };
    expect(readWorkSettings(new Store())).toEqual(defaults);
    expect(readWorkSettings(null)).toEqual(defaults);
    const throwing = { getItem: () => { throw new Error('denied'); }, setItem: () => {} };
    expect(readWorkSettings(throwing)).toEqual(defaults);
  });

  it.each([
    ['7', 7], ['61', 10], ['2.5', 10], ['', 0], ['  5 ', 5], ['ten', 10], ['-1', 10], ['60', 60],
  ])('reads the lead %j as %d', (text, lead) => {
    expect(readWorkSettings(new Store({ [workAlertKeys.taskEndLeadMinutes]: text })).taskEndLeadMinutes).toBe(lead);
  });

  it.each([
    ['20', 30], ['off', null], ['45', 45], [' 15', 15], ['OFF', 30],
  ])('reads the interval %j as %j', (text, minutes) => {
    expect(readWorkSettings(new Store({ [workAlertKeys.overworkMinutes]: text })).overworkMinutes).toBe(minutes);
  });

  it('reads anything but "off" as on', () => {
    const value = readWorkSettings(new Store({ [workAlertKeys.enabled]: 'no', [workAlertKeys.meetingAlerts]: 'off' }));
    expect(value.enabled).toBe(true);
    expect(value.meetingAlerts).toBe(false);
    expect(alertRulesOf(value)).toEqual({ enabled: true, taskEndLeadMinutes: 10, meetingLeads: [] });
    expect(alertRulesOf({ ...value, meetingAlerts: true }).meetingLeads).toEqual([10, 2]);
  });
});

describe('WorkSettings', () => {
  it('writes all four keys and tells its subscribers', () => {
    const storage = new Store();
    const settings = new WorkSettings(storage);
    const heard = vi.fn();
    const remove = settings.subscribe(heard);
    settings.update({ overworkMinutes: null });
    expect(Object.fromEntries(storage.items)).toEqual({
      [workAlertKeys.enabled]: 'on',
      [workAlertKeys.taskEndLeadMinutes]: '10',
      [workAlertKeys.meetingAlerts]: 'on',
      [workAlertKeys.overworkMinutes]: 'off',
    });
    expect(heard).toHaveBeenCalledTimes(1);
    remove();
    settings.update({ enabled: false });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(new WorkSettings(storage).value).toEqual({ enabled: false, taskEndLeadMinutes: 10, meetingAlerts: true, overworkMinutes: null });
  });

  it('stops writing at the first storage error and keeps the value', () => {
    const storage = new Store();
    storage.failAfter = 1;
    const settings = new WorkSettings(storage);
    settings.update({ enabled: false, taskEndLeadMinutes: 5 });
    expect([...storage.items.keys()]).toEqual([workAlertKeys.enabled]);
    expect(settings.value.taskEndLeadMinutes).toBe(5);
  });
});
