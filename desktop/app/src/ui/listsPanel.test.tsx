import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { makeList, type ListView, type Task } from '../model/records';
import { COMPLETION_HOLD_MS } from '../store';
import { storeWithTasks, task } from '../store/testKit';
import { ListPanel, ListsSheet, loadCollapsedGroups, saveCollapsedGroups, type ListPanelProps } from './listsPanel';

const NOW = Date.UTC(2026, 2, 4, 9, 0);
const byPriority: ListView = { groupBy: 'priority', sort: 'manual', showDone: true, showDuration: true };

beforeEach(() => {
  setLanguage('en');
  window.localStorage.clear();
});
afterEach(cleanup);

// jsdom lacks both; the panel's focus step after a reorder uses them.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
if (typeof globalThis.CSS === 'undefined') {
  (globalThis as { CSS?: unknown }).CSS = { escape: (text: string) => text.replace(/["\\]/g, '\\$&') };
}

const todo = (id: string, fields: Partial<Task> = {}) => task({ id, title: id, listID: 'L', date: undefined, ...fields });

function setup(tasks: Task[], view: ListView = byPriority, props: Partial<ListPanelProps> = {}, lists = [makeList({ id: 'L', name: 'Inbox', view }), makeList({ id: 'M', name: 'Ideas', view })]) {
  const fixture = storeWithTasks(tasks, NOW, { profile: { lists, activeListID: 'L' } });
  const calls = { open: vi.fn(), add: vi.fn(), signOut: vi.fn(), incoming: vi.fn(), placed: vi.fn() };
  const ui = render(
    <ListPanel
      store={fixture.store}
      onOpenTask={calls.open}
      onAddTask={calls.add}
      onSignOut={calls.signOut}
      onIncoming={calls.incoming}
      onPlaced={calls.placed}
      {...props}
    />,
  );
  return { ...fixture, calls, ui };
}

function groupTitles(container: HTMLElement): string[] {
  return Array.from(container.querySelectorAll('section.group .group-label .t-micro:not(.num)')).map((e) => e.textContent ?? '');
}

function rowsOf(container: HTMLElement, title: string): string[] {
  const section = screen.getByRole('region', { name: title });
  return Array.from(section.querySelectorAll<HTMLElement>('.row[data-task]')).map((r) => r.dataset.task!);
}

describe('ListPanel', () => {
  it('shows the list tabs, the summary and the groups with their rows and counts', () => {
    const { ui, store, calls } = setup([todo('a', { priority: 'high' }), todo('b', { priority: 'high' }), todo('c', { priority: 'low', minutes: 45 })]);
    expect(screen.getByRole('complementary', { name: 'To-do' })).toBeTruthy();
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
      ['Inbox', 'true'],
      ['Ideas', 'false'],
    ]);
    expect(ui.container.querySelector('.side-sub .t-sub')?.textContent).toBe('Priority · Manual');
    expect(groupTitles(ui.container)).toEqual(['High', 'Medium', 'Low', 'No priority']);
    expect(rowsOf(ui.container, 'High')).toEqual(['a', 'b']);
    const high = screen.getByRole('region', { name: 'High' });
    expect(high.querySelector('.num')?.textContent).toBe('2');
    const rowC = ui.container.querySelector<HTMLElement>('.row[data-task="c"]')!;
    expect(rowC.dataset).toMatchObject({ reorder: 'item', section: '2', row: '0' });
    expect(rowC.querySelector('.t-meta')?.textContent).toBe('45 min');
    // An empty group offers its placeholder row, which adds to that group.
    const mid = screen.getByRole('region', { name: 'Medium' });
    fireEvent.click(within(mid).getByRole('button', { name: 'Tasks to do next' }));
    expect(calls.add.mock.calls[0]![0]).toMatchObject({ listID: 'L', priority: 'mid', title: '' });
    fireEvent.click(tabs[1]!);
    expect(store.profile.activeListID).toBe('M');
  });

  it('adds a to-do in the size group "short" with 30 minutes', () => {
    const { calls } = setup([todo('a', { minutes: 30 })], { ...byPriority, groupBy: 'size' });
    fireEvent.click(screen.getByRole('button', { name: 'Add task, 30 min or less' }));
    expect(calls.add).toHaveBeenCalledOnce();
    expect(calls.add.mock.calls[0]![0]).toMatchObject({ listID: 'L', minutes: 30, title: '' });
  });

  it('changes the view settings from the options menu', () => {
    const { store } = setup([todo('a')]);
    fireEvent.click(screen.getByRole('button', { name: 'List options' }));
    const menu = screen.getByRole('menu', { name: 'List options' });
    fireEvent.click(within(menu).getByRole('menuitemradio', { name: 'Task size' }));
    expect(store.profile.lists[0]!.view).toEqual({ ...byPriority, groupBy: 'size' });
    fireEvent.click(screen.getByRole('button', { name: 'List options' }));
    fireEvent.click(within(screen.getByRole('menu')).getByRole('menuitemcheckbox', { name: 'Task duration' }));
    expect(store.profile.lists[0]!.view?.showDuration).toBe(false);
  });

  it('an ungrouped list has one flat section and an add button named by the list', () => {
    const { ui, calls } = setup([todo('a')], { ...byPriority, groupBy: 'none' });
    expect(ui.container.querySelectorAll('section.group.flat')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Add task, Inbox' }));
    expect(calls.add.mock.calls[0]![0]).toMatchObject({ listID: 'L' });
  });

  it('folds a group in one list only, and the fold survives a reload', () => {
    const { ui, store } = setup([todo('a', { priority: 'high' }), todo('m', { priority: 'high', listID: 'M' })]);
    const toggle = within(screen.getByRole('region', { name: 'High' })).getByRole('button', { expanded: true });
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(rowsOf(ui.container, 'High')).toEqual([]);
    expect(screen.getByRole('region', { name: 'High' }).querySelector('.num')?.textContent).toBe('1');
    expect([...loadCollapsedGroups()]).toEqual(['P:L:high']);
    act(() => store.selectList('M'));
    expect(rowsOf(ui.container, 'High')).toEqual(['m']);
    cleanup();
    act(() => store.selectList('L'));
    render(<ListPanel store={store} onOpenTask={vi.fn()} onAddTask={vi.fn()} onSignOut={vi.fn()} />);
    expect(screen.getByRole('region', { name: 'High' }).querySelector('.row')).toBeNull();
  });

  it('an unreadable fold set counts as empty, and failing writes are ignored', () => {
    window.localStorage.setItem('lists.collapsedGroups', '{broken');
    expect(loadCollapsedGroups().size).toBe(0);
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(() => saveCollapsedGroups(['x'])).not.toThrow();
    spy.mockRestore();
  });

  it('a ticked to-do stays in its group for the hold, then moves to the Done section', () => {
    const { ui, store, clock } = setup([todo('a', { priority: 'high' })]);
    fireEvent.click(screen.getByRole('checkbox', { name: 'a' }));
    expect(store.profile.tasks[0]!.doneDays).toEqual(['list']);
    expect(rowsOf(ui.container, 'High')).toEqual(['a']);
    expect(ui.container.querySelector('.done-row')).toBeNull();
    act(() => {
      clock.advance(COMPLETION_HOLD_MS + 50);
      store.refresh();
    });
    expect(rowsOf(ui.container, 'High')).toEqual([]);
    const done = ui.container.querySelector<HTMLElement>('.done-row')!;
    expect(done.textContent).toContain('Done 1');
    expect(done.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(done);
    const rows = ui.container.querySelector('.done-rows')!;
    expect(rows.querySelector('.row.done[data-task="a"]')).not.toBeNull();
    // Rows of the Done section are not reorderable.
    expect(rows.querySelector('[data-reorder]')).toBeNull();
  });

  it('hides the Done section when showDone is off', () => {
    const { ui } = setup([todo('a', { doneDays: ['list'] })], { ...byPriority, showDone: false });
    expect(ui.container.querySelector('.done-row')).toBeNull();
  });

  it('ArrowDown on the last row of a group goes to the top of the next; Enter changes its priority', () => {
    const { ui, store } = setup([todo('a', { priority: 'high' }), todo('b', { priority: 'high' }), todo('c', { priority: 'mid' })]);
    const open = () => ui.container.querySelector<HTMLElement>('.row[data-task="b"] .row-open')!;
    open().focus();
    fireEvent.keyDown(open(), { key: 'ArrowDown' });
    expect(ui.container.querySelector('.row[data-task="b"]')?.className).toContain('lifted');
    expect(rowsOf(ui.container, 'High')).toEqual(['a']);
    expect(rowsOf(ui.container, 'Medium')).toEqual(['b', 'c']);
    expect(document.activeElement).toBe(open());
    fireEvent.keyDown(open(), { key: 'Enter' });
    expect(store.profile.tasks.find((t) => t.id === 'b')?.priority).toBe('mid');
    expect(rowsOf(ui.container, 'Medium')).toEqual(['b', 'c']);
    expect(document.activeElement).toBe(open());
  });

  it('Escape cancels a keyboard reorder and keeps the focus on the row', () => {
    const { ui, store } = setup([todo('a'), todo('b')], { ...byPriority, groupBy: 'none' });
    const open = () => ui.container.querySelector<HTMLElement>('.row[data-task="a"] .row-open')!;
    open().focus();
    fireEvent.keyDown(open(), { key: 'ArrowDown' });
    expect(Array.from(ui.container.querySelectorAll<HTMLElement>('.row[data-task]')).map((r) => r.dataset.task)).toEqual(['b', 'a']);
    fireEvent.keyDown(open(), { key: 'Escape' });
    expect(Array.from(ui.container.querySelectorAll<HTMLElement>('.row[data-task]')).map((r) => r.dataset.task)).toEqual(['a', 'b']);
    expect(store.profile.tasks.map((t) => t.id)).toEqual(['a', 'b']);
    expect(document.activeElement).toBe(open());
  });

  it('a move with no button held cancels a started drag and changes nothing', () => {
    const { ui, store, calls } = setup([todo('a')], { ...byPriority, groupBy: 'none' });
    ui.container.querySelector<HTMLElement>('.side-body')!.getBoundingClientRect = () => new DOMRect(0, 0, 200, 400);
    const band = document.createElement('section');
    band.dataset.listDrop = 'day';
    band.dataset.day = '2026-03-06';
    band.getBoundingClientRect = () => new DOMRect(300, 0, 300, 100);
    document.body.appendChild(band);
    try {
      const open = ui.container.querySelector<HTMLElement>('.row[data-task="a"] .row-open')!;
      // Presses on a check button never drag.
      fireEvent.pointerDown(ui.container.querySelector('.row[data-task="a"] .hit')!, { button: 0, pointerId: 2, clientX: 5, clientY: 5 });
      fireEvent.pointerMove(window, { pointerId: 2, buttons: 1, clientX: 400, clientY: 50 });
      expect(calls.incoming).not.toHaveBeenCalled();
      fireEvent.pointerUp(window, { pointerId: 2 });
      fireEvent.pointerDown(open, { button: 0, pointerId: 1, clientX: 10, clientY: 10 });
      fireEvent.pointerMove(window, { pointerId: 1, buttons: 1, clientX: 400, clientY: 50 });
      expect(calls.incoming).toHaveBeenLastCalledWith({ taskID: 'a', day: '2026-03-06', minute: null });
      fireEvent.pointerMove(window, { pointerId: 1, buttons: 0, clientX: 400, clientY: 50 });
      expect(calls.incoming).toHaveBeenLastCalledWith(null);
      expect(ui.container.querySelector('.row.ghost')).toBeNull();
      fireEvent.pointerUp(window, { pointerId: 1, clientX: 400, clientY: 50 });
      expect(store.profile.tasks[0]!.listID).toBe('L');
      expect(calls.placed).not.toHaveBeenCalled();
    } finally {
      band.remove();
    }
  });

  it('a pointer drag onto a day\'s band area places the to-do there and tells the views', async () => {
    const { ui, store, calls } = setup([todo('a')], { ...byPriority, groupBy: 'none' });
    const body = ui.container.querySelector<HTMLElement>('.side-body')!;
    body.getBoundingClientRect = () => new DOMRect(0, 0, 200, 400);
    const band = document.createElement('section');
    band.dataset.listDrop = 'day';
    band.dataset.day = '2026-03-06';
    band.getBoundingClientRect = () => new DOMRect(300, 0, 300, 100);
    document.body.appendChild(band);
    try {
      const row = ui.container.querySelector<HTMLElement>('.row[data-task="a"]')!;
      fireEvent.pointerDown(row.querySelector('.row-open')!, { button: 0, pointerId: 1, clientX: 10, clientY: 10 });
      fireEvent.pointerMove(window, { pointerId: 1, buttons: 1, clientX: 400, clientY: 50 });
      expect(calls.incoming).toHaveBeenLastCalledWith({ taskID: 'a', day: '2026-03-06', minute: null });
      expect(ui.container.querySelector('.row[data-task="a"]')?.className).toContain('ghost');
      fireEvent.pointerUp(window, { pointerId: 1, clientX: 400, clientY: 50 });
      const placed = store.profile.tasks.find((t) => t.id === 'a')!;
      expect(placed.listID).toBeUndefined();
      expect(placed.date).toBe('2026-03-06');
      expect(calls.placed).toHaveBeenCalledWith('a');
      expect(calls.incoming).toHaveBeenLastCalledWith(null);
      // The click that follows the release is swallowed; the next one is not.
      const clicked = vi.fn();
      band.addEventListener('click', clicked);
      fireEvent.click(band);
      expect(clicked).not.toHaveBeenCalled();
      await new Promise((resolve) => setTimeout(resolve, 0));
      fireEvent.click(band);
      expect(clicked).toHaveBeenCalledOnce();
    } finally {
      band.remove();
    }
  });
});

describe('ListsSheet', () => {
  const three = [makeList({ id: 'L', name: 'One' }), makeList({ id: 'M', name: 'Two' }), makeList({ id: 'N', name: 'Three' })];

  it('moves lists, with the ends disabled', () => {
    const { store } = storeWithTasks([], NOW, { profile: { lists: three } });
    render(<ListsSheet store={store} onClose={vi.fn()} />);
    expect(screen.getByRole('button', { name: 'Move up: One' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Move down: Three' })).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: 'Move down: Two' }));
    expect(store.profile.lists.map((l) => l.name)).toEqual(['One', 'Three', 'Two']);
    fireEvent.click(screen.getByRole('button', { name: 'Move up: Two' }));
    expect(store.profile.lists.map((l) => l.name)).toEqual(['One', 'Two', 'Three']);
  });

  it('renames, creates and deletes a list with its to-dos', () => {
    const { store } = storeWithTasks([todo('x', { listID: 'M' })], NOW, { profile: { lists: three } });
    render(<ListsSheet store={store} onClose={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Edit list: One' }));
    fireEvent.change(screen.getByLabelText('List name'), { target: { value: 'First' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    fireEvent.click(screen.getByRole('button', { name: 'New list' }));
    fireEvent.change(screen.getByLabelText('List name'), { target: { value: 'Fourth' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(store.profile.lists.map((l) => l.name)).toEqual(['First', 'Two', 'Three', 'Fourth']);
    expect(store.profile.tasks).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Delete: Two' }));
    fireEvent.click(within(screen.getByRole('alertdialog', { name: 'Delete this list and its tasks?' })).getByRole('button', { name: 'Delete' }));
    expect(store.profile.lists.map((l) => l.name)).toEqual(['First', 'Three', 'Fourth']);
    expect(store.profile.tasks).toHaveLength(0);
  });

  it('the last list has no delete button', () => {
    const { store } = storeWithTasks([], NOW);
    render(<ListsSheet store={store} onClose={vi.fn()} />);
    expect(screen.queryByRole('button', { name: /^Delete/ })).toBeNull();
  });
});

