// The task menu over the real planner store.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { makeList, makeSubtask, type Task } from '../model/records';
import type { PlannerStore } from '../store';
import { storeWithTasks, task } from '../store/testKit';
import { useStoreData } from './hooks';
import { contextMenuProps, TaskMoreButton, useTaskMenu, type TaskMenuHost } from './taskMenu';
import { focusCandidates, menuPlacement, resolveOccurrence, runTaskTimer, timerActionFor } from './taskMenuModel';

const NOW = Date.UTC(2026, 2, 4, 9, 0);
const TODAY = '2026-03-04';

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

const daily = (fields: Partial<Task> = {}) => task({ id: 'R', title: 'Run', date: '2026-03-01', repeatRule: 'daily', ...fields });

describe('resolveOccurrence', () => {
  it('answers the task itself, the single series member of the day, or nothing', () => {
    const base = daily({ endDate: '2026-03-03' });
    const part = daily({ id: 'R2', seriesID: 'R', date: '2026-03-04', scopeStart: '2026-03-04', endDate: undefined });
    const { store } = storeWithTasks([base, part, task({ id: 'L', listID: 'L' }), task({ id: 'O', date: '2026-03-05' })], NOW);
    expect(resolveOccurrence(store, 'R', '2026-03-02')?.id).toBe('R');
    expect(resolveOccurrence(store, 'R', TODAY)?.id).toBe('R2');
    expect(resolveOccurrence(store, 'R', TODAY, ['R2'])).toBeNull();
    expect(resolveOccurrence(store, 'L', 'list')?.id).toBe('L');
    expect(resolveOccurrence(store, 'O', TODAY)).toBeNull();
    expect(resolveOccurrence(store, 'nope', TODAY)).toBeNull();
  });

  it('with two series members on the day it resolves to none', () => {
    const a = daily({ id: 'A', seriesID: 'R', date: TODAY, repeatRule: 'none' });
    const b = daily({ id: 'B', seriesID: 'R', date: TODAY, repeatRule: 'none' });
    const { store } = storeWithTasks([daily({ excludedDays: [TODAY] }), a, b], NOW);
    expect(resolveOccurrence(store, 'R', TODAY)).toBeNull();
  });
});

describe('the task timer', () => {
  it('starts, pauses, resumes and restarts by the focus and the done marks', () => {
    const { store } = storeWithTasks([task({ id: 'T', date: TODAY, slot: 'time', startMinute: 540 }), task({ id: 'D', date: TODAY, doneDays: [TODAY] })], NOW);
    const t = () => store.profile.tasks.find((x) => x.id === 'T')!;
    expect(timerActionFor(store, t(), TODAY)).toBe('start');
    expect(timerActionFor(store, store.profile.tasks[1]!, TODAY)).toBe('restart');
    store.selectedDate = Date.UTC(2026, 2, 10);
    runTaskTimer(store, t(), TODAY, NOW);
    expect(store.profile.focus).toMatchObject({ taskID: 'T', day: TODAY });
    // The selection is put back after the start.
    expect(store.selectedDate).toBe(Date.UTC(2026, 2, 10));
    expect(timerActionFor(store, t(), TODAY)).toBe('pause');
    runTaskTimer(store, t(), TODAY, NOW + 60_000);
    expect(timerActionFor(store, t(), TODAY)).toBe('resume');
    // A one-off task's focus counts on any day it is asked for.
    expect(timerActionFor(store, t(), '2026-03-09')).toBe('resume');
  });
});

describe('placement and focus order', () => {
  it.each([
    [100, 100, { left: 100, top: 104, maxHeight: 784 }],
    [1200, 200, { left: 1024, top: 204, maxHeight: 684 }],
    [2, 700, { left: 8, bottom: 204, maxHeight: 684 }],
  ])('a menu at (%i, %i) in 1280 x 900', (x, y, style) => {
    expect(menuPlacement(x, y, 1280, 900)).toEqual(style);
  });

  it('tries the anchor, the buttons after it, then those before it nearest first', () => {
    expect(focusCandidates(['a', 'b', 'c', 'd'], 'b')).toEqual(['b', 'c', 'd', 'a']);
    expect(focusCandidates(['a', 'b', 'c', 'd'], 'd')).toEqual(['d', 'c', 'b', 'a']);
    expect(focusCandidates(['a', 'b'], 'x')).toEqual(['x', 'a', 'b']);
  });
});

interface Harness {
  store: PlannerStore;
  host: TaskMenuHost & { calls: string[] };
}

function Rows({ store, host, day }: Harness & { day: string }) {
  useStoreData(store);
  const { open, menu } = useTaskMenu(store, host);
  const tasks = day === 'list' ? store.profile.tasks.filter((t) => t.listID !== undefined) : store.todayTasks(Date.parse(`${day}T00:00:00Z`));
  return (
    <>
      {tasks.map((t) => (
        <div key={t.id} data-task={t.id} {...contextMenuProps(open, t.id, day)}>
          {t.title}
          <TaskMoreButton open={open} task={t} day={day} />
        </div>
      ))}
      {menu}
    </>
  );
}

function setup(tasks: Task[], day = TODAY, timer = true, lists = [makeList({ id: 'L', name: 'Inbox' }), makeList({ id: 'W', name: 'Work' })]) {
  const fixture = storeWithTasks(tasks, NOW, { profile: { lists } });
  const calls: string[] = [];
  const host = {
    calls,
    withoutEditor: vi.fn((t: Task, series: boolean, action: () => void) => {
      calls.push(`without:${t.id}:${series}`);
      action();
    }),
    onCopy: vi.fn((template: Task, dayKey: string) => calls.push(`copy:${template.title}:${template.date}:${dayKey}:${template.id}`)),
    onTaskTimer: timer ? vi.fn((t: Task, dayKey: string) => calls.push(`timer:${t.id}:${dayKey}`)) : null,
  };
  render(<Rows store={fixture.store} host={host} day={day} />);
  return { ...fixture, host };
}

const entries = () => screen.getAllByRole('menuitem').map((row) => row.textContent);
const moreOf = (title: string) => screen.getByText(title).querySelector('.task-more') as HTMLElement;

function openMenu(title: string) {
  fireEvent.click(moreOf(title));
}

describe('useTaskMenu', () => {
  it('offers the entries of a dated task of today in order, labelled by the task', () => {
    setup([task({ id: 'T', title: 'Write', date: TODAY })]);
    openMenu('Write');
    expect(screen.getByRole('menu', { name: 'Task menu: Write' })).toBeTruthy();
    expect(entries()).toEqual(['Start task', 'Done', 'Postpone to tomorrow', 'Move to another day', 'Move to a list', 'Duplicate', 'Delete']);
    expect(document.activeElement?.textContent).toBe('Start task');
    expect(screen.getByText('Delete').closest('button')!.className).toBe('mrow danger');
  });

  it('a task of another day moves to today; a to-do never to another day; one list means no list entry', () => {
    setup([task({ id: 'T', title: 'Later', date: '2026-03-06', doneDays: ['2026-03-06'] })], '2026-03-06', false);
    openMenu('Later');
    expect(entries()).toEqual(['Mark as not done', 'Move to today', 'Move to another day', 'Move to a list', 'Duplicate', 'Delete']);
    cleanup();
    setup([task({ id: 'L', title: 'Call', listID: 'L' })], 'list', true, [makeList({ id: 'L', name: 'Inbox' })]);
    openMenu('Call');
    expect(entries()).toEqual(['Start task', 'Done', 'Move to today', 'Duplicate', 'Delete']);
  });

  it('postpones through the editor guard and puts the focus on the next more button', () => {
    const { storage, host } = setup([task({ id: 'A', title: 'Alpha', date: TODAY }), task({ id: 'B', title: 'Beta', date: TODAY })]);
    openMenu('Alpha');
    fireEvent.click(screen.getByText('Postpone to tomorrow'));
    expect(host.calls).toEqual(['without:A:false']);
    expect(storage.stored()!.profiles[0]!.tasks.find((t) => t.id === 'A')!.date).toBe('2026-03-05');
    expect(screen.queryByText('Alpha')).toBeNull();
    expect(document.activeElement).toBe(moreOf('Beta'));
  });

  it('deleting the last task leaves the focus on the one before', () => {
    const { storage } = setup([task({ id: 'A', title: 'Alpha', date: TODAY }), task({ id: 'B', title: 'Beta', date: TODAY })]);
    openMenu('Beta');
    fireEvent.click(screen.getByText('Delete'));
    expect(screen.getByRole('alertdialog', { name: 'Delete this task?' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(storage.stored()!.profiles[0]!.tasks.map((t) => t.id)).toEqual(['A']);
    expect(document.activeElement).toBe(moreOf('Alpha'));
  });

  it('deletes one occurrence of a repeating task by its scope', () => {
    const { storage, host } = setup([daily({ title: 'Run' })]);
    openMenu('Run');
    fireEvent.click(screen.getByText('Delete'));
    fireEvent.click(screen.getByRole('button', { name: 'This day only' }));
    expect(host.calls).toEqual(['without:R:false']);
    expect(storage.stored()!.profiles[0]!.tasks[0]!.excludedDays).toEqual([TODAY]);
  });

  it('moving a repeating task to a list asks first, then lists the other lists', () => {
    const { storage, host } = setup([daily({ title: 'Run' })]);
    openMenu('Run');
    fireEvent.click(screen.getByText('Move to a list'));
    expect(screen.getByRole('alertdialog', { name: 'This task repeats' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Move' }));
    expect(screen.getByRole('menu').textContent).toBe('Move to a listInboxWork');
    expect(document.activeElement?.textContent).toBe('Inbox');
    fireEvent.click(screen.getByText('Work'));
    expect(host.calls).toEqual(['without:R:true']);
    expect(storage.stored()!.profiles[0]!.tasks[0]).toMatchObject({ listID: 'W', repeatRule: 'none' });
  });

  it('a to-do moves to another list without a question', () => {
    const { storage } = setup([task({ id: 'L', title: 'Call', listID: 'L' })], 'list');
    openMenu('Call');
    fireEvent.click(screen.getByText('Move to another list'));
    expect(screen.getByRole('menu').textContent).toBe('Move to another listWork');
    fireEvent.click(screen.getByText('Work'));
    expect(storage.stored()!.profiles[0]!.tasks[0]!.listID).toBe('W');
  });

  it('moves to another day with the date prompt, which refuses the same day', () => {
    const { storage } = setup([task({ id: 'T', title: 'Write', date: TODAY })]);
    openMenu('Write');
    fireEvent.click(screen.getByText('Move to another day'));
    const field = screen.getByLabelText('Date') as HTMLInputElement;
    expect(field.type).toBe('date');
    expect(field.value).toBe(TODAY);
    const save = screen.getByRole('button', { name: 'Move' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(field, { target: { value: '2026-03-12' } });
    fireEvent.click(save);
    expect(storage.stored()!.profiles[0]!.tasks[0]!.date).toBe('2026-03-12');
  });

  it('Done completes with the hold without the guard; the timer of a dated task goes straight to the host', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const { store, host } = setup([task({ id: 'T', title: 'Write', date: TODAY })]);
      const refresh = vi.spyOn(store, 'refresh');
      openMenu('Write');
      fireEvent.click(screen.getByText('Done'));
      expect(store.profile.tasks[0]!.doneDays).toEqual([TODAY]);
      expect(store.isCompletionPending(store.profile.tasks[0]!, Date.UTC(2026, 2, 4))).toBe(true);
      await act(async () => vi.advanceTimersByTime(1050));
      expect(refresh).toHaveBeenCalledTimes(1);
      openMenu('Write');
      expect(entries()[0]).toBe('Restart task');
      fireEvent.click(screen.getByText('Restart task'));
      expect(host.calls).toEqual(['timer:T:2026-03-04']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a to-do starts its timer through the guard; duplicate hands an unsaved copy for the day', () => {
    const todo = setup([task({ id: 'L', title: 'Call', listID: 'L' })], 'list');
    openMenu('Call');
    fireEvent.click(screen.getByText('Start task'));
    expect(todo.host.calls).toEqual(['without:L:false', 'timer:L:list']);
    cleanup();
    const day = setup([daily({ title: 'Run', subtasks: [makeSubtask({ id: 'S', title: 'laps', doneDays: [TODAY] })] })]);
    openMenu('Run');
    const saves = day.storage.saves;
    fireEvent.click(screen.getByText('Duplicate'));
    expect(day.host.calls).toEqual([expect.stringMatching(/^copy:Run:2026-03-04:2026-03-04:ID-\d+$/)]);
    const template = (day.host.onCopy as ReturnType<typeof vi.fn>).mock.calls[0]![0] as Task;
    expect(template.subtasks[0]).toMatchObject({ title: 'laps', doneDays: [] });
    expect(template.subtasks[0]!.id).not.toBe('S');
    expect(day.storage.saves).toBe(saves);
  });

  it('a right click opens the menu at the pointer; the scrim closes it; a vanished task renders nothing', () => {
    const { store } = setup([task({ id: 'T', title: 'Write', date: TODAY })]);
    fireEvent.contextMenu(screen.getByText('Write'), { clientX: 300, clientY: 700 });
    const menu = screen.getByRole('menu');
    expect(menu.style.bottom).not.toBe('');
    fireEvent.pointerDown(document.querySelector('.menu-scrim')!);
    expect(screen.queryByRole('menu')).not.toBeNull();
    fireEvent.click(document.querySelector('.menu-scrim')!);
    expect(screen.queryByRole('menu')).toBeNull();
    openMenu('Write');
    act(() => store.remove(store.profile.tasks[0]!, 'all'));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
