import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { storeWithTasks, task } from '../store/testKit';
import { AppCalendar } from '../time';
import { useCompletionToggle, useViewEvents } from './timelineHooks';
import { viewEventsRange, type EventRange } from './timeHelpers';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const NOW = Date.UTC(2026, 2, 4, 9);
const DAY = Date.UTC(2026, 2, 4);

describe('useCompletionToggle', () => {
  it('completes with the hold and refreshes once 1,050 ms later; unmounting drops the pending refresh', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { store } = storeWithTasks([task({ id: 'A', date: '2026-03-04' }), task({ id: 'B', date: '2026-03-04' })], NOW);
    const refresh = vi.spyOn(store, 'refresh');
    let toggle: ReturnType<typeof useCompletionToggle> = () => undefined;
    function Probe() {
      toggle = useCompletionToggle(store);
      return null;
    }
    const view = render(<Probe />);
    act(() => toggle(store.profile.tasks[0]!, DAY));
    expect(store.isCompletionPending(store.profile.tasks[0]!, DAY)).toBe(true);
    await act(async () => vi.advanceTimersByTime(1049));
    expect(refresh).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(refresh).toHaveBeenCalledTimes(1);

    // Taking a completion back holds nothing, so no refresh is planned.
    act(() => toggle(store.profile.tasks[0]!, DAY));
    act(() => toggle(store.profile.tasks[1]!, DAY));
    view.unmount();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(refresh).toHaveBeenCalledTimes(1);
  });
});

describe('useViewEvents', () => {
  it('reads from a week before to two weeks after the selected week, with the range kept while the week stays', () => {
    const { store } = storeWithTasks([], NOW);
    store.selectedDate = DAY;
    store.setFirstWeekday(2);
    const ranges: EventRange[] = [];
    const feed = (range: EventRange) => {
      ranges.push(range);
      return [];
    };
    function Probe() {
      useViewEvents(store, 'client', feed);
      return null;
    }
    const view = render(<Probe />);
    view.rerender(<Probe />);
    act(() => {
      store.selectedDate = Date.UTC(2026, 2, 6);
    });
    act(() => {
      store.selectedDate = Date.UTC(2026, 2, 9);
    });
    view.rerender(<Probe />);
    expect(ranges[0]).toEqual({ start: Date.UTC(2026, 1, 23), end: Date.UTC(2026, 2, 16) });
    expect(ranges[1]).toBe(ranges[0]);
    // Monday 9 March starts the next week.
    expect(ranges.at(-1)).toEqual({ start: Date.UTC(2026, 2, 2), end: Date.UTC(2026, 2, 23) });
    expect(viewEventsRange(new AppCalendar('UTC', 1), DAY)).toEqual({ start: Date.UTC(2026, 1, 22), end: Date.UTC(2026, 2, 15) });
  });
});
