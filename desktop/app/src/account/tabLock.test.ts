import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { lockKeyOf, openTabLock, parseLockRecord, type ChannelLike, type LockStorage, type TabLock } from './tabLock';

function memoryStorage(): LockStorage & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (k) => items.get(k) ?? null,
    setItem: (k, v) => void items.set(k, v),
    removeItem: (k) => void items.delete(k),
  };
}

// Channels of one fake profile: a post reaches every other open channel of the same name.
function channelHub(): (name: string) => ChannelLike {
  const open = new Set<ChannelLike & { name: string }>();
  return (name) => {
    const channel: ChannelLike & { name: string } = {
      name,
      onmessage: null,
      postMessage(message) {
        for (const other of open) if (other !== channel && other.name === name) other.onmessage?.({ data: message } as MessageEvent);
      },
      close() {
        open.delete(channel);
      },
    };
    open.add(channel);
    return channel;
  };
}

const KEY = lockKeyOf('planner');

describe('heartbeat lock', () => {
  let ls: ReturnType<typeof memoryStorage>;
  let channel: (name: string) => ChannelLike;
  const opened: TabLock[] = [];
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    ls = memoryStorage();
    channel = channelHub();
  });
  afterEach(() => {
    for (const lock of opened.splice(0)) lock.release();
    vi.useRealTimers();
  });
  const open = (id: string, extra: { window?: EventTarget } = {}): TabLock => {
    const lock = openTabLock('planner', { locks: null, ls, channel, window: extra.window ?? null, document: null, now: () => Date.now(), newId: () => id });
    opened.push(lock);
    return lock;
  };

  it('takes a free lock after the confirmation wait and keeps its record fresh', () => {
    const lock = open('A');
    expect(lock.owned).toBe(false);
    vi.advanceTimersByTime(100);
    expect(lock.owned).toBe(true);
    vi.advanceTimersByTime(1_900);
    expect(parseLockRecord(ls.items.get(KEY)!)).toEqual({ id: 'A', ts: Date.now() });
  });

  it.each([
    [6_001, true],
    [6_000, false],
  ])('a record %i ms old is taken over: %s', (age, taken) => {
    ls.setItem(KEY, JSON.stringify({ id: 'other', ts: Date.now() - age }));
    const lock = open('A');
    vi.advanceTimersByTime(100);
    expect(lock.owned).toBe(taken);
  });

  it.each([['not json'], ['{"id":1,"ts":2}'], ['{"id":"x"}'], ['null']])('a stored %s counts as no record', (text) => {
    ls.setItem(KEY, text);
    const lock = open('A');
    vi.advanceTimersByTime(100);
    expect(lock.owned).toBe(true);
  });

  it('of two tabs claiming at once the later write wins the confirmation', () => {
    const a = open('A');
    // Another tab, having read no record either, writes within the confirmation wait.
    vi.advanceTimersByTime(50);
    ls.setItem(KEY, JSON.stringify({ id: 'B', ts: Date.now() }));
    vi.advanceTimersByTime(50);
    expect(a.owned).toBe(false);
    expect(a.guard()).toBe(false);
    expect(ls.items.get(KEY)).toContain('"B"');
  });

  it('a second tab waits while the first heartbeats, and takes over once it stops', () => {
    const a = open('A');
    vi.advanceTimersByTime(100);
    const b = open('B');
    vi.advanceTimersByTime(10_000);
    expect([a.owned, b.owned]).toEqual([true, false]);
    a.stopHeartbeat();
    vi.advanceTimersByTime(6_000);
    expect(b.owned).toBe(false);
    vi.advanceTimersByTime(2_100);
    expect(b.owned).toBe(true);
    // The old holder learns it at its next save.
    expect(a.guard()).toBe(false);
    expect(a.owned).toBe(false);
  });

  it('a release removes the record and hands over through the channel at once', () => {
    const a = open('A');
    vi.advanceTimersByTime(100);
    const b = open('B');
    const seen: boolean[] = [];
    b.onChange((owned) => seen.push(owned));
    a.release();
    // The released message made the waiting tab claim at once.
    expect(parseLockRecord(ls.items.get(KEY) ?? null)?.id).toBe('B');
    expect(a.owned).toBe(false);
    vi.advanceTimersByTime(100);
    expect(b.owned).toBe(true);
    expect(seen).toEqual([true]);
    expect(a.guard()).toBe(false);
  });

  it('a guarded save refreshes the heartbeat record, so a tab whose timer stalled keeps the lock', () => {
    const a = open('A');
    vi.advanceTimersByTime(100);
    a.stopHeartbeat();
    vi.advanceTimersByTime(5_000);
    expect(a.guard()).toBe(true);
    expect(parseLockRecord(ls.items.get(KEY) ?? null)).toEqual({ id: 'A', ts: Date.now() });
  });

  it('a release with no other tab removes its record', () => {
    const a = open('A');
    vi.advanceTimersByTime(100);
    a.release();
    expect(ls.items.has(KEY)).toBe(false);
  });

  it('storage failures are absorbed', () => {
    const broken: LockStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => undefined,
    };
    const lock = openTabLock('planner', { locks: null, ls: broken, channel: null, window: null, document: null, newId: () => 'A' });
    opened.push(lock);
    expect(() => vi.advanceTimersByTime(5_000)).not.toThrow();
    expect(lock.owned).toBe(false);
  });

  it('page hide gives the lock up and a page restored from the cache claims it again', () => {
    const win = new EventTarget();
    const lock = open('A', { window: win });
    vi.advanceTimersByTime(100);
    win.dispatchEvent(new Event('pagehide'));
    expect(lock.owned).toBe(false);
    const show = Object.assign(new Event('pageshow'), { persisted: true });
    win.dispatchEvent(show);
    vi.advanceTimersByTime(100);
    expect(lock.owned).toBe(true);
  });
});

// A lock manager of one profile, enough for exclusive locks with ifAvailable and signal.
function fakeLocks(): LockManager {
  let held = false;
  const waiting: { grant: () => void; signal?: AbortSignal }[] = [];
  const next = (): void => {
    while (!held && waiting.length > 0) waiting.shift()!.grant();
  };
  return {
    request(name: string, options: LockOptions, callback: LockGrantedCallback<unknown>) {
      return new Promise((resolve, reject) => {
        const grant = (): void => {
          held = true;
          Promise.resolve(callback({ name, mode: 'exclusive' } as Lock)).then(resolve, reject).finally(() => {
            held = false;
            next();
          });
        };
        if (!held) return grant();
        if (options.ifAvailable) {
          Promise.resolve(callback(null)).then(resolve, reject);
          return;
        }
        const entry = { grant, signal: options.signal };
        waiting.push(entry);
        options.signal?.addEventListener('abort', () => {
          const i = waiting.indexOf(entry);
          if (i >= 0) waiting.splice(i, 1);
          reject(new DOMException('aborted', 'AbortError'));
        });
      });
    },
    query: () => Promise.resolve({}),
  } as unknown as LockManager;
}

describe('Web Locks lock', () => {
  it('one tab holds the lock; the other waits in the queue and gets it on release', async () => {
    const locks = fakeLocks();
    const options = { locks, ls: null, channel: null, window: null, document: null };
    const a = openTabLock('planner', options);
    const b = openTabLock('planner', options);
    await vi.waitFor(() => expect(a.owned).toBe(true));
    expect(b.owned).toBe(false);
    expect(a.guard()).toBe(true);
    a.release();
    expect(a.guard()).toBe(false);
    await vi.waitFor(() => expect(b.owned).toBe(true));
    b.release();
  });

  it('a failing lock manager falls back to the heartbeat', async () => {
    const locks = { request: () => Promise.reject(new Error('SecurityError')) } as unknown as LockManager;
    const ls = memoryStorage();
    const lock = openTabLock('planner', { locks, ls, channel: null, window: null, document: null, newId: () => 'A' });
    await vi.waitFor(() => expect(lock.owned).toBe(true));
    expect(parseLockRecord(ls.getItem(KEY))?.id).toBe('A');
    lock.release();
  });
});
