import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';

/** What the hooks need of the planner store. */
export interface ObservedStore<Data = unknown> {
  readonly data: Data;
  readonly saveFailures: number;
  readonly clock: { now(): number };
  observe(listener: () => void): { close(): void };
}

interface Counter {
  value: number;
}

// One change counter per store, going with the store when it goes.
const counters = new WeakMap<object, Counter>();

function counterOf(store: ObservedStore): Counter {
  let counter = counters.get(store);
  if (counter === undefined) {
    const made: Counter = { value: 0 };
    counters.set(store, made);
    store.observe(() => {
      made.value += 1;
    });
    counter = made;
  }
  return counter;
}

/**
 * The store's data, re-rendering the component on every store change, also when a
 * change leaves `data` the same object (a completion hold running out).
 */
export function useStoreData<Data>(store: ObservedStore<Data>): Data {
  const counter = counterOf(store);
  const subscribe = useCallback(
    (notify: () => void) => {
      const subscription = store.observe(() => notify());
      return () => subscription.close();
    },
    [store],
  );
  useSyncExternalStore(subscribe, () => counter.value);
  return store.data;
}

export const NOW_INTERVAL_MS = 15_000;

/** The store clock's now, re-rendering every interval. */
export function useNow(store: ObservedStore, intervalMs: number = NOW_INTERVAL_MS): number {
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((tick) => tick + 1), intervalMs);
    return () => clearInterval(timer);
  }, [store, intervalMs]);
  return store.clock.now();
}

/** True once a save failed, until the next data change that saved without failing. */
export function useSaveFailed(store: ObservedStore): boolean {
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let failures = store.saveFailures;
    let data = store.data;
    let active = true;
    const subscription = store.observe(() => {
      // Observers run before the store saves; the count is final after this turn.
      queueMicrotask(() => {
        if (!active) return;
        if (store.saveFailures > failures) setFailed(true);
        else if (store.data !== data) setFailed(false);
        failures = store.saveFailures;
        data = store.data;
      });
    });
    return () => {
      active = false;
      subscription.close();
    };
  }, [store]);
  return failed;
}
