import { decodeAppData, encodeAppData } from '../model/codec';
import { makeAppData, type AppData } from '../model/records';

/** Where the store loads its document from and saves it to. Both members throw on failure. */
export interface PlannerStorage {
  loadData(): AppData;
  /**
   * Writes the document. `encoded`, when given, is the document's JSON text already made
   * (and checked) by the caller, so the storage need not encode it a second time.
   */
  saveData(data: AppData, encoded?: string): void;
}

/** The part of the Web Storage interface the device storage needs. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const STORAGE_PREFIX = 'dovrane:v1:';

export function dataKeyOf(scope: string): string {
  return `${STORAGE_PREFIX}${scope}:data`;
}

export function stateKeyOf(scope: string): string {
  return `${STORAGE_PREFIX}${scope}:state`;
}

function windowStorage(): KeyValueStorage {
  if (typeof localStorage === 'undefined') throw new Error('local storage is unavailable');
  return localStorage;
}

/** The planner document in local storage under "dovrane:v1:<scope>:data". */
export class DeviceStorage implements PlannerStorage {
  readonly scope: string;
  readonly dataKey: string;
  readonly stateKey: string;
  private readonly kv: () => KeyValueStorage;

  constructor(scope = 'device', storage?: KeyValueStorage) {
    this.scope = scope;
    this.dataKey = dataKeyOf(scope);
    this.stateKey = stateKeyOf(scope);
    // Resolved at use, so that a page without storage fails on load, where the store reports it.
    this.kv = storage ? () => storage : windowStorage;
  }

  /** An absent document is a new empty one; an unreadable one raises the decoder's error. */
  loadData(): AppData {
    const text = this.kv().getItem(this.dataKey);
    if (text === null) return makeAppData();
    return decodeAppData(text);
  }

  saveData(data: AppData, encoded?: string): void {
    this.kv().setItem(this.dataKey, encoded ?? encodeAppData(data));
  }
}

/** A key-value storage in memory, for pages without local storage and for tests. */
export function memoryKeyValue(initial: Record<string, string> = {}): KeyValueStorage & { readonly items: Map<string, string> } {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      items.set(key, String(value));
    },
  };
}
