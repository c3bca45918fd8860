// The kit's hooks and display settings over the real planner store.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { makeTask } from '../model/records';
import { storeWithTasks } from '../store/testKit';
import { DeleteTaskDialog } from './dialogs';
import { DisplaySection } from './displaySection';
import { useSaveFailed, useStoreData } from './hooks';

const NOW = Date.UTC(2026, 2, 4, 9, 0);

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

describe('hooks over the planner store', () => {
  it('the save warning follows a failing storage and clears at the next saved change', async () => {
    const { store, storage } = storeWithTasks([], NOW);
    let failed: boolean | undefined;
    let renders = 0;
    function Warning() {
      useStoreData(store);
      failed = useSaveFailed(store);
      renders += 1;
      return null;
    }
    render(<Warning />);
    storage.saveError = new Error('quota');
    await act(async () => store.selectList('L'));
    expect(store.saveFailures).toBe(1);
    expect(failed).toBe(true);

    const before = renders;
    await act(async () => store.refresh());
    expect(renders).toBeGreaterThan(before);
    expect(failed).toBe(true);

    storage.saveError = null;
    await act(async () => store.setFirstWeekday(2));
    expect(failed).toBe(false);
  });
});

describe('DisplaySection over the planner store', () => {
  it('stores the week start and the clock in the preferences, keeping the synced theme', () => {
    const { store, storage } = storeWithTasks([], NOW);
    render(<DisplaySection store={store} />);
    const weekStart = screen.getByRole('combobox', { name: 'First day of the week' }) as HTMLSelectElement;
    fireEvent.change(weekStart, { target: { value: '2' } });
    expect(storage.stored()?.preferences.firstWeekday).toBe(2);
    expect(weekStart.value).toBe('2');
    fireEvent.change(weekStart, { target: { value: '0' } });
    expect('firstWeekday' in (storage.stored()?.preferences ?? {})).toBe(false);
    expect(weekStart.value).toBe('0');

    fireEvent.change(screen.getByRole('combobox', { name: 'Time format' }), { target: { value: '12' } });
    expect(storage.stored()?.preferences.timeFormat).toBe('12');
    expect(storage.stored()?.preferences.theme).toBe(store.prefs.theme);
  });
});

describe('DeleteTaskDialog with planner tasks', () => {
  it.each([
    [makeTask({ title: 'Stretch', date: '2026-03-01', repeatRule: 'daily' }), ['This day only', 'This and following days', 'All days', 'Cancel']],
    [makeTask({ title: 'Call', date: '2026-03-01' }), ['Delete', 'Cancel']],
  ])('offers the right answers for %s', (task, answers) => {
    render(<DeleteTaskDialog task={task} onDelete={() => undefined} onCancel={() => undefined} />);
    expect(Array.from(screen.getByRole('alertdialog').querySelectorAll('button')).map((b) => b.textContent)).toEqual(answers);
  });
});
