import type { AppData } from '../model/records';
import type { PlannerStore } from '../store/plannerStore';
import type { SyncEngine } from './engine';

/**
 * On a device still in onboarding, the first synced profiles to arrive are adopted: the first
 * becomes active and onboarding ends. Local changes never do this.
 */
export class AdoptionCoordinator {
  private store: PlannerStore | null = null;
  private engine: SyncEngine | null = null;
  private watch: { close(): void } | null = null;
  private queued: { cancelled: boolean } | null = null;

  attach(store: PlannerStore, engine: SyncEngine): void {
    if (store === this.store && engine === this.engine) return;
    this.detach();
    this.store = store;
    this.engine = engine;
    let previous: AppData = store.data;
    this.watch = store.observe((s) => {
      const next = s.data;
      const syncChange = s.applyingSync;
      if (next === previous && !syncChange) return;
      const before = previous;
      previous = next;
      if (next.onboarded || !syncChange || next.profiles.length === 0 || before.profiles.length > 0) return;
      this.queue(s);
    });
  }

  detach(): void {
    this.watch?.close();
    this.watch = null;
    this.store = null;
    this.engine = null;
    if (this.queued) this.queued.cancelled = true;
    this.queued = null;
  }

  private queue(store: PlannerStore): void {
    if (this.queued) this.queued.cancelled = true;
    const job = { cancelled: false };
    this.queued = job;
    queueMicrotask(() => {
      if (job.cancelled) return;
      if (this.queued === job) this.queued = null;
      store.adoptSyncedProfiles();
    });
  }
}
