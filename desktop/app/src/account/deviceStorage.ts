import type { AppData } from '../model/records';
import { DeviceStorage as DataStorage, type KeyValueStorage, type PlannerStorage } from '../store/storage';
import { SyncStateStorage, type SyncState, type SyncStateStore } from '../sync/state';

/** Raised by a save attempted after this tab lost the single-tab lock; nothing was written. */
export class TabLockLost extends Error {
  constructor() {
    super('');
    this.name = 'TabLockLost';
  }
}

/** The planner document and the sync state of one storage scope. */
export interface AccountStorage extends PlannerStorage, SyncStateStore {}

/** The device's planner document ("dovrane:v1:<scope>:data") and sync state ("dovrane:v1:<scope>:state"). */
export class DeviceStorage implements AccountStorage {
  readonly scope: string;
  private readonly data: DataStorage;
  private readonly state: SyncStateStorage;

  constructor(scope = 'device', storage?: KeyValueStorage) {
    this.scope = scope;
    this.data = new DataStorage(scope, storage);
    this.state = new SyncStateStorage(scope, storage);
  }

  get dataKey(): string {
    return this.data.dataKey;
  }

  get stateKey(): string {
    return this.data.stateKey;
  }

  loadData(): AppData {
    return this.data.loadData();
  }

  saveData(data: AppData, encoded?: string): void {
    this.data.saveData(data, encoded);
  }

  loadState(): SyncState {
    return this.state.loadState();
  }

  saveState(state: SyncState): void {
    this.state.saveState(state);
  }
}

/** The same storage, whose saves first confirm the tab lock. */
export function lockGuardedStorage(storage: AccountStorage, guard: () => boolean): AccountStorage {
  const confirm = (): void => {
    if (!guard()) throw new TabLockLost();
  };
  return {
    loadData: () => storage.loadData(),
    saveData: (data, encoded) => {
      confirm();
      storage.saveData(data, encoded);
    },
    loadState: () => storage.loadState(),
    saveState: (state) => {
      confirm();
      storage.saveState(state);
    },
  };
}
