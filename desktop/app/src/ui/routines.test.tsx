import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { storeWithTasks } from '../store/testKit';
import { formatHourMinute, parseHourMinute, routineDayOrder, RoutinesSheet, weekdayNames } from './routines';

// Wednesday 4 March 2026, 18:00 UTC.
const EVENING = Date.UTC(2026, 2, 4, 18, 0);

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

describe('time texts', () => {
  it.each([
    ['09:00', 540],
    ['00:00', 0],
    ['23:59', 1439],
    ['24:00', null],
    ['12:60', null],
    ['9:00', null],
    ['09:00 ', null],
    ['', null],
  ])('parseHourMinute(%j) is %j', (text, minutes) => {
    expect(parseHourMinute(text)).toBe(minutes);
  });

  it('formatHourMinute pads both parts', () => {
    expect(formatHourMinute(1065)).toBe('17:45');
    expect(formatHourMinute(5)).toBe('00:05');
  });

  it('names weekdays Monday first from a fixed Sunday', () => {
    expect(routineDayOrder.map((d) => weekdayNames(d, 'en_US').long)).toEqual([
      'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday',
    ]);
    expect(weekdayNames(1, 'en_US').short).toBe('Sun');
  });
});

function open(now = EVENING) {
  const fixture = storeWithTasks([], now);
  const onClose = vi.fn();
  render(<RoutinesSheet store={fixture.store} onClose={onClose} />);
  return { ...fixture, onClose };
}

describe('RoutinesSheet', () => {
  it('starts with the first routine, its start time and Monday to Friday', () => {
    open();
    expect(screen.getByRole('dialog', { name: 'Work Routines' })).toBeTruthy();
    const radios = screen.getAllByRole('radio') as HTMLInputElement[];
    expect(radios.map((r) => r.checked)).toEqual([true, false]);
    expect((screen.getByLabelText('Start time') as HTMLInputElement).value).toBe('09:00');
    const pressed = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'].map(
      (name) => screen.getByRole('button', { name }).getAttribute('aria-pressed'),
    );
    expect(pressed).toEqual(['true', 'true', 'true', 'true', 'true', 'false', 'false']);
  });

  it('adds the end-of-work routine at 18:00 from tomorrow, as a weekday series with its steps', () => {
    const { store, onClose } = open();
    const radios = screen.getAllByRole('radio');
    fireEvent.click(radios[1]!);
    expect((screen.getByLabelText('Start time') as HTMLInputElement).value).toBe('17:45');
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    const added = store.profile.tasks[0]!;
    expect(added).toMatchObject({ date: '2026-03-05', startMinute: 1065, slot: 'time', repeatRule: 'weekdays', subTimer: true });
    expect(added.subtasks).toHaveLength(3);
    expect(onClose).toHaveBeenCalledWith(added.id);
  });

  it('disables adding with no day chosen or a cleared time, and says why for the days', () => {
    open();
    const add = screen.getByRole('button', { name: 'Add' });
    for (const name of ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday']) fireEvent.click(screen.getByRole('button', { name }));
    expect(add).toHaveProperty('disabled', true);
    expect(screen.getByRole('status').textContent).toBe('Choose at least one day');
    fireEvent.click(screen.getByRole('button', { name: 'Sunday' }));
    expect(add).toHaveProperty('disabled', false);
    fireEvent.change(screen.getByLabelText('Start time'), { target: { value: '' } });
    expect(add).toHaveProperty('disabled', true);
  });

  it('asks before adding a routine the profile already has, marks it as added', () => {
    const { store, onClose } = open();
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(store.profile.tasks).toHaveLength(1);
    cleanup();
    render(<RoutinesSheet store={store} onClose={onClose} />);
    expect(screen.getAllByText('Already added')).toHaveLength(1);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Add' }));
    const question = screen.getByRole('alertdialog', { name: 'You already have this routine' });
    fireEvent.click(within(question).getByRole('button', { name: 'Add' }));
    expect(store.profile.tasks).toHaveLength(2);
  });

  it('closing the sheet answers null', () => {
    const { onClose } = open();
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledWith(null);
  });
});
