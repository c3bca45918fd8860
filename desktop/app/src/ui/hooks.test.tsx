import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NOW_INTERVAL_MS, useNow, useSaveFailed, useStoreData } from './hooks';

interface Doc {
  readonly n: number;
}

/** Notifies and then saves, in the planner store's order; a save may be made to fail. */
class FakeStore {
  data: Doc = { n: 0 };
  saveFailures = 0;
  failNextSave = false;
  now = 1_000_000;
  readonly clock = { now: () => this.now };
  private listeners: ((store: FakeStore) => void)[] = [];

  observe(listener: (store: FakeStore) => void) {
    this.listeners.push(listener);
    let open = true;
    return {
      close: () => {
        if (!open) return;
        open = false;
        this.listeners = this.listeners.filter((l) => l !== listener);
      },
    };
  }

  get listenerCount() {
    return this.listeners.length;
  }

  changed() {
    for (const listener of [...this.listeners]) listener(this);
  }

  update(next: Doc) {
    this.data = next;
    this.changed();
    if (this.failNextSave) {
      this.failNextSave = false;
      this.saveFailures += 1;
    }
  }
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('useStoreData', () => {
  it('re-renders on every notification, also when the data object stays the same', () => {
    const store = new FakeStore();
    const seen: Doc[] = [];
    function View() {
      seen.push(useStoreData(store));
      return null;
    }
    render(<View />);
    const first = seen.length;
    act(() => store.changed());
    act(() => store.changed());
    expect(seen.length).toBe(first + 2);
    act(() => store.update({ n: 1 }));
    expect(seen.at(-1)).toEqual({ n: 1 });
  });

  it('adds one permanent counter per store and closes its own subscription on unmount', () => {
    const store = new FakeStore();
    function View() {
      useStoreData(store);
      return null;
    }
    const a = render(<View />);
    const b = render(<View />);
    expect(store.listenerCount).toBe(3);
    a.unmount();
    b.unmount();
    expect(store.listenerCount).toBe(1);
  });
});

describe('useNow', () => {
  beforeEach(() => vi.useFakeTimers());

  it.each([
    [undefined, NOW_INTERVAL_MS],
    [60_000, 60_000],
  ])('with interval %s re-renders every %i ms and reads the store clock', (interval, every) => {
    const store = new FakeStore();
    const seen: number[] = [];
    function View() {
      seen.push(useNow(store, interval));
      return null;
    }
    render(<View />);
    const renders = seen.length;
    store.now += 1;
    act(() => vi.advanceTimersByTime(every - 1));
    expect(seen.length).toBe(renders);
    act(() => vi.advanceTimersByTime(1));
    expect(seen.length).toBe(renders + 1);
    expect(seen.at(-1)).toBe(store.now);
    for (let i = 0; i < 3; i += 1) act(() => vi.advanceTimersByTime(every));
    expect(seen.length).toBe(renders + 4);
  });

  it('stops its timer on unmount', () => {
    const store = new FakeStore();
    function View() {
      useNow(store);
      return null;
    }
    const { unmount } = render(<View />);
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('useSaveFailed', () => {
  it('turns on after a failed save, stays on across empty notifications, clears at the next good change', async () => {
    const store = new FakeStore();
    let failed: boolean | undefined;
    function View() {
      failed = useSaveFailed(store);
      return null;
    }
    render(<View />);
    expect(failed).toBe(false);

    store.failNextSave = true;
    await act(async () => store.update({ n: 1 }));
    expect(failed).toBe(true);

    await act(async () => store.changed());
    expect(failed).toBe(true);

    await act(async () => store.update({ n: 2 }));
    expect(failed).toBe(false);
  });

  it('stays off for a good change and after unmount listens no more', async () => {
    const store = new FakeStore();
    let failed: boolean | undefined;
    function View() {
      failed = useSaveFailed(store);
      return null;
    }
    const { unmount } = render(<View />);
    await act(async () => store.update({ n: 1 }));
    expect(failed).toBe(false);
    unmount();
    expect(store.listenerCount).toBe(0);
  });
});
