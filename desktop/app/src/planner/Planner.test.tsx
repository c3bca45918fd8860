import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceCalendars } from '../calendar/deviceCalendars';
import { MapStorage } from '../calendar/testStorage';
import { fakeBridge, settle } from '../capture/testBridge';
import { setLanguage } from '../i18n';
import { startWorkMode } from '../work/links';
import { makeAppData, makeList, makeProfile, type Task } from '../model/records';
import { PlannerStore } from '../store/plannerStore';
import { FakeClock, MemoryStorage, sequentialIds, storeWithTasks, task } from '../store/testKit';
import { Planner, type ListPanelSlotProps, type PlannerProps, type TaskEditorSlotProps } from './Planner';
import { canStartQuickFocus, startQuickFocus } from './quickFocus';

const NOW = Date.parse('2026-03-10T09:00:00Z');
const todo = (id: string, title: string, date = '2026-03-10'): Task => task({ id, title, date });

let mounts: string[];

function FakeEditor(props: TaskEditorSlotProps) {
  useEffect(() => {
    mounts.push(props.taskID ?? 'new');
  }, []);
  return (
    <div data-testid="editor" data-target={props.taskID ?? 'new'} data-day={props.date}>
      <button type="button" onClick={() => props.onDirtyChange?.(true)}>
        make dirty
      </button>
      <button type="button" onClick={() => props.onClose(props.taskID)}>
        close editor
      </button>
      {props.onAddNext !== undefined ? (
        <button type="button" onClick={() => props.onAddNext?.(todo('next', 'Next'), 'added-1')}>
          save and next
        </button>
      ) : null}
    </div>
  );
}

function FakePanel(props: ListPanelSlotProps) {
  return (
    <aside data-testid="panel" className={props.className}>
      <button type="button" onClick={() => props.onSwitchProfile?.('Q')}>
        switch profile
      </button>
      <button type="button" onClick={() => props.onAddTask(todo('tpl', 'Template'))}>
        panel add
      </button>
      {props.onOpenSettings !== undefined ? (
        <button type="button" onClick={props.onOpenSettings}>
          panel settings
        </button>
      ) : null}
      {props.onOpenAccount !== undefined ? (
        <button type="button" onClick={props.onOpenAccount}>
          panel account
        </button>
      ) : null}
    </aside>
  );
}

beforeEach(() => {
  setLanguage('en');
  mounts = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(store: PlannerStore, props: Partial<PlannerProps> = {}) {
  const onSignOut = vi.fn();
  const view = render(<Planner store={store} onSignOut={onSignOut} taskEditor={FakeEditor} listPanel={FakePanel} {...props} />);
  return { ...view, onSignOut };
}

const title = () => document.querySelector('.t-title')!.textContent;
const dateLine = () => screen.getByTestId('planner-date').textContent;
const todayButton = () => screen.getByRole('button', { name: 'Today' });
const editor = () => screen.queryByTestId('editor');
const openRow = (id: string) => document.querySelector<HTMLElement>(`[data-task="${id}"] .row-open`)!;

function twoProfiles(): PlannerStore {
  const p = makeProfile({ id: 'P', name: 'Me', tasks: [todo('a', 'Write')], lists: [makeList({ id: 'L', name: 'Inbox' })] });
  const q = makeProfile({ id: 'Q', name: 'Work', tasks: [], lists: [makeList({ id: 'M', name: 'Work' })] });
  return new PlannerStore(new MemoryStorage(makeAppData({ profiles: [p, q], activeID: 'P' })), { clock: new FakeClock(NOW), newId: sequentialIds() });
}

describe('Planner header', () => {
  it('steps through days, and "Today" only moves when away from today', () => {
    const { store } = storeWithTasks([], NOW);
    mount(store);
    expect(title()).toBe('Today');
    expect(dateLine()).toContain('March 10');
    expect(todayButton().getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Next day' }));
    expect(title()).toBe('Wednesday');
    expect(dateLine()).toBe('March 11');
    expect(todayButton().getAttribute('aria-disabled')).toBe('false');
    fireEvent.click(todayButton());
    expect(title()).toBe('Today');
    fireEvent.click(screen.getByRole('button', { name: 'Previous day' }));
    expect(title()).toBe('Monday');
  });

  it('in the week view moves by weeks and choosing a day goes back to the day view', () => {
    const { store } = storeWithTasks([], NOW);
    mount(store);
    fireEvent.click(screen.getByRole('button', { name: 'Week' }));
    expect(screen.getByRole('button', { name: 'Week' }).getAttribute('aria-pressed')).toBe('true');
    expect(title()).toBe('This week');
    expect(todayButton().getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Next week' }));
    expect(title()).toBe('March 2026');
    expect(todayButton().getAttribute('aria-disabled')).toBe('false');
    const day = [...document.querySelectorAll<HTMLElement>('.wk-head .day')].find((button) => button.querySelector('.dn')?.textContent === '18')!;
    fireEvent.click(day);
    expect(screen.getByRole('button', { name: 'Day' }).getAttribute('aria-pressed')).toBe('true');
    expect(title()).toBe('Wednesday');
    expect(store.clock.calendar.dayKey(store.selectedDate)).toBe('2026-03-18');
  });

  it('in the week view "Today" stays still while today is in the week shown, whichever day is selected', () => {
    const { store } = storeWithTasks([], NOW);
    store.selectedDate = NOW + 86_400_000;
    mount(store, { initialView: 'week' });
    expect(title()).toBe('This week');
    expect(todayButton().getAttribute('aria-disabled')).toBe('true');
  });

  it('chooses a date from the date input', () => {
    const { store } = storeWithTasks([], NOW);
    mount(store);
    const input = screen.getByLabelText('Choose a date', { selector: 'input' }) as HTMLInputElement;
    expect(input.value).toBe('2026-03-10');
    expect(input.tabIndex).toBe(-1);
    fireEvent.change(input, { target: { value: '2026-04-02' } });
    expect(store.clock.calendar.dayKey(store.selectedDate)).toBe('2026-04-02');
  });

  it('moves on to the new day at midnight within 15 seconds while showing today', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const late = Date.parse('2026-03-10T23:59:55Z');
    const { store, clock } = storeWithTasks([], late);
    mount(store);
    expect(dateLine()).toContain('March 10');
    clock.set(Date.parse('2026-03-11T00:00:05Z'));
    act(() => vi.advanceTimersByTime(15_000));
    expect(title()).toBe('Today');
    expect(dateLine()).toContain('March 11');
    expect(store.clock.calendar.dayKey(store.selectedDate)).toBe('2026-03-11');
  });
});

describe('Planner editor', () => {
  it('asks before dropping unsaved changes; "Keep editing" leaves everything as it was', () => {
    const { store } = storeWithTasks([todo('a', 'Write'), todo('b', 'Read')], NOW);
    mount(store);
    fireEvent.click(openRow('a'));
    expect(editor()?.dataset.target).toBe('a');
    expect(document.querySelector('.panel-slot')?.getAttribute('data-editing')).toBe('task');
    fireEvent.click(screen.getByRole('button', { name: 'make dirty' }));
    fireEvent.click(openRow('b'));
    const question = screen.getByRole('alertdialog', { name: 'Discard your changes?' });
    fireEvent.click(within(question).getByRole('button', { name: 'Keep editing' }));
    expect(editor()?.dataset.target).toBe('a');
    expect(mounts).toEqual(['a']);
    fireEvent.click(openRow('b'));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Discard' }));
    expect(editor()?.dataset.target).toBe('b');
    expect(mounts).toEqual(['a', 'b']);
  });

  it('opening the task already open on that day does not remake the editor', () => {
    const { store } = storeWithTasks([todo('a', 'Write')], NOW);
    mount(store);
    fireEvent.click(openRow('a'));
    fireEvent.click(openRow('a'));
    expect(mounts).toEqual(['a']);
  });

  it('returns the focus to the edited task, or to the opener when there is none', () => {
    const { store } = storeWithTasks([todo('a', 'Write')], NOW);
    mount(store);
    fireEvent.click(openRow('a'));
    fireEvent.click(screen.getByRole('button', { name: 'close editor' }));
    expect(editor()).toBeNull();
    expect(document.querySelector('.panel-slot')?.hasAttribute('data-editing')).toBe(false);
    expect(document.activeElement).toBe(openRow('a'));
    const add = screen.getByRole('button', { name: 'Add task' });
    add.focus();
    fireEvent.click(add);
    expect(editor()?.dataset.target).toBe('new');
    fireEvent.click(screen.getByRole('button', { name: 'close editor' }));
    expect(document.activeElement).toBe(add);
  });

  it('switching profiles from the panel asks first; a switch from elsewhere closes silently', () => {
    const store = twoProfiles();
    mount(store);
    fireEvent.click(openRow('a'));
    fireEvent.click(screen.getByRole('button', { name: 'make dirty' }));
    fireEvent.click(screen.getByRole('button', { name: 'switch profile' }));
    expect(store.data.activeID).toBe('P');
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Discard' }));
    expect(store.data.activeID).toBe('Q');
    expect(editor()).toBeNull();
    act(() => store.switchProfile('P'));
    fireEvent.click(openRow('a'));
    fireEvent.click(screen.getByRole('button', { name: 'make dirty' }));
    act(() => store.switchProfile('Q'));
    expect(editor()).toBeNull();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('follows the one-off copy when the edited day of a repeating task is split off', () => {
    const daily = task({ id: 'r', title: 'Stretch', date: '2026-03-01', repeatRule: 'daily' });
    const { store } = storeWithTasks([daily], NOW);
    mount(store);
    fireEvent.click(openRow('r'));
    expect(editor()?.dataset.target).toBe('r');
    act(() => store.edit({ ...daily, title: 'Stretch longer', date: '2026-03-10' }, daily, 'one', NOW, '2026-03-10'));
    const copy = store.profile.tasks.find((t) => t.id !== 'r' && t.title === 'Stretch longer');
    expect(copy).toBeDefined();
    expect(editor()?.dataset.target).toBe(copy!.id);
    expect(mounts).toEqual(['r']);
  });

  it('keeps the editor open for the next new task after a save from the panel', () => {
    const { store } = storeWithTasks([], NOW);
    mount(store);
    fireEvent.click(screen.getByRole('button', { name: 'panel add' }));
    expect(editor()?.dataset.target).toBe('new');
    fireEvent.click(screen.getByRole('button', { name: 'save and next' }));
    expect(editor()?.dataset.target).toBe('new');
    expect(mounts).toEqual(['new', 'new']);
    expect(document.querySelector('.panel-slot')?.getAttribute('data-editing')).toBe('new');
  });
});

describe('Planner notices', () => {
  it('shows a load failure once, not dismissible, until OK', () => {
    const storage = new MemoryStorage(null);
    storage.loadError = new Error('broken file');
    const store = new PlannerStore(storage, { clock: new FakeClock(NOW), newId: sequentialIds() });
    mount(store);
    const notice = screen.getByRole('alertdialog', { name: 'Notice' });
    expect(notice.textContent).toContain('broken file');
    fireEvent.keyDown(notice, { key: 'Escape' });
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('disables adding while the account data is not there yet', () => {
    const store = new PlannerStore(new MemoryStorage(null), { clock: new FakeClock(NOW), newId: sequentialIds() });
    mount(store, { accountDataReady: false });
    expect((screen.getByRole('button', { name: 'Add task' }) as HTMLButtonElement).disabled).toBe(true);
    const status = screen.getByText("Getting your account's data…");
    expect(status.getAttribute('role')).toBe('status');
    expect(status.className).toBe('t-meta');
    expect(status.textContent).toBe("Getting your account's data…");
  });
});

describe('quick focus', () => {
  it('keeps the selected day where it was and refuses while a focus runs', () => {
    const { store } = storeWithTasks([], NOW);
    store.selectedDate = Date.parse('2026-03-14T12:00:00Z');
    expect(canStartQuickFocus(store, NOW)).toBe(true);
    expect(startQuickFocus(store, 15)).toBe(true);
    expect(store.selectedDate).toBe(Date.parse('2026-03-14T12:00:00Z'));
    expect(store.profile.focus).toBeDefined();
    expect(canStartQuickFocus(store, NOW)).toBe(false);
    expect(startQuickFocus(store, 15)).toBe(false);
  });

  it('puts the selected day back even when the start throws', () => {
    const { store } = storeWithTasks([], NOW);
    const day = Date.parse('2026-03-20T12:00:00Z');
    store.selectedDate = day;
    vi.spyOn(store, 'startStandaloneFocus').mockImplementation(() => {
      store.selectedDate = NOW;
      throw new Error('no');
    });
    expect(() => startQuickFocus(store, 5)).toThrow('no');
    expect(store.selectedDate).toBe(day);
  });
});

describe('Planner in the shell', () => {
  async function shellMount(store: PlannerStore) {
    const bridge = fakeBridge({ calendar_permission: () => 'denied', list_calendars: () => [], read_meetings: () => [] });
    const work = await startWorkMode(() => true, { bridge, storage: new MapStorage() });
    const calendars = new DeviceCalendars(bridge, new MapStorage());
    const view = mount(store, { deviceCalendars: calendars, work });
    await act(() => settle(10));
    return { ...view, bridge };
  }

  it('starts a quick focus from the header menu, keeps the day and shows the floating timer', async () => {
    const { store } = storeWithTasks([], NOW);
    const { bridge } = await shellMount(store);
    fireEvent.click(screen.getByRole('button', { name: 'Next day' }));
    const day = store.selectedDate;
    fireEvent.click(screen.getByRole('button', { name: 'Today options' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Start focus' }));
    const sheet = screen.getByRole('dialog');
    fireEvent.click(within(sheet).getByRole('button', { name: 'Start' }));
    await act(() => settle(10));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store.profile.focus).toBeDefined();
    expect(store.selectedDate).toBe(day);
    expect(bridge.calls.filter((call) => call.command === 'toggle_floating_timer').map((call) => call.args)).toEqual([{ visible: true }]);
    fireEvent.click(screen.getByRole('button', { name: 'Today options' }));
    const item = screen.getByRole('menuitem', { name: 'Start focus' });
    expect(item.getAttribute('aria-disabled') === 'true' || (item as HTMLButtonElement).disabled).toBe(true);
  });

  it('opens the settings sheet from the panel; a browser planner has no settings entry', async () => {
    const { store } = storeWithTasks([], NOW);
    await shellMount(store);
    fireEvent.click(screen.getByRole('button', { name: 'panel settings' }));
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
    cleanup();
    mount(storeWithTasks([], NOW).store);
    expect(screen.queryByRole('button', { name: 'panel settings' })).toBeNull();
  });

  it('opens the account sheet only with an account, with the display settings outside the shell', () => {
    const { store } = storeWithTasks([], NOW);
    const onSignOut = vi.fn();
    const account = { email: 'me@example.com', providers: ['google'], status: { type: 'off' as const }, withheldCount: 0, failedCount: 0, replacementPending: false, syncNow: () => {} };
    render(<Planner store={store} onSignOut={onSignOut} taskEditor={FakeEditor} listPanel={FakePanel} account={account} />);
    fireEvent.click(screen.getByRole('button', { name: 'panel account' }));
    const sheet = screen.getByRole('dialog', { name: 'Account' });
    expect(within(sheet).getByTestId('sync-status').textContent).toBe('Sync off');
    expect(sheet.querySelectorAll('.acct-choice').length).toBeGreaterThan(0);
    fireEvent.click(within(sheet).getByRole('button', { name: 'Sign out' }));
    expect(screen.queryByRole('dialog', { name: 'Account' })).toBeNull();
    expect(onSignOut).toHaveBeenCalledTimes(1);
  });
});
