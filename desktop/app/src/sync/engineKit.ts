// Devices on a shared memory cloud, with timers a test moves by hand. Test code only.
import { makeAppData, makeList, makeProfile, type AppData } from '../model/records';
import { PlannerStore } from '../store/plannerStore';
import { memoryKeyValue, type KeyValueStorage } from '../store/storage';
import { FakeClock, MemoryStorage, sequentialIds } from '../store/testKit';
import { AppCalendar } from '../time';
import { SyncEngine, type SyncRemote, type SyncTimers } from './engine';
import { MemoryCloud, MemoryRemote } from './memoryCloud';
import { SyncStateStorage, type SyncState } from './state';

const realTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

interface Pending {
  id: number;
  at: number;
  run: () => void;
}

/** Timers that fire only when a test lets time pass. */
export class ManualTimers implements SyncTimers {
  time = 0;
  private seq = 0;
  private readonly pending = new Map<number, Pending>();

  set(run: () => void, ms: number): unknown {
    const id = ++this.seq;
    this.pending.set(id, { id, at: this.time + Math.max(0, ms), run });
    return id;
  }

  clear(handle: unknown): void {
    this.pending.delete(handle as number);
  }

  private due(): Pending[] {
    return [...this.pending.values()].filter((p) => p.at <= this.time).sort((a, b) => a.at - b.at || a.id - b.id);
  }

  /** Runs what is due now, and the work it started, until nothing is left to do. */
  async settle(): Promise<void> {
    let quiet = 0;
    for (let round = 0; round < 10_000 && quiet < 3; round++) {
      await realTurn();
      const due = this.due();
      if (due.length === 0) {
        quiet += 1;
        continue;
      }
      quiet = 0;
      for (const p of due) {
        if (!this.pending.delete(p.id)) continue;
        p.run();
      }
    }
  }

  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    await this.settle();
    for (;;) {
      const next = [...this.pending.values()].filter((p) => p.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!next) break;
      this.time = Math.max(this.time, next.at);
      await this.settle();
    }
    this.time = end;
    await this.settle();
  }

  get waiting(): number {
    return this.pending.size;
  }
}

export const BASE_TIME = 1_750_000_000_000;

export class World {
  readonly timers = new ManualTimers();
  readonly cloud = new MemoryCloud(BASE_TIME);

  device(options: { data?: AppData; skew?: number; debounceMs?: number; remote?: SyncRemote } = {}): Device {
    return new Device(this, options);
  }

  /** Lets time pass on every device and on the server alike. */
  async advance(ms: number): Promise<void> {
    const step = async (n: number) => {
      this.cloud.advance(n);
      await this.timers.advance(n);
    };
    await step(ms);
  }

  settle(): Promise<void> {
    return this.timers.settle();
  }
}

export function oneProfile(id = 'P', listID = 'L'): AppData {
  return makeAppData({
    profiles: [makeProfile({ id, name: 'Me', lists: [makeList({ id: listID, name: 'Inbox' })] })],
    activeID: id,
    onboarded: true,
  });
}

export class Device {
  readonly kv: KeyValueStorage & { items: Map<string, string> };
  readonly planner: MemoryStorage;
  readonly remote: SyncRemote;
  readonly logs: [string, Record<string, unknown> | undefined][] = [];
  readonly skew: number;
  store!: PlannerStore;
  engine!: SyncEngine;
  private readonly debounceMs: number;

  constructor(
    readonly world: World,
    options: { data?: AppData; skew?: number; debounceMs?: number; remote?: SyncRemote },
  ) {
    this.kv = memoryKeyValue();
    this.planner = new MemoryStorage(options.data ?? null);
    this.remote = options.remote ?? new MemoryRemote(world.cloud);
    this.skew = options.skew ?? 0;
    this.debounceMs = options.debounceMs ?? 2000;
    this.reload();
  }

  get memory(): MemoryRemote {
    return this.remote as MemoryRemote;
  }

  /** The device's own clock. */
  now(): number {
    return this.world.cloud.now() + this.skew;
  }

  /** A fresh store and engine over the same storage, as after a page reload. */
  reload(): void {
    this.engine?.stop();
    const clock = new FakeClock(this.now(), new AppCalendar('UTC'));
    this.store = new PlannerStore(this.planner, { clock, newId: sequentialIds(`N${Math.random().toString(36).slice(2, 6)}`) });
    this.engine = new SyncEngine({
      store: this.store,
      remote: this.remote,
      storage: new SyncStateStorage('device', this.kv, (event, fields) => this.logs.push([event, fields])),
      now: () => this.now(),
      debounceMs: this.debounceMs,
      timers: this.world.timers,
      log: (event, fields) => this.logs.push([event, fields]),
    });
  }

  get state(): SyncState {
    return this.engine.syncState;
  }

  async signIn(uid = 'U'): Promise<boolean> {
    const result = this.engine.start(uid);
    await this.world.settle();
    return result;
  }

  edit(change: (data: AppData) => AppData): void {
    this.store.update(change);
  }
}
