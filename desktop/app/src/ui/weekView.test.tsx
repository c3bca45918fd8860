import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { makeSubtask, type Task } from '../model/records';
import { storeWithTasks, task } from '../store/testKit';
import type { ScheduleDrop } from './timelineModel';
import { WeekView, type WeekViewProps } from './weekView';

// Wednesday 4 March 2026, 09:00 UTC; the week runs Sunday 1 to Saturday 7 March.
const NOW = Date.UTC(2026, 2, 4, 9, 0);
const WEEK = '2026-03-01';

beforeEach(() => setLanguage('en'));
// jsdom has no scrollIntoView and no CSS.escape; the drop's focus step uses both.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
// (CSS.escape); the drop's focus step uses it.
if (typeof globalThis.CSS === 'undefined') {
  (globalThis as { CSS?: unknown }).CSS = { escape: (text: string) => text.replace(/["\\]/g, '\\$&') };
}
afterEach(cleanup);

function setup(tasks: Task[], props: Partial<WeekViewProps> = {}) {
  const fixture = storeWithTasks(tasks, NOW);
  const calls = { open: vi.fn(), create: vi.fn(), select: vi.fn() };
  const withoutEditor = (_task: Task, _series: boolean, action: () => void) => action();
  const view = render(
    <WeekView
      store={fixture.store}
      weekStart={WEEK}
      onOpenTask={calls.open}
      onCreateAt={calls.create}
      onSelectDate={calls.select}
      withoutEditor={withoutEditor}
      {...props}
    />,
  );
  return { ...fixture, calls, view };
}

const timed = (fields: Partial<Task> = {}) => task({ id: 'T', title: 'Write', date: '2026-03-04', slot: 'time', startMinute: 600, minutes: 60, ...fields });

function blockOpen(container: HTMLElement, day: string, id: string): HTMLElement {
  const button = container.querySelector<HTMLElement>(`.col[data-day="${day}"] [data-task="${id}"] .blk-open`);
  if (button === null) throw new Error(`no block ${id} on ${day}`);
  return button;
}

describe('WeekView', () => {
  it('shows seven day buttons named by their dates, today marked, and picks a day', () => {
    const { view, calls } = setup([]);
    const days = view.container.querySelectorAll('nav.wk-head button.day');
    expect(days).toHaveLength(7);
    const today = screen.getByRole('button', { name: 'Wednesday, March 4' });
    expect(today.className).toBe('day now');
    expect(today.getAttribute('aria-current')).toBe('date');
    expect(today.querySelector('.dn')?.textContent).toBe('4');
    expect(view.container.querySelectorAll('button.day.now')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Friday, March 6' }));
    expect(calls.select).toHaveBeenCalledWith('2026-03-06');
  });

  it('draws seven columns with the drop attributes and a now line on today only', () => {
    const { view } = setup([timed()]);
    const cols = Array.from(view.container.querySelectorAll<HTMLElement>('.wk-cols .col'));
    expect(cols.map((c) => c.dataset.day)).toEqual(['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-06', '2026-03-07']);
    expect(cols.map((c) => c.dataset.index)).toEqual(['0', '1', '2', '3', '4', '5', '6']);
    expect(cols.every((c) => c.dataset.listDrop === 'time' && c.dataset.hourHeight === '52')).toBe(true);
    expect(view.container.querySelectorAll('.nowline')).toHaveLength(1);
    expect(cols[3]!.querySelector('.nowline')).not.toBeNull();
    // 09:00 at 52 px an hour.
    expect((cols[3]!.querySelector('.nowline') as HTMLElement).style.top).toBe('468px');
    expect(view.container.querySelector('.now-t')).not.toBeNull();
    expect(cols[3]!.querySelector('[data-task="T"]')).not.toBeNull();
  });

  it('a week without today has no now line or label', () => {
    const { view } = setup([], { weekStart: '2026-03-08' });
    expect(view.container.querySelector('.nowline')).toBeNull();
    expect(view.container.querySelector('.now-t')).toBeNull();
    expect(view.container.querySelector('button.day.now')).toBeNull();
  });

  it('shows untimed tasks as chips per day and band, and opens them with their day', () => {
    const anytime = task({ id: 'A', title: 'Call', date: '2026-03-05', slot: 'anytime' });
    const { view, calls } = setup([anytime]);
    const cell = view.container.querySelector<HTMLElement>('.wk-cell[data-day="2026-03-05"][data-slot="anytime"]');
    expect(cell?.dataset.listDrop).toBe('day');
    const chip = cell!.querySelector<HTMLElement>('.chip-row[data-task="A"]');
    expect(chip).not.toBeNull();
    // Chips have no check button and no duration.
    expect(chip!.querySelector('.check')).toBeNull();
    expect(chip!.querySelector('.row-open .nm')?.textContent).toBe('Call');
    fireEvent.click(chip!.querySelector('.row-open')!);
    expect(calls.open).toHaveBeenCalledWith('A', '2026-03-05');
  });

  it('opens a repeating chip\'s subtasks on one day only', () => {
    const daily = task({ id: 'R', title: 'Stretch', date: '2026-03-01', slot: 'anytime', repeatRule: 'daily', subtasks: [makeSubtask({ id: 'S', title: 'Neck' })] });
    const { view, store } = setup([daily]);
    const toggles = view.container.querySelectorAll<HTMLElement>('.chip-row[data-task="R"] .sub-tog, .chip-row[data-task="R"] [aria-controls]');
    expect(toggles.length).toBe(7);
    fireEvent.click(toggles[2]!);
    const lists = view.container.querySelectorAll('[id^="subs-chip-R-"]');
    expect(Array.from(lists).map((l) => l.id)).toEqual(['subs-chip-R-2026-03-03']);
    const box = lists[0]!.querySelector('input, [role="checkbox"], button') as HTMLElement;
    fireEvent.click(box);
    expect(store.profile.tasks[0]!.subtasks[0]!.doneDays).toEqual(['2026-03-03']);
  });

  it('moves a block a day with the arrow keys, and not past the week\'s edges', () => {
    const wednesday = timed();
    const sunday = timed({ id: 'F', date: '2026-03-01' });
    const saturday = timed({ id: 'L', date: '2026-03-07' });
    const { view, store } = setup([wednesday, sunday, saturday]);
    const status = () => view.container.querySelector('[role="status"]')?.textContent;

    fireEvent.keyDown(blockOpen(view.container, '2026-03-04', 'T'), { key: 'ArrowRight' });
    expect(status()).toBe('Thursday, March 5, 10:00\u202fAM');
    fireEvent.keyDown(blockOpen(view.container, '2026-03-04', 'T'), { key: 'Enter' });
    expect(store.profile.tasks.find((t) => t.id === 'T')).toMatchObject({ date: '2026-03-05', startMinute: 600 });

    fireEvent.keyDown(blockOpen(view.container, '2026-03-07', 'L'), { key: 'ArrowRight' });
    expect(status()).toBe('');
    fireEvent.keyDown(blockOpen(view.container, '2026-03-01', 'F'), { key: 'ArrowLeft' });
    expect(status()).toBe('');
    fireEvent.keyDown(blockOpen(view.container, '2026-03-01', 'F'), { key: 'ArrowRight' });
    expect(status()).toBe('Monday, March 2, 10:00\u202fAM');
    fireEvent.keyDown(blockOpen(view.container, '2026-03-01', 'F'), { key: 'Escape' });
    expect(status()).toBe('');
    expect(store.profile.tasks.find((t) => t.id === 'F')?.date).toBe('2026-03-01');
  });

  it('a repeating block is a ghost only on the day it leaves, and the question names the target', () => {
    const daily = timed({ id: 'R', date: '2026-03-01', repeatRule: 'daily' });
    const { view, store } = setup([daily]);
    const open = blockOpen(view.container, '2026-03-04', 'R');
    fireEvent.keyDown(open, { key: 'ArrowRight' });
    const ghosts = view.container.querySelectorAll('.blk.ghost');
    expect(ghosts).toHaveLength(1);
    expect(ghosts[0]!.closest('.col')?.getAttribute('data-day')).toBe('2026-03-04');
    fireEvent.keyDown(open, { key: 'Enter' });
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.textContent).toContain('Thursday, March 5, 10:00\u202fAM');
    fireEvent.click(screen.getByRole('button', { name: 'This day only' }));
    const moved = store.profile.tasks.filter((t) => t.date === '2026-03-05' && t.repeatRule === 'none');
    expect(moved).toHaveLength(1);
    expect(store.profile.tasks.find((t) => t.id === 'R')?.excludedDays).toContain('2026-03-04');
  });

  it('highlights the whole band area of the day a list to-do is dragged over', () => {
    const todo = task({ id: 'D', title: 'Idea', listID: 'L', date: undefined });
    const incoming: ScheduleDrop = { taskID: 'D', day: '2026-03-06', minute: null };
    const { view } = setup([todo, task({ id: 'A', date: '2026-03-06', slot: 'anytime' })], { incoming });
    const targets = Array.from(view.container.querySelectorAll<HTMLElement>('.wk-cell.target'));
    expect(targets.length).toBeGreaterThan(0);
    expect(new Set(targets.map((t) => t.dataset.day))).toEqual(new Set(['2026-03-06']));
    const rows = view.container.querySelectorAll('.ut-row').length;
    expect(targets).toHaveLength(rows);
  });

  it('shows the lifted preview of a list to-do over a column', () => {
    const todo = task({ id: 'D', title: 'Idea', listID: 'L', date: undefined, minutes: 30 });
    const { view } = setup([todo], { incoming: { taskID: 'D', day: '2026-03-02', minute: 540 } });
    const col = view.container.querySelector('.col[data-day="2026-03-02"]')!;
    expect(col.className).toBe('col target');
    expect(col.querySelector('.blk.lifted')?.textContent).toContain('Idea');
    expect(view.container.querySelectorAll('.tgt')[0]?.textContent).toBe('9:00\u202fAM');
  });

  it('a click on a bare column creates at the half hour of that day', () => {
    const { view, calls } = setup([]);
    const col = view.container.querySelector<HTMLElement>('.col[data-day="2026-03-03"]')!;
    col.getBoundingClientRect = () => ({ top: 0, left: 0, right: 100, bottom: 1248, width: 100, height: 1248, x: 0, y: 0, toJSON: () => '' });
    fireEvent.pointerDown(col);
    fireEvent.click(col, { clientY: 52 * 14 + 30 });
    expect(calls.create).toHaveBeenCalledWith('2026-03-03', 14 * 60 + 30);
  });

  it('re-renders on store changes', () => {
    const { view, store } = setup([]);
    act(() => store.upsert(timed({ id: 'N', title: 'New', date: '2026-03-02' })));
    expect(view.container.querySelector('.col[data-day="2026-03-02"] [data-task="N"]')).not.toBeNull();
  });
});
