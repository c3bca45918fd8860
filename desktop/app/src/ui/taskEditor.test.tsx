import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { makeAppData, makeSubtask, type Task } from '../model/records';
import { PlannerStore } from '../store';
import { FakeClock, MemoryStorage, sequentialIds, storeWithTasks, task } from '../store/testKit';
import { TaskEditor, type TaskEditorProps } from './taskEditor';

// Wednesday 4 March 2026, 08:00 UTC.
const NOW = Date.UTC(2026, 2, 4, 8, 0);
const TODAY = '2026-03-04';

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

function open(tasks: Task[], props: Partial<TaskEditorProps> = {}) {
  const fixture = storeWithTasks(tasks, NOW);
  const onClose = vi.fn();
  const all: TaskEditorProps = { store: fixture.store, taskID: null, date: TODAY, minute: null, onClose, ...props };
  const view = render(<TaskEditor {...all} />);
  return { ...fixture, onClose, view, props: all };
}

const saveButton = () => screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
const titleField = () => screen.getByRole('textbox', { name: 'Task name' }) as HTMLTextAreaElement;
const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const panel = () => screen.getByRole('dialog', { name: /task/i });
const esc = (target: Element, init: KeyboardEventInit = {}) => fireEvent.keyDown(target, { key: 'Escape', ...init });

describe('opening', () => {
  it('opens a new task from a click at 9:30 as a timed 30-minute task with the reminder on', () => {
    open([], { minute: 570 });
    expect(screen.getByRole('heading', { name: 'New task' })).toBeTruthy();
    expect(document.activeElement).toBe(titleField());
    expect(select('Time of day').value).toBe('time');
    expect(select('Duration').value).toBe('30');
    expect(screen.getByRole('switch', { name: 'Start reminder' }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: /Start time/ }));
    expect((screen.getByLabelText('Start time', { selector: 'input' }) as HTMLInputElement).value).toBe('09:30');
    expect(saveButton().disabled).toBe(true);
  });

  it('opens a stored task with the focus on the panel, and closes at once on an unknown id', () => {
    const first = open([task({ id: 'A', title: 'Read', date: TODAY })], { taskID: 'A' });
    expect(screen.getByRole('heading', { name: 'Edit task' })).toBeTruthy();
    expect(document.activeElement).toBe(panel());
    expect(titleField().value).toBe('Read');
    expect(first.onClose).not.toHaveBeenCalled();
    cleanup();
    const missing = open([], { taskID: 'GONE' });
    expect(missing.onClose).toHaveBeenCalledWith(null);
  });

  it('keeps the save disabled and says why while there is no profile and the account data is not ready', () => {
    const storage = new MemoryStorage(makeAppData({ profiles: [], activeID: '' }));
    const store = new PlannerStore(storage, { newId: sequentialIds(), clock: new FakeClock(NOW) });
    render(<TaskEditor store={store} taskID={null} date={TODAY} minute={null} onClose={vi.fn()} accountDataReady={false} />);
    fireEvent.change(titleField(), { target: { value: 'Plan' } });
    expect(saveButton().disabled).toBe(true);
    expect(screen.getByRole('status').textContent).toBe("Getting your account's data…");
  });

  it('creates the first profile when saving with no profile once the account data is ready', () => {
    const storage = new MemoryStorage(makeAppData({ profiles: [], activeID: '' }));
    const store = new PlannerStore(storage, { newId: sequentialIds(), clock: new FakeClock(NOW) });
    const onClose = vi.fn();
    render(<TaskEditor store={store} taskID={null} date={TODAY} minute={null} onClose={onClose} />);
    fireEvent.change(titleField(), { target: { value: 'Plan' } });
    fireEvent.click(saveButton());
    expect(store.data.profiles.map((p) => p.name)).toEqual(['My profile']);
    expect(store.profile.tasks.map((t) => t.title)).toEqual(['Plan']);
    expect(onClose).toHaveBeenCalledWith(store.profile.tasks[0]!.id);
  });
});

describe('editing and saving', () => {
  it('saves a new task on Enter in its title, with a pasted line break joined to a space', () => {
    const { store, onClose } = open([]);
    fireEvent.change(titleField(), { target: { value: 'Buy\nmilk' } });
    expect(titleField().value).toBe('Buy milk');
    const enter = fireEvent.keyDown(titleField(), { key: 'Enter' });
    expect(enter).toBe(false);
    const saved = store.profile.tasks.find((t) => t.title === 'Buy milk');
    expect(saved).toMatchObject({ date: TODAY, slot: 'anytime' });
    expect(onClose).toHaveBeenCalledWith(saved!.id);
  });

  it('never saves on an Enter or Escape of an input method composition', () => {
    const { store, onClose } = open([]);
    fireEvent.change(titleField(), { target: { value: 'かな' } });
    fireEvent.keyDown(titleField(), { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(titleField(), { key: 'Enter', ctrlKey: true, isComposing: true });
    esc(titleField(), { isComposing: true });
    expect(store.profile.tasks).toHaveLength(0);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(titleField(), { key: 'Enter', ctrlKey: true });
    expect(store.profile.tasks).toHaveLength(1);
  });

  it('adds a pending subtask title on save, drops blank ones and keeps the order chosen in edit mode', () => {
    const { store } = open([]);
    fireEvent.change(titleField(), { target: { value: 'Clean' } });
    const field = screen.getByRole('textbox', { name: 'New subtask' });
    fireEvent.change(field, { target: { value: 'Kitchen' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: 'Bath' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add subtask' }));
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect(screen.getByRole('button', { name: 'Move up Kitchen' }).getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Move down Kitchen' }));
    expect((screen.getByRole('textbox', { name: 'Subtask 1 of 2' }) as HTMLInputElement).value).toBe('Bath');
    fireEvent.change(screen.getByRole('textbox', { name: 'Subtask 2 of 2' }), { target: { value: '   ' } });
    fireEvent.change(field, { target: { value: '  Hall ' } });
    fireEvent.click(saveButton());
    expect(store.profile.tasks[0]!.subtasks.map((s) => s.title)).toEqual(['Bath', 'Hall']);
  });

  it('leaves edit mode when the last subtask is removed', () => {
    open([task({ id: 'A', date: TODAY, subtasks: [makeSubtask({ id: 'S1', title: 'One' })] })], { taskID: 'A' });
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete One' }));
    expect(screen.queryByRole('button', { name: 'Done' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();
  });

  it.each([
    ['0', true],
    ['1441', true],
    ['abc', true],
    ['1440', false],
    ['1', false],
  ])('a typed duration of %j shows the range warning: %j', (typed, warns) => {
    open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    fireEvent.change(select('Duration'), { target: { value: 'manual' } });
    const number = screen.getByRole('spinbutton', { name: 'Duration' });
    expect(document.activeElement).toBe(number);
    fireEvent.change(number, { target: { value: typed } });
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(warns ? 'Choose between 1 and 1,440 minutes' : null);
    expect(saveButton().disabled).toBe(warns);
  });

  it('moves a dated task into a list and shows the list fields there', () => {
    const { store } = open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    fireEvent.change(select('Save to'), { target: { value: 'L' } });
    expect(screen.queryByRole('combobox', { name: 'Time of day' })).toBeNull();
    fireEvent.change(select('Priority'), { target: { value: 'high' } });
    fireEvent.change(select('Category'), { target: { value: 'deleg' } });
    fireEvent.click(saveButton());
    expect(store.profile.tasks.find((t) => t.id === 'A')).toMatchObject({ listID: 'L', priority: 'high', eisenhower: 'deleg' });
  });

  it('gives a list to-do taken out of its list the editing day', () => {
    const { store } = open([task({ id: 'A', date: '2026-01-01', listID: 'L' })], { taskID: 'A', date: '2026-03-06' });
    fireEvent.change(select('Save to'), { target: { value: '' } });
    fireEvent.click(saveButton());
    const saved = store.profile.tasks.find((t) => t.id === 'A')!;
    expect(saved.listID).toBeUndefined();
    expect(saved.date).toBe('2026-03-06');
  });
});

describe('custom repeat', () => {
  it('starts on the weekday of the date and needs a day, a month day and an end not before the date', () => {
    open([task({ id: 'A', date: TODAY, title: 'Run' })], { taskID: 'A' });
    fireEvent.change(select('Repeat'), { target: { value: 'custom' } });
    const days = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'].map((name) => screen.getByRole('button', { name }));
    expect(days.map((d) => d.getAttribute('aria-pressed'))).toEqual(['false', 'false', 'true', 'false', 'false', 'false', 'false']);
    fireEvent.click(days[2]!);
    expect(screen.getByText('Choose at least one day')).toBeTruthy();
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(days[0]!);
    expect(saveButton().disabled).toBe(false);

    fireEvent.change(screen.getByRole('combobox', { name: 'Unit' }), { target: { value: 'month' } });
    expect(screen.getByText('Choose at least one date')).toBeTruthy();
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '15' }));
    expect(saveButton().disabled).toBe(false);

    fireEvent.change(screen.getByRole('spinbutton', { name: 'Interval' }), { target: { value: '0' } });
    expect(saveButton().disabled).toBe(true);
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Interval' }), { target: { value: '2' } });

    expect(screen.getByText('No end date')).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Set an end date' }));
    fireEvent.click(screen.getByRole('button', { name: /End date/ }));
    const end = screen.getByLabelText('End date', { selector: 'input' }) as HTMLInputElement;
    expect(end.value).toBe(TODAY);
    expect(end.min).toBe(TODAY);
    fireEvent.change(end, { target: { value: '2026-03-01' } });
    expect(saveButton().disabled).toBe(true);
    fireEvent.change(end, { target: { value: '2026-06-30' } });
    expect(saveButton().disabled).toBe(false);
  });

  it('saves the rule it shows, and opening one picker closes the others', () => {
    const { store } = open([task({ id: 'A', date: TODAY, slot: 'time', startMinute: 600 })], { taskID: 'A' });
    fireEvent.change(select('Repeat'), { target: { value: 'custom' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Unit' }), { target: { value: 'day' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Interval' }), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: /Start time/ }));
    fireEvent.click(screen.getByRole('button', { name: /^Date/ }));
    expect(screen.getByRole('button', { name: /Start time/ }).getAttribute('aria-expanded')).toBe('false');
    fireEvent.change(screen.getByLabelText('Date', { selector: 'input' }), { target: { value: '' } });
    fireEvent.click(saveButton());
    expect(store.profile.tasks[0]).toMatchObject({ repeatRule: 'custom', customUnit: 'day', interval: 3, date: TODAY });
  });
});

describe('repeat scope', () => {
  const series = () => task({ id: 'R', title: 'Walk', date: '2026-03-01', repeatRule: 'daily' });

  it('asks which days a change applies to and saves this day on its own', () => {
    const { store, onClose } = open([series()], { taskID: 'R' });
    fireEvent.change(titleField(), { target: { value: 'Long walk' } });
    fireEvent.click(saveButton());
    const question = screen.getByRole('alertdialog', { name: 'This task repeats. Which days do you want to change?' });
    expect(within(question).getByText('Long walk')).toBeTruthy();
    fireEvent.click(within(question).getByRole('button', { name: 'This day only' }));
    const tasks = store.profile.tasks;
    expect(tasks).toHaveLength(2);
    const split = tasks.find((t) => t.id !== 'R')!;
    expect(split).toMatchObject({ title: 'Long walk', date: TODAY, repeatRule: 'none' });
    expect(tasks.find((t) => t.id === 'R')!.excludedDays).toContain(TODAY);
    expect(onClose).toHaveBeenCalledWith(split.id);
  });

  it('asks the leaves-repeat question when the series goes to a list, and saves it whole', () => {
    const { store, onClose } = open([series()], { taskID: 'R' });
    fireEvent.change(select('Save to'), { target: { value: 'L' } });
    fireEvent.click(saveButton());
    expect(screen.queryByRole('button', { name: 'This day only' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Move' }));
    expect(store.profile.tasks).toHaveLength(1);
    expect(store.profile.tasks[0]).toMatchObject({ id: 'R', listID: 'L' });
    expect(onClose).toHaveBeenCalledWith('R');
  });

  it('deletes the whole series, or asks the day scope for a repeating task', () => {
    const plain = open([task({ id: 'A', date: TODAY }), series()], { taskID: 'A' });
    fireEvent.click(screen.getByRole('button', { name: 'Delete task' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(plain.store.profile.tasks.map((t) => t.id)).toEqual(['R']);
    expect(plain.onClose).toHaveBeenCalledWith(null);
    cleanup();

    const repeating = open([series()], { taskID: 'R' });
    fireEvent.click(screen.getByRole('button', { name: 'Delete task' }));
    fireEvent.click(screen.getByRole('button', { name: 'This and following days' }));
    expect(repeating.store.profile.tasks[0]!.endDate).toBe('2026-03-03');
    expect(repeating.onClose).toHaveBeenCalledWith(null);
  });
});

describe('cancelling', () => {
  it('closes at once without changes, and asks before discarding changes', () => {
    const clean = open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(clean.onClose).toHaveBeenCalledWith(null);
    cleanup();

    const onDirtyChange = vi.fn();
    const edited = open([task({ id: 'A', date: TODAY, memo: '' })], { taskID: 'A', onDirtyChange });
    expect(onDirtyChange).toHaveBeenLastCalledWith(false);
    fireEvent.change(screen.getByRole('textbox', { name: 'Notes' }), { target: { value: 'bring keys' } });
    expect(onDirtyChange).toHaveBeenLastCalledWith(true);
    esc(panel());
    fireEvent.click(screen.getByRole('button', { name: 'Keep editing' }));
    expect(edited.onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.panel-scrim')!);
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(edited.onClose).toHaveBeenCalledWith(null);
    expect(edited.store.profile.tasks[0]!.memo).toBe('');
  });

  it('ignores an Escape that something else already handled', () => {
    const { onClose } = open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    event.preventDefault();
    titleField().dispatchEvent(event);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('emoji sheet', () => {
  it('closes on the first Escape and cancels the editor on the second', () => {
    const { onClose } = open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    fireEvent.click(screen.getByRole('button', { name: 'Choose icon' }));
    const sheet = screen.getByRole('dialog', { name: 'Icon' });
    const field = within(sheet).getByRole('textbox', { name: 'Type an emoji' });
    expect(document.activeElement).toBe(field);
    esc(field);
    expect(screen.queryByRole('dialog', { name: 'Icon' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    esc(document.activeElement!);
    expect(onClose).toHaveBeenCalledWith(null);
  });

  it('takes the first grapheme of what is typed and stays open; a palette press picks and closes', () => {
    const { store } = open([task({ id: 'A', date: TODAY, emoji: '📝' })], { taskID: 'A' });
    const button = screen.getByRole('button', { name: 'Choose icon' });
    fireEvent.click(button);
    fireEvent.change(screen.getByRole('textbox', { name: 'Type an emoji' }), { target: { value: '👍🏽a' } });
    expect(button.textContent).toBe('👍🏽');
    expect(screen.getByRole('dialog', { name: 'Icon' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '🎧' }).getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: '🎧' }));
    expect(screen.queryByRole('dialog', { name: 'Icon' })).toBeNull();
    expect(document.activeElement).toBe(button);
    fireEvent.click(saveButton());
    expect(store.profile.tasks[0]!.emoji).toBe('🎧');
  });

  it('closes on a pointer-down outside and when the focus leaves', () => {
    open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    fireEvent.click(screen.getByRole('button', { name: 'Choose icon' }));
    fireEvent.pointerDown(screen.getByRole('textbox', { name: 'Notes' }));
    expect(screen.queryByRole('dialog', { name: 'Icon' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Choose icon' }));
    act(() => screen.getByRole('textbox', { name: 'Notes' }).focus());
    expect(screen.queryByRole('dialog', { name: 'Icon' })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Notes' }));
  });
});

describe('task timer and split', () => {
  it('starts the timer at once when clean and asks first with unsaved changes', () => {
    const onTaskTimer = vi.fn();
    const clean = open([task({ id: 'A', date: TODAY })], { taskID: 'A', onTaskTimer });
    fireEvent.click(screen.getByRole('button', { name: 'Start task' }));
    expect(onTaskTimer).toHaveBeenCalledWith(expect.objectContaining({ id: 'A' }), TODAY);
    expect(clean.onClose).toHaveBeenCalledWith('A');
    cleanup();

    onTaskTimer.mockClear();
    open([task({ id: 'A', date: TODAY })], { taskID: 'A', onTaskTimer });
    fireEvent.change(titleField(), { target: { value: 'Changed' } });
    fireEvent.click(screen.getByRole('button', { name: 'Start task' }));
    expect(onTaskTimer).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Discard and start task' }));
    expect(onTaskTimer).toHaveBeenCalledTimes(1);
  });

  it('shows the save hint without a timer', () => {
    open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    expect(screen.getByText(/^(⌘↩|Ctrl\+Enter) Save · esc Close$/)).toBeTruthy();
  });

  it('follows a split of the edited day and keeps the edits, with the notice', () => {
    const series = task({ id: 'R', title: 'Walk', date: '2026-03-01', repeatRule: 'daily' });
    const { store, view, props } = open([series], { taskID: 'R' });
    fireEvent.change(titleField(), { target: { value: 'Long walk' } });
    fireEvent.change(select('Repeat'), { target: { value: 'weekly' } });
    act(() => {
      store.changeProfile((p) => ({
        ...p,
        tasks: [
          { ...series, excludedDays: [TODAY] },
          {
            ...task({ id: 'S', title: 'Walk', date: TODAY, seriesID: 'R', slot: 'time' }),
            focusScheduleEnd: { taskID: 'S', day: TODAY, taskDate: TODAY, startMinute: 540, minutes: 30, endAt: 1 },
          },
        ],
      }));
    });
    view.rerender(<TaskEditor {...props} taskID="S" />);
    expect(titleField().value).toBe('Long walk');
    expect(select('Repeat').value).toBe('none');
    expect(screen.getByRole('status').textContent).toBe(
      "The timer saved this day separately. Your changes now apply to this day only. Your change to the repeat wasn't kept.",
    );
    fireEvent.click(saveButton());
    expect(store.profile.tasks.find((t) => t.id === 'S')!.title).toBe('Long walk');
    expect(store.profile.tasks.find((t) => t.id === 'R')!.title).toBe('Walk');
  });
});

describe('host paths', () => {
  it('hands the next draft to the host after saving a new task when it keeps the editor open', () => {
    const onAddNext = vi.fn();
    const { store, onClose } = open([], { minute: 600, onAddNext });
    fireEvent.change(titleField(), { target: { value: 'First' } });
    fireEvent.click(saveButton());
    const saved = store.profile.tasks[0]!;
    expect(onClose).not.toHaveBeenCalled();
    const [next, addedID] = onAddNext.mock.calls[0]!;
    expect(addedID).toBe(saved.id);
    expect(next).toMatchObject({ title: '', slot: 'time', startMinute: 600, date: TODAY });
    expect(next.id).not.toBe(saved.id);
  });

  it('moves a default-following reminder with the slot, but not a copy or a reminder set by hand', () => {
    open([]);
    const reminder = () => screen.getByRole('switch', { name: 'Start reminder' }).getAttribute('aria-checked');
    expect(reminder()).toBe('false');
    fireEvent.change(select('Time of day'), { target: { value: 'time' } });
    expect(reminder()).toBe('true');
    fireEvent.click(screen.getByRole('switch', { name: 'Start reminder' }));
    fireEvent.change(select('Time of day'), { target: { value: 'morning' } });
    fireEvent.change(select('Time of day'), { target: { value: 'time' } });
    expect(reminder()).toBe('false');
    cleanup();

    open([], { template: task({ id: 'C', title: 'Copy', date: TODAY, slot: 'anytime' }) });
    fireEvent.change(select('Time of day'), { target: { value: 'time' } });
    expect(reminder()).toBe('false');
  });

  it('shows the summed duration of a sub-timer task with a minutes field per subtask', () => {
    const subtasks = [makeSubtask({ id: 'S1', title: 'Warm up', minutes: 10 }), makeSubtask({ id: 'S2', title: 'Run', minutes: 25 })];
    const { store } = open([task({ id: 'A', date: TODAY, subTimer: true, subtasks, minutes: 35 })], { taskID: 'A' });
    expect(screen.queryByRole('combobox', { name: 'Duration' })).toBeNull();
    expect(screen.getByText('35 min')).toBeTruthy();
    expect(screen.getByText('The sum of the subtask times')).toBeTruthy();
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Duration: Run' }), { target: { value: '40' } });
    expect(screen.getByText('50 min')).toBeTruthy();
    fireEvent.click(saveButton());
    expect(store.profile.tasks[0]!.minutes).toBe(50);
  });

  it('keeps its draft without delete or timer when the task is deleted elsewhere', () => {
    const { store } = open([task({ id: 'A', date: TODAY })], { taskID: 'A', onTaskTimer: vi.fn() });
    fireEvent.change(titleField(), { target: { value: 'Mine' } });
    act(() => store.changeProfile((p) => ({ ...p, tasks: [] })));
    expect(titleField().value).toBe('Mine');
    expect(screen.queryByRole('button', { name: 'Delete task' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Start task' })).toBeNull();
  });
});

describe('leaving the page', () => {
  it('asks the browser leave question only while there are unsaved changes', () => {
    open([task({ id: 'A', date: TODAY })], { taskID: 'A' });
    const leave = () => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(leave()).toBe(false);
    fireEvent.change(screen.getByRole('textbox', { name: 'New subtask' }), { target: { value: 'pending' } });
    expect(leave()).toBe(true);
  });

  it('never breaks the title line, and Shift+Enter does not save', () => {
    const { store } = open([]);
    fireEvent.change(titleField(), { target: { value: 'Call' } });
    expect(fireEvent.keyDown(titleField(), { key: 'Enter', shiftKey: true })).toBe(false);
    expect(store.profile.tasks).toHaveLength(0);
  });
});

describe('strict mode', () => {
  it('closes once on an unknown id and still saves once', () => {
    const { store } = storeWithTasks([], NOW);
    const onClose = vi.fn();
    render(
      <StrictMode>
        <TaskEditor store={store} taskID="GONE" date={TODAY} minute={null} onClose={onClose} />
      </StrictMode>,
    );
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    const saved = vi.fn();
    render(
      <StrictMode>
        <TaskEditor store={store} taskID={null} date={TODAY} minute={null} onClose={saved} />
      </StrictMode>,
    );
    fireEvent.change(titleField(), { target: { value: 'Once' } });
    fireEvent.click(saveButton());
    expect(store.profile.tasks.map((t) => t.title)).toEqual(['Once']);
    expect(saved).toHaveBeenCalledTimes(1);
  });
});
