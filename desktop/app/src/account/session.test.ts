import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeAppData } from '../model/records';
import { memoryKeyValue } from '../store/storage';
import { ManualTimers } from '../sync/engineKit';
import { MemoryCloud, MemoryRemote } from '../sync/memoryCloud';
import { freshSyncState } from '../sync/state';
import type { AccountService } from './accountController';
import { signedIn, signedOut, type AccountSummary, type AuthState } from './auth';
import { DeviceStorage, lockGuardedStorage, TabLockLost } from './deviceStorage';
import { SessionController } from './session';
import type { TabLock } from './tabLock';

const t = (key: string): string => key;
const alice: AccountSummary = { id: 'alice', providers: new Set(['google']), displayEmail: null };

class FakeLock implements TabLock {
  owned = false;
  private listeners: ((owned: boolean) => void)[] = [];
  guard = (): boolean => this.owned;
  release(): void {
    this.set(false);
  }
  onChange(listener: (owned: boolean) => void): () => void {
    this.listeners.push(listener);
    return () => (this.listeners = this.listeners.filter((l) => l !== listener));
  }
  stopHeartbeat(): void {}
  set(owned: boolean): void {
    this.owned = owned;
    for (const l of this.listeners) l(owned);
  }
}

class FakeService implements AccountService {
  state: AuthState = signedOut;
  validatedAt: number | null = null;
  onStateChange: ((next: AuthState) => void) | null = null;
  signIn(): Promise<AccountSummary> {
    this.state = signedIn(alice);
    return Promise.resolve(alice);
  }
  signOut(): Promise<void> {
    this.state = signedOut;
    return Promise.resolve();
  }
  verifySession() {
    return Promise.resolve('valid' as const);
  }
}

const sessions: SessionController[] = [];
afterEach(() => {
  for (const s of sessions.splice(0)) s.dispose();
  vi.useRealTimers();
});

function setUp(owned: boolean, page: { window?: EventTarget; document?: EventTarget & { visibilityState?: string } } = {}) {
  const lock = new FakeLock();
  lock.owned = owned;
  const service = new FakeService();
  const kv = memoryKeyValue();
  const timers = new ManualTimers();
  const notified: string[] = [];
  const session = new SessionController({
    service,
    lock,
    storage: new DeviceStorage('device', kv),
    remote: new MemoryRemote(new MemoryCloud()),
    notifyPeers: () => {
      notified.push('peers');
      return Promise.reject(new Error('ignored'));
    },
    strings: t,
    timers,
    window: page.window ?? null,
    document: page.document ?? null,
  });
  sessions.push(session);
  return { lock, service, kv, timers, session, notified };
}

describe('SessionController', () => {
  it('shows loading, then the other-tab notice after the lock wait, and attaches when the lock comes', () => {
    vi.useFakeTimers();
    const { lock, session } = setUp(false);
    expect(session.screen).toBe('loading');
    vi.advanceTimersByTime(999);
    expect(session.screen).toBe('loading');
    vi.advanceTimersByTime(1);
    expect(session.screen).toBe('otherTab');
    expect(session.store).toBeNull();
    lock.set(true);
    expect(session.screen).toBe('signIn');
    expect(session.store).not.toBeNull();
    expect(session.syncStatus).toEqual({ type: 'off' });
  });

  it('follows the account into the planner and back, and detaches when the lock is lost', async () => {
    const { lock, service, session, timers } = setUp(true);
    expect(session.screen).toBe('signIn');
    expect(await session.signIn('google')).toBe(true);
    expect(session.screen).toBe('planner');
    expect(session.accountSummary?.id).toBe('alice');
    await timers.advance(0);
    await vi.waitFor(() => expect(session.syncStatus.type).toBe('upToDate'));
    expect(session.engine!.dataOwner).toBe('alice');
    expect(await session.requestSignOut()).toBe('done');
    expect(session.screen).toBe('signIn');
    lock.set(false);
    expect(session.screen).toBe('otherTab');
    expect(session.account).toBeNull();
    expect(service.onStateChange).toBeNull();
    expect(await session.signIn('google')).toBe(false);
  });

  it('an upload tells the peers, and a failing call to them is swallowed', async () => {
    const { session, notified } = setUp(true);
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => void unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    try {
      session.engine!.onUploaded!();
      await new Promise((done) => setTimeout(done, 0));
      expect(notified).toEqual(['peers']);
      expect(unhandled).toEqual([]);
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
  });

  it('once the account data is there, a missing active profile is repaired to the first one', async () => {
    const { session, timers } = setUp(true);
    expect(await session.signIn('google')).toBe(true);
    await timers.advance(0);
    await vi.waitFor(() => expect(session.syncStatus.type).toBe('upToDate'));
    const store = session.store!;
    store.createProfile('Me');
    store.update((data) => ({ ...data, activeID: 'gone' }));
    await session.engine!.syncNow();
    await vi.waitFor(() => expect(store.data.activeID).toBe(store.data.profiles[0]!.id));
  });

  it('a save after the lock was lost writes nothing', () => {
    const { lock, kv, session } = setUp(true);
    const store = session.store!;
    lock.owned = false;
    const key = 'dovrane:v1:device:data';
    const before = kv.getItem(key);
    store.createProfile('Me');
    expect(store.data.profiles.length).toBeGreaterThan(0);
    expect(kv.getItem(key)).toBe(before);
  });
});

describe('SessionController page events', () => {
  it('hiding the page flushes, showing it and going online sync at once', () => {
    const win = new EventTarget();
    const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    const { session } = setUp(true, { window: win, document: doc });
    const engine = session.engine!;
    const calls: string[] = [];
    engine.flush = () => (calls.push('flush'), Promise.resolve());
    engine.syncNow = () => (calls.push('syncNow'), Promise.resolve());
    doc.visibilityState = 'hidden';
    doc.dispatchEvent(new Event('visibilitychange'));
    doc.visibilityState = 'visible';
    doc.dispatchEvent(new Event('visibilitychange'));
    win.dispatchEvent(new Event('online'));
    expect(calls).toEqual(['flush', 'syncNow', 'syncNow']);
    session.dispose();
    win.dispatchEvent(new Event('online'));
    expect(calls).toHaveLength(3);
  });
});

describe('lockGuardedStorage', () => {
  it('passes loads through and refuses saves without the lock', () => {
    const kv = memoryKeyValue();
    let held = true;
    const storage = lockGuardedStorage(new DeviceStorage('device', kv), () => held);
    storage.saveData(makeAppData());
    expect(kv.items.has('dovrane:v1:device:data')).toBe(true);
    held = false;
    kv.items.clear();
    expect(() => storage.saveData(makeAppData())).toThrow(TabLockLost);
    expect(() => storage.saveState(freshSyncState())).toThrow(expect.objectContaining({ name: 'TabLockLost', message: '' }));
    expect(kv.items.size).toBe(0);
    expect(storage.loadData()).toEqual(makeAppData());
  });
});
