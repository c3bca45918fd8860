// Local storage in memory for the calendar client's tests; it can be told to refuse access.
import type { ChoiceStorage } from './choices';

export class MapStorage implements ChoiceStorage {
  readonly items = new Map<string, string>();
  broken = false;
  constructor(entries: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(entries)) this.items.set(k, v);
  }
  getItem(key: string) {
    if (this.broken) throw new Error('denied');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.broken) throw new Error('denied');
    this.items.set(key, value);
  }
  removeItem(key: string) {
    if (this.broken) throw new Error('denied');
    this.items.delete(key);
  }
}
