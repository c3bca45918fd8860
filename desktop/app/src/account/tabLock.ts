import type { KeyValueStorage } from '../store/storage';

export const LOCK_PREFIX = 'dovrane:v1:lock:';
export const HEARTBEAT_INTERVAL_MS = 2_000;
export const STALE_AFTER_MS = 6_000;
export const CONFIRM_AFTER_MS = 100;

export function lockKeyOf(name: string): string {
  return `${LOCK_PREFIX}${name}`;
}

export function lockChannelOf(name: string): string {
  return `dovrane-lock-${name}`;
}

export interface TabLock {
  readonly owned: boolean;
  guard(): boolean;
  release(): void;
  onChange(listener: (owned: boolean) => void): () => void;
  stopHeartbeat(): void;
}

export interface LockRecord {
  readonly id: string;
  readonly ts: number;
}

/** A stored record, or null for anything that is not one. */
export function parseLockRecord(text: string | null): LockRecord | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const { id, ts } = value as { id?: unknown; ts?: unknown };
    if (typeof id !== 'string' || typeof ts !== 'number' || !Number.isFinite(ts)) return null;
    return { id, ts };
  } catch {
    return null;
  }
}

export interface ChannelLike {
  postMessage(message: unknown): void;
  close(): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

export interface LockStorage extends KeyValueStorage {
  removeItem(key: string): void;
}

/** What the lock needs of the page; the defaults are the window's. */
export interface TabLockOptions {
  locks?: LockManager | null;
  ls?: LockStorage | null;
  channel?: ((name: string) => ChannelLike) | null;
  window?: EventTarget | null;
  document?: (EventTarget & { readonly visibilityState?: string }) | null;
  now?: () => number;
  newId?: () => string;
}

interface Strategy {
  start(): void;
  stop(): void;
  guard(): boolean;
  stopHeartbeat(): void;
}

interface StrategyHost {
  setOwned(value: boolean): void;
  readonly owned: boolean;
  failed(): void;
}

class WebLocksStrategy implements Strategy {
  private generation = 0;
  private abort: AbortController | null = null;
  private giveBack: (() => void) | null = null;

  constructor(
    private readonly locks: LockManager,
    private readonly name: string,
    private readonly host: StrategyHost,
  ) {}

  start(): void {
    const generation = ++this.generation;
    const abort = new AbortController();
    this.abort = abort;
    const hold = (): Promise<void> =>
      new Promise<void>((resolve) => {
        this.giveBack = resolve;
      });
    const rejected = (): void => {
      if (generation === this.generation) this.host.failed();
    };
    this.locks
      .request(this.name, { ifAvailable: true }, (lock) => {
        if (generation !== this.generation) return undefined;
        if (lock === null) {
          this.host.setOwned(false);
          this.locks
            .request(this.name, { signal: abort.signal }, () => {
              if (generation !== this.generation) return undefined;
              this.host.setOwned(true);
              return hold();
            })
            .catch((error: unknown) => {
              if ((error as { name?: string } | null)?.name === 'AbortError' && generation !== this.generation) return;
              rejected();
            });
          return undefined;
        }
        this.host.setOwned(true);
        return hold();
      })
      .catch(rejected);
  }

  stop(): void {
    this.generation++;
    this.abort?.abort();
    this.abort = null;
    this.giveBack?.();
    this.giveBack = null;
  }

  guard(): boolean {
    return true;
  }

  stopHeartbeat(): void {}
}

class HeartbeatStrategy implements Strategy {
  private readonly id: string;
  private interval: ReturnType<typeof setInterval> | null = null;
  private confirm: ReturnType<typeof setTimeout> | null = null;
  private channel: ChannelLike | null = null;
  private readonly cleanups: (() => void)[] = [];

  constructor(
    private readonly key: string,
    private readonly channelName: string,
    private readonly options: Required<Pick<TabLockOptions, 'now' | 'newId'>> & TabLockOptions,
    private readonly host: StrategyHost,
  ) {
    this.id = options.newId();
  }

  private read(): LockRecord | null {
    try {
      return parseLockRecord(this.options.ls?.getItem(this.key) ?? null);
    } catch {
      return null;
    }
  }

  private write(): void {
    try {
      this.options.ls?.setItem(this.key, JSON.stringify({ id: this.id, ts: this.options.now() }));
    } catch {
      // A failed write shows up at the next check as a lost or untaken lock.
    }
  }

  private readonly check = (): void => {
    const record = this.read();
    if (this.host.owned) {
      if (record?.id === this.id) this.write();
      else this.host.setOwned(false);
      return;
    }
    if (this.confirm !== null) return;
    if (record === null || this.options.now() - record.ts > STALE_AFTER_MS) {
      this.write();
      this.confirm = setTimeout(() => {
        this.confirm = null;
        if (this.read()?.id === this.id) this.host.setOwned(true);
      }, CONFIRM_AFTER_MS);
    }
  };

  start(): void {
    this.stop();
    this.interval = setInterval(this.check, HEARTBEAT_INTERVAL_MS);
    const win = this.options.window;
    if (win) {
      const onStorage = (event: Event): void => {
        const key = (event as StorageEvent).key;
        if (key === this.key || key === null) this.check();
      };
      win.addEventListener('storage', onStorage);
      this.cleanups.push(() => win.removeEventListener('storage', onStorage));
    }
    const doc = this.options.document;
    if (doc) {
      const onVisible = (): void => {
        if (doc.visibilityState === 'visible') this.check();
      };
      doc.addEventListener('visibilitychange', onVisible);
      doc.addEventListener('resume', this.check);
      this.cleanups.push(() => {
        doc.removeEventListener('visibilitychange', onVisible);
        doc.removeEventListener('resume', this.check);
      });
    }
    if (this.options.channel) {
      try {
        const channel = this.options.channel(this.channelName);
        channel.onmessage = () => this.check();
        this.channel = channel;
      } catch {
        this.channel = null;
      }
    }
    this.check();
  }

  stop(): void {
    this.stopHeartbeat();
    if (this.confirm !== null) clearTimeout(this.confirm);
    this.confirm = null;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    if (this.host.owned && this.read()?.id === this.id) {
      try {
        this.options.ls?.removeItem(this.key);
      } catch {
        // The record goes stale by itself.
      }
    }
    if (this.channel !== null) {
      try {
        this.channel.postMessage('released');
        this.channel.close();
      } catch {
        // Other tabs still notice at their next heartbeat.
      }
      this.channel = null;
    }
  }

  guard(): boolean {
    if (this.read()?.id === this.id) {
      this.write();
      return true;
    }
    this.host.setOwned(false);
    return false;
  }

  stopHeartbeat(): void {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
  }
}

function defaultLocks(): LockManager | null {
  return typeof navigator !== 'undefined' && navigator.locks ? navigator.locks : null;
}

function defaultStorage(): LockStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function defaultChannel(): ((name: string) => ChannelLike) | null {
  return typeof BroadcastChannel === 'undefined' ? null : (name) => new BroadcastChannel(name);
}

function randomId(): string {
  return crypto.randomUUID();
}

/** The single-tab lock of the planner: Web Locks where the browser has them, else a heartbeat record. */
export function openTabLock(name: string, options: TabLockOptions = {}): TabLock {
  const resolved = {
    locks: options.locks === undefined ? defaultLocks() : options.locks,
    ls: options.ls === undefined ? defaultStorage() : options.ls,
    channel: options.channel === undefined ? defaultChannel() : options.channel,
    window: options.window === undefined ? (typeof window === 'undefined' ? null : window) : options.window,
    document: options.document === undefined ? (typeof document === 'undefined' ? null : document) : options.document,
    now: options.now ?? Date.now,
    newId: options.newId ?? randomId,
  };
  let owned = false;
  let released = false;
  let listeners: ((owned: boolean) => void)[] = [];

  const host: StrategyHost = {
    get owned() {
      return owned;
    },
    setOwned(value) {
      if (value === owned) return;
      owned = value;
      for (const listener of listeners) listener(value);
    },
    failed() {
      if (owned || released) return;
      strategy.stop();
      strategy = new HeartbeatStrategy(lockKeyOf(name), lockChannelOf(name), resolved, host);
      strategy.start();
    },
  };

  let strategy: Strategy =
    resolved.locks !== null
      ? new WebLocksStrategy(resolved.locks, lockKeyOf(name), host)
      : new HeartbeatStrategy(lockKeyOf(name), lockChannelOf(name), resolved, host);

  const onPageHide = (): void => {
    strategy.stop();
    host.setOwned(false);
  };
  const onPageShow = (event: Event): void => {
    if ((event as PageTransitionEvent).persisted && !released) strategy.start();
  };
  resolved.window?.addEventListener('pagehide', onPageHide);
  resolved.window?.addEventListener('pageshow', onPageShow);

  strategy.start();

  return {
    get owned() {
      return owned;
    },
    guard: () => !released && owned && strategy.guard(),
    release() {
      if (released) return;
      released = true;
      strategy.stop();
      host.setOwned(false);
      resolved.window?.removeEventListener('pagehide', onPageHide);
      resolved.window?.removeEventListener('pageshow', onPageShow);
    },
    onChange(listener) {
      listeners = [...listeners, listener];
      return () => {
        listeners = listeners.filter((l) => l !== listener);
      };
    },
    stopHeartbeat: () => strategy.stopHeartbeat(),
  };
}
