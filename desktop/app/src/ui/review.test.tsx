import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { remainingReview, yesterdayReview } from '../model/review';
import type { PlannerStore } from '../store';
import { storeWithTasks, task } from '../store/testKit';
import { useNow } from './hooks';
import { isDayAfter, readReviewClosedDay, REVIEW_CLOSED_KEY, ReviewSheet, useReview, type ReviewWithoutEditor } from './review';

// Wednesday 4 March 2026, 09:00 UTC: yesterday is 3 March.
const NOW = Date.UTC(2026, 2, 4, 9, 0);
const DAY = 86_400_000;

beforeEach(() => {
  setLanguage('en');
  window.localStorage.clear();
});
afterEach(cleanup);

const left = task({ id: 'A', title: 'Report', date: '2026-03-03', slot: 'anytime', minutes: 30 });
const done = task({ id: 'B', title: 'Gym', date: '2026-03-03', slot: 'anytime', doneDays: ['2026-03-03'] });
const daily = task({ id: 'R', title: 'Stretch', date: '2026-03-01', slot: 'anytime', repeatRule: 'daily' });

function Host({ store, synced = true, withoutEditor }: { store: PlannerStore; synced?: boolean; withoutEditor?: ReviewWithoutEditor }) {
  const now = useNow(store);
  const parts = useReview(store, {
    now,
    synced,
    closingEditor: (action) => action(),
    withoutEditor: withoutEditor ?? ((_ids, action) => action()),
  });
  return (
    <div>
      <ul aria-label="entries">
        {parts.entries.map((entry) =>
          entry.kind === 'item' ? (
            <li key={entry.label}>
              <button type="button" onClick={entry.onSelect}>
                {entry.label}
              </button>
            </li>
          ) : null,
        )}
      </ul>
      {parts.banner}
      {parts.dialog}
    </div>
  );
}

function entries(): string[] {
  return within(screen.getByRole('list', { name: 'entries' }))
    .queryAllByRole('button')
    .map((b) => b.textContent ?? '');
}

describe('helpers', () => {
  it('isDayAfter answers whether b falls on the day after a', () => {
    const { store } = storeWithTasks([], NOW);
    const cal = store.clock.calendar;
    expect(isDayAfter(NOW - DAY, NOW, cal)).toBe(true);
    expect(isDayAfter(NOW, NOW, cal)).toBe(false);
    expect(isDayAfter(NOW - 2 * DAY, NOW, cal)).toBe(false);
  });

  it('readReviewClosedDay reads the stored day, empty when absent or unreadable', () => {
    expect(readReviewClosedDay()).toBe('');
    window.localStorage.setItem(REVIEW_CLOSED_KEY, '2026-03-04');
    expect(readReviewClosedDay()).toBe('2026-03-04');
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readReviewClosedDay()).toBe('');
    spy.mockRestore();
  });
});

describe('useReview', () => {
  it('with nothing planned yesterday offers only the remaining-tasks entry and no banner', () => {
    const { store } = storeWithTasks([], NOW);
    const view = render(<Host store={store} />);
    expect(entries()).toEqual(['Review remaining tasks']);
    expect(view.container.querySelector('.review-banner')).toBeNull();
  });

  it('shows the banner with its line once synced, and offers the yesterday entry', () => {
    const { store } = storeWithTasks([left, done], NOW);
    const view = render(<Host store={store} synced={false} />);
    expect(view.container.querySelector('.review-banner')).toBeNull();
    expect(entries()).toEqual(['Look back at yesterday', 'Review remaining tasks']);
    view.rerender(<Host store={store} synced />);
    expect(view.container.querySelector('.rb-title')?.textContent).toBe('Look back at yesterday');
    expect(view.container.querySelector('.rb-open')?.textContent).toContain('1 done · 1 left');
    // Sync seen once is enough.
    view.rerender(<Host store={store} synced={false} />);
    expect(view.container.querySelector('.review-banner')).not.toBeNull();
  });

  it('dismissing the banner hides it until the next day, also after a reload', () => {
    const fixture = storeWithTasks([left], NOW);
    const view = render(<Host store={fixture.store} />);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(view.container.querySelector('.review-banner')).toBeNull();
    expect(window.localStorage.getItem(REVIEW_CLOSED_KEY)).toBe('2026-03-04');
    view.unmount();
    const again = render(<Host store={fixture.store} />);
    expect(again.container.querySelector('.review-banner')).toBeNull();
    again.unmount();
    // The next day the banner is back (today's leftovers are yesterday's then).
    const next = storeWithTasks([task({ id: 'C', date: '2026-03-04', slot: 'anytime' })], NOW + DAY);
    const later = render(<Host store={next.store} />);
    expect(later.container.querySelector('.review-banner')).not.toBeNull();
  });

  it('moving yesterday\'s leftovers to today resolves the review and dismisses the banner', () => {
    const { store } = storeWithTasks([left, done], NOW);
    const view = render(<Host store={store} />);
    fireEvent.click(view.container.querySelector('.rb-open')!);
    const sheet = screen.getByRole('dialog', { name: 'Look back at yesterday' });
    expect(sheet.textContent).toContain('Tuesday, March 3');
    expect(within(sheet).getByText('1 done')).toBeTruthy();
    expect(within(sheet).getByText('1 left')).toBeTruthy();
    const row = within(sheet).getByRole('checkbox', { name: /Report/ });
    expect(row.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(within(sheet).getByRole('button', { name: 'Move to today (1)' }));
    expect(store.profile.tasks.find((t) => t.id === 'A')?.date).toBe('2026-03-04');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(view.container.querySelector('.review-banner')).toBeNull();
    expect(window.localStorage.getItem(REVIEW_CLOSED_KEY)).toBe('2026-03-04');
  });

  it('switching profiles closes the open review', () => {
    const { store } = storeWithTasks([left], NOW);
    render(<Host store={store} />);
    fireEvent.click(screen.getByRole('button', { name: 'Review remaining tasks' }));
    expect(screen.getByRole('dialog', { name: 'Remaining tasks' })).toBeTruthy();
    // A new profile becomes the active one.
    act(() => store.createProfile('Work'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

function sheet(store: PlannerStore, review: ReturnType<typeof yesterdayReview>, withoutEditor = (_ids: readonly string[], action: () => void) => action()) {
  const resolved = vi.fn();
  const closed = vi.fn();
  const view = render(<ReviewSheet store={store} review={review} withoutEditor={withoutEditor} onResolved={resolved} onClose={closed} />);
  return { view, resolved, closed };
}

describe('ReviewSheet', () => {
  it('lists a repeating leftover that is on today too, marks it done yesterday, but never moves it', () => {
    const { store } = storeWithTasks([daily, left], NOW);
    const { view, resolved } = sheet(store, yesterdayReview(store, NOW));
    const recurring = screen.getByRole('checkbox', { name: /Stretch/ });
    expect(recurring.textContent).toContain("On today's list too");
    expect(recurring.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(recurring);
    expect(recurring.getAttribute('aria-checked')).toBe('true');
    // Only the one-off task counts for moving; both for marking done.
    expect(screen.getByRole('button', { name: 'Move to today (1)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Did it yesterday (2)' }));
    expect(store.profile.tasks.find((t) => t.id === 'R')?.doneDays).toEqual(['2026-03-03']);
    expect(store.profile.tasks.find((t) => t.id === 'A')?.doneDays).toEqual(['2026-03-03']);
    expect(resolved).not.toHaveBeenCalled();
    // Everything is done now: a single close button resolves the review.
    const close = within(view.container.ownerDocument.body).getAllByRole('button', { name: 'Close' }).find((b) => b.className === 'sheet-pill');
    expect(close).toBeTruthy();
    fireEvent.click(close!);
    expect(resolved).toHaveBeenCalledOnce();
  });

  it('a remaining review of a past day postpones to the day after today', () => {
    const past = task({ id: 'P', title: 'Old', date: '2026-03-01', slot: 'anytime' });
    const { store } = storeWithTasks([past], NOW);
    const review = remainingReview(store, NOW - 3 * DAY, NOW);
    const { resolved } = sheet(store, review);
    expect(screen.getByRole('dialog', { name: 'Remaining tasks' }).textContent).toContain('Still not done. Postpone to tomorrow?');
    expect(screen.getByText('1 selected')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Postpone to tomorrow (1)' }));
    expect(store.profile.tasks[0]?.date).toBe('2026-03-05');
    expect(resolved).toHaveBeenCalledOnce();
  });

  it('with no movable tasks a remaining review says so, and an empty selection disables the moves', () => {
    const { store } = storeWithTasks([left], NOW);
    sheet(store, remainingReview(store, NOW, NOW));
    expect(screen.getByText('No tasks to postpone')).toBeTruthy();
    cleanup();
    const { store: other } = storeWithTasks([left], NOW);
    sheet(other, yesterdayReview(other, NOW));
    fireEvent.click(screen.getByRole('checkbox', { name: /Report/ }));
    expect(screen.getByRole('button', { name: 'Move to today (0)' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Move to another day (0)' })).toHaveProperty('disabled', true);
  });

  it('the move sheet of a remaining review of today cannot pick today, and moves to the picked day', () => {
    const today = task({ id: 'T', title: 'Draft', date: '2026-03-04', slot: 'anytime' });
    const { store } = storeWithTasks([today], NOW);
    const { resolved } = sheet(store, remainingReview(store, NOW, NOW));
    fireEvent.click(screen.getByRole('button', { name: 'Move to another day (1)' }));
    const move = screen.getByRole('dialog', { name: 'Move (1)' });
    const field = within(move).getByLabelText('Date') as HTMLInputElement;
    expect(field.min).toBe('2026-03-05');
    expect(field.value).toBe('2026-03-05');
    fireEvent.change(field, { target: { value: '2026-03-04' } });
    expect(within(move).getByRole('button', { name: 'Move' })).toHaveProperty('disabled', true);
    fireEvent.change(field, { target: { value: '2026-03-09' } });
    fireEvent.click(within(move).getByRole('button', { name: 'Move to Monday, March 9 (1)' }));
    expect(store.profile.tasks[0]?.date).toBe('2026-03-09');
    expect(resolved).toHaveBeenCalledOnce();
  });

  it('a yesterday review left open past midnight acts as a remaining review and opens the move sheet', () => {
    const fixture = storeWithTasks([left], NOW);
    const review = yesterdayReview(fixture.store, NOW);
    sheet(fixture.store, review);
    act(() => {
      fixture.clock.advance(DAY);
      fixture.store.refresh();
    });
    expect(screen.getByRole('dialog', { name: 'Remaining tasks' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Did it yesterday/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Postpone to tomorrow (1)' }));
    expect(screen.getByRole('dialog', { name: 'Move (1)' })).toBeTruthy();
    expect(fixture.store.profile.tasks[0]?.date).toBe('2026-03-03');
  });

  it('moves go through the editor guard with the chosen ids', () => {
    const { store } = storeWithTasks([left], NOW);
    const guard = vi.fn();
    sheet(store, yesterdayReview(store, NOW), guard);
    fireEvent.click(screen.getByRole('button', { name: 'Move to today (1)' }));
    expect(guard).toHaveBeenCalledWith(['A'], expect.any(Function));
    expect(store.profile.tasks[0]?.date).toBe('2026-03-03');
  });
});

