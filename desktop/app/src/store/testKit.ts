// Small fixtures for tests of the store and of the code built on it.
import { AppCalendar, ReferenceDate } from '../time';
import type { Instant } from '../time';
import { decodeAppData, encodeAppData } from '../model/codec';
import { makeAppData, makeList, makeProfile, makeTask } from '../model/records';
import type { AppData, Profile, Task } from '../model/records';
import { PlannerStore, type PlannerStoreOptions, type StoreClock } from './plannerStore';
import type { PlannerStorage } from './storage';

/** A clock that stands still until a test moves it. */
export class FakeClock implements StoreClock {
  current: Instant;
  calendar: AppCalendar;

  constructor(now: Instant, calendar: AppCalendar = new AppCalendar('UTC')) {
    this.current = now;
    this.calendar = calendar;
  }

  now(): Instant {
    return this.current;
  }

  set(now: Instant): void {
    this.current = now;
  }

  advance(ms: number): void {
    this.current += ms;
  }
}

/** A storage in memory that keeps the text it was given and can be told to fail. */
export class MemoryStorage implements PlannerStorage {
  text: string | null;
  saves = 0;
  loadError: unknown = null;
  saveError: unknown = null;

  constructor(data: AppData | null = null) {
    this.text = data ? encodeAppData(data) : null;
  }

  loadData(): AppData {
    if (this.loadError !== null) throw this.loadError;
    return this.text === null ? makeAppData() : decodeAppData(this.text);
  }

  saveData(data: AppData, encoded?: string): void {
    if (this.saveError !== null) throw this.saveError;
    this.saves += 1;
    this.text = encoded ?? encodeAppData(data);
  }

  /** The document as stored. */
  stored(): AppData | null {
    return this.text === null ? null : decodeAppData(this.text);
  }
}

/** Ids "ID-1", "ID-2", ... */
export function sequentialIds(prefix = 'ID'): () => string {
  let next = 0;
  return () => `${prefix}-${++next}`;
}

/** The instant of a reference second. */
export function atSecond(seconds: number): Instant {
  return ReferenceDate.instant(seconds);
}

export interface Fixture {
  store: PlannerStore;
  storage: MemoryStorage;
  clock: FakeClock;
}

/** A store over one active profile "P" with the given tasks and a list "L". */
export function storeWithTasks(tasks: Task[], now: Instant, options: PlannerStoreOptions & { profile?: Partial<Profile> } = {}): Fixture {
  const clock = (options.clock as FakeClock | undefined) ?? new FakeClock(now);
  const profile = makeProfile({ id: 'P', name: 'Me', tasks, lists: [makeList({ id: 'L', name: 'Inbox' })], ...options.profile });
  const storage = new MemoryStorage(makeAppData({ profiles: [profile], activeID: 'P' }));
  const store = new PlannerStore(storage, { newId: sequentialIds(), ...options, clock });
  return { store, storage, clock };
}

export function task(fields: Partial<Task>): Task {
  return makeTask({ title: 'Task', date: '2026-03-01', ...fields });
}
