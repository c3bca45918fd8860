import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import type { DeviceCalendars } from '../calendar/deviceCalendars';
import { useCalendarEvents } from '../calendar/hooks';
import { localeIdentifier, localize } from '../i18n';
import { DaySections } from '../model/dayRows';
import { isPaused } from '../model/focus';
import { taskControl } from '../ui/focus';
import type { Task } from '../model/records';
import type { PlannerStore } from '../store/plannerStore';
import { DateFormatter, type DayKey, type Instant } from '../time';
import { ListPanel as ListsPanel, type ListPanelProps } from '../ui/listsPanel';
import { TaskEditor as RealTaskEditor, type TaskEditorProps } from '../ui/taskEditor';
import { canEditTasks, dataStatusText } from '../ui/taskEditorRules';
import { SyncStatusText } from '../account/syncTexts';
import { ConfirmDialog, Icon, useNow, useSaveFailed, useStoreData } from '../ui/kit';
import { HeaderMenu } from '../ui/headerMenu';
import type { MenuEntry } from '../ui/menu';
import { useReview } from '../ui/review';
import { RoutinesSheet } from '../ui/routines';
import { resolveOccurrence, runTaskTimer } from '../ui/taskMenuModel';
import { useTaskMenu, type OpenTaskMenu } from '../ui/taskMenu';
import { dayStartOf, startOfWeek, weekCalendar, weekRangeLabel, type SystemFormatsLike } from '../ui/timeHelpers';
import { useViewEvents, type WithoutEditor } from '../ui/timelineHooks';
import type { ScheduleDrop } from '../ui/timelineModel';
import { DayView } from '../ui/dayView';
import { WeekView } from '../ui/weekView';
import type { UpdaterClient } from '../update/updaterClient';
import { QuickTimerSheet, WorkSessionHost } from '../work/host';
import type { WorkBundle } from '../work/links';
import { startBrowserReminders } from '../work/remindersBrowser';
import { SettingsSheet, SHOW_TIMER_FAILED_LOG } from '../work/settingsSheet';
import { AccountSheet, SAVE_FAILED_BROWSER_TEXT, type BrowserNotifications, type SyncStatusTexts } from '../root/AccountSheet';
import type { AccountView } from '../root/session';
import { canStartQuickFocus, startQuickFocus } from './quickFocus';

export type EditingTarget =
  | { kind: 'task'; id: string; day: DayKey }
  | { kind: 'new'; minute: number | null; day: DayKey; template?: Task; keepOpen?: boolean; added?: string };

export type PlannerView = 'day' | 'week';

export const DISCARD_TITLE = '바꾼 내용을 버릴까요?';
export const LOADING_ACCOUNT_STATUS = '계정의 데이터를 가져오는 중…';

/** What the frame hands the lists panel and the task editor. */
export type ListPanelSlotProps = ListPanelProps;
export type TaskEditorSlotProps = TaskEditorProps;

/** The system's clock and week settings, re-read on each change. */
export interface SystemFormatsSource {
  readonly current: SystemFormatsLike | null;
  observe(listener: () => void): () => void;
}

/** The lists panel and the editor can be replaced, so the frame's own rules can be tried alone. */
export interface PlannerSlots {
  listPanel?: ComponentType<ListPanelSlotProps>;
  taskEditor?: ComponentType<TaskEditorSlotProps>;
  systemFormats?: SystemFormatsSource;
}

export interface PlannerProps extends PlannerSlots {
  store: PlannerStore;
  onSignOut: () => void;
  initialView?: PlannerView;
  initialEditing?: EditingTarget | null;
  accountDataReady?: boolean;
  account?: AccountView | null;
  notifications?: BrowserNotifications | null;
  initialAccountOpen?: boolean;
  deviceCalendars?: DeviceCalendars | null;
  work?: WorkBundle | null;
  updater?: UpdaterClient | null;
  syncStatusText?: SyncStatusTexts;
}

interface DiscardQuestion {
  proceed: () => void;
  keepEditing?: () => void;
}

const noFormats: SystemFormatsSource = { current: null, observe: () => () => {} };

function useSystemFormats(source: SystemFormatsSource): SystemFormatsLike | null {
  const subscribe = useCallback((notify: () => void) => source.observe(notify), [source]);
  return useSyncExternalStore(subscribe, () => source.current);
}

function useDeviceEvents(range: { start: Instant; end: Instant }, client: DeviceCalendars | undefined) {
  return useCalendarEvents(range, client ?? null);
}

function seriesOf(task: Pick<Task, 'id' | 'seriesID'>): string {
  return task.seriesID ?? task.id;
}

export function Planner(props: PlannerProps) {
  const {
    store,
    onSignOut,
    initialView = 'day',
    initialEditing = null,
    accountDataReady = true,
    account = null,
    notifications = null,
    initialAccountOpen = false,
    deviceCalendars = null,
    work = null,
    updater = null,
    syncStatusText = SyncStatusText,
    listPanel: ListPanel = ListsPanel,
    taskEditor: TaskEditor = RealTaskEditor,
    systemFormats = noFormats,
  } = props;

  const data = useStoreData(store);
  const now = useNow(store);
  const saveFailed = useSaveFailed(store);
  const formats = useSystemFormats(systemFormats);
  const shell = deviceCalendars !== null;

  const [view, setView] = useState<PlannerView>(initialView);
  const [editing, setEditing] = useState<EditingTarget | null>(initialEditing);
  const [generation, setGeneration] = useState(0);
  const dirty = useRef(false);
  const [discard, setDiscard] = useState<DiscardQuestion | null>(null);
  const [focusReturn, setFocusReturn] = useState<{ taskID: string | null; day: DayKey | null } | null>(null);
  const focusBefore = useRef<Element | null>(null);
  const [notice, setNotice] = useState<string | null>(() => (store.loadFailed ? store.error : null));
  const [sideOpen, setSideOpen] = useState(false);
  const [incoming, setIncoming] = useState<ScheduleDrop | null>(null);
  const [accountOpen, setAccountOpen] = useState(initialAccountOpen);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [routinesOpen, setRoutinesOpen] = useState(false);
  const [quickTimerOpen, setQuickTimerOpen] = useState(false);
  const plannerRef = useRef<HTMLElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const dateInput = useRef<HTMLInputElement>(null);
  const editingRef = useRef(editing);
  editingRef.current = editing;
  const editable = canEditTasks(store, accountDataReady);
  const editableRef = useRef(editable);
  editableRef.current = editable;

  const cal = store.clock.calendar;
  const selected = store.selectedDate;
  const selectedKey = cal.dayKey(selected);
  const locale = localeIdentifier();

  useEffect(() => {
    store.followToday(now);
  }, [store, now, data]);

  const events = useViewEvents(store, deviceCalendars ?? undefined, useDeviceEvents, formats);

  // Opening and closing the editor.
  const open = useCallback((target: EditingTarget, then?: () => void) => {
    // A new task could not be kept while the saved data is unreadable or not there yet.
    if (target.kind === 'new' && !editableRef.current) return;
    then?.();
    if (editingRef.current === null) focusBefore.current = document.activeElement;
    dirty.current = false;
    setEditing(target);
    setGeneration((n) => n + 1);
  }, []);

  const request = useCallback(
    (target: EditingTarget, then?: () => void) => {
      if (editingRef.current !== null && dirty.current) setDiscard({ proceed: () => open(target, then) });
      else open(target, then);
    },
    [open],
  );

  const close = useCallback((taskID: string | null) => {
    const current = editingRef.current;
    dirty.current = false;
    setEditing(null);
    const returned = taskID ?? (current?.kind === 'new' ? (current.added ?? null) : null);
    setFocusReturn({ taskID: returned, day: current?.day ?? null });
  }, []);

  const leaveEditor = useCallback((action: () => void, keepEditing?: () => void) => {
    const run = () => {
      dirty.current = false;
      setEditing(null);
      action();
    };
    if (editingRef.current !== null && dirty.current) setDiscard(keepEditing === undefined ? { proceed: run } : { proceed: run, keepEditing });
    else run();
  }, []);

  const withoutEditor: WithoutEditor = useCallback(
    (task: Task, series: boolean, action: () => void) => {
      const current = editingRef.current;
      const shown = current?.kind === 'task' ? store.profile.tasks.find((t) => t.id === current.id) : undefined;
      const showsIt =
        current?.kind === 'task' && (current.id === task.id || (series && shown !== undefined && seriesOf(shown) === seriesOf(task)));
      if (showsIt) leaveEditor(action);
      else action();
    },
    [leaveEditor, store],
  );

  const selectDay = useCallback(
    (day: DayKey) => {
      store.selectedDate = dayStartOf(store.clock.calendar, day, store.clock.now());
    },
    [store],
  );

  const openTaskForDay = useCallback(
    (id: string, day: DayKey) => {
      const task = resolveOccurrence(store, id, day);
      const current = editingRef.current;
      if (task === null || (current?.kind === 'task' && current.id === task.id && current.day === day)) {
        selectDay(day);
        return;
      }
      request({ kind: 'task', id: task.id, day }, () => selectDay(day));
    },
    [store, request, selectDay],
  );

  // The edited task follows a split of its series onto a new one-off copy.
  const tasksBefore = useRef(data.profiles);
  useEffect(() => {
    const before = tasksBefore.current;
    tasksBefore.current = data.profiles;
    const current = editingRef.current;
    if (current?.kind !== 'task' || before === data.profiles) return;
    const existed = before.flatMap((profile) => profile.tasks.map((t) => t.id));
    const next = resolveOccurrence(store, current.id, current.day, existed);
    if (next !== null && next.id !== current.id) setEditing({ ...current, id: next.id });
  }, [data, store]);

  // A change of the active profile closes the editor without a question.
  const knownProfile = useRef(data.activeID);
  useEffect(() => {
    if (knownProfile.current === data.activeID) return;
    knownProfile.current = data.activeID;
    dirty.current = false;
    setEditing(null);
    setDiscard(null);
  }, [data.activeID]);

  useLayoutEffect(() => {
    if (focusReturn === null) return;
    const target = focusReturn.taskID === null ? null : taskControl(plannerRef.current, focusReturn.taskID, focusReturn.day);
    if (target !== null) target.focus();
    else if (focusBefore.current instanceof HTMLElement && focusBefore.current.isConnected) focusBefore.current.focus();
    focusBefore.current = null;
    setFocusReturn(null);
  }, [focusReturn]);

  // Browser reminders while the frame is mounted.
  useEffect(() => {
    if (notifications === null) return undefined;
    const options = {
      setting: notifications.setting,
      api: notifications.api,
      strings: localize,
      onOpen: (taskID: string, day: DayKey) => openTaskForDay(taskID, day),
      ...(notifications.canFire !== undefined ? { canFire: notifications.canFire } : {}),
    };
    return startBrowserReminders(store, store.clock, options);
  }, [store, notifications, openTaskForDay]);

  const showFloatingTimer = useCallback(() => {
    const setting = work?.floatingTimer;
    if (setting === undefined || setting.visible) return;
    setting.set(true).catch((error: unknown) => console.error(SHOW_TIMER_FAILED_LOG, error));
  }, [work]);

  const onTaskTimer = useCallback(
    (task: Task, day: DayKey) => {
      runTaskTimer(store, task, day, store.clock.now());
      const focus = store.profile.focus;
      if (focus !== undefined && !isPaused(focus)) showFloatingTimer();
    },
    [store, showFloatingTimer],
  );
  const taskTimer = shell ? onTaskTimer : null;

  const taskMenu = useTaskMenu(store, {
    withoutEditor,
    onCopy: (template, day) => request({ kind: 'new', minute: null, day, template }),
    onTaskTimer: taskTimer,
  });

  const synced = accountDataReady && (account === null || account.status.type === 'upToDate');
  const review = useReview(store, {
    now,
    synced,
    menuButton,
    closingEditor: leaveEditor,
    withoutEditor: (taskIDs, action, keepEditing) => {
      const current = editingRef.current;
      if (current?.kind === 'task' && taskIDs.includes(current.id)) leaveEditor(action, keepEditing);
      else action();
    },
  });

  const quickFocusPossible = canStartQuickFocus(store, now);
  useEffect(() => {
    if (quickTimerOpen && !quickFocusPossible) setQuickTimerOpen(false);
  }, [quickTimerOpen, quickFocusPossible]);

  const menuEntries: MenuEntry[] = [
    ...(view === 'day' ? review.entries : []),
    ...(shell && work !== null
      ? [{ kind: 'item' as const, label: localize('집중 시작'), disabled: !quickFocusPossible, onSelect: () => setQuickTimerOpen(true) }]
      : []),
  ];

  // Header texts and navigation.
  const weekCal = weekCalendar(store, formats);
  const weekStart = startOfWeek(weekCal, selected);
  const weekEnd = weekCal.addingDays(6, weekStart);
  const todayInWeek = weekCal.daysBetween(weekStart, cal.startOfDay(now)) >= 0 && weekCal.daysBetween(weekStart, cal.startOfDay(now)) < 7;
  const isToday = cal.isSameDay(selected, now);
  const title =
    view === 'day'
      ? DaySections.headerTitle(selected, now, cal, localize, locale)
      : todayInWeek
        ? localize('이번 주')
        : DateFormatter.day(weekStart, 'yMMMM', locale, cal.zone);
  const dateLine = view === 'day' ? DaySections.headerDate(selected, now, cal, locale) : weekRangeLabel(weekCal, weekStart, locale);
  const todayMoves = view === 'day' ? !isToday : !todayInWeek;
  const step = (direction: 1 | -1) => {
    store.selectedDate = cal.addingDays(direction * (view === 'day' ? 1 : 7), selected);
  };

  const editorTarget = editing;

  const chooseDate = () => {
    const input = dateInput.current;
    if (input === null) return;
    input.focus();
    try {
      input.showPicker();
    } catch {
      // Some engines refuse to open the picker; the focused input still takes a typed date.
    }
  };

  const timeline =
    view === 'day' ? (
      <DayView
        store={store}
        date={selectedKey}
        onOpenTask={(id) => openTaskForDay(id, selectedKey)}
        onTaskMenu={taskMenu.open}
        onCreateAt={(minute) => request({ kind: 'new', minute, day: selectedKey })}
        onSelectDate={selectDay}
        selectedTaskID={editing?.kind === 'task' ? editing.id : null}
        incoming={incoming}
        events={events}
        withoutEditor={withoutEditor}
        banner={review.banner}
        formats={formats}
      />
    ) : (
      <WeekView
        store={store}
        weekStart={weekCal.dayKey(weekStart)}
        onOpenTask={openTaskForDay}
        onTaskMenu={taskMenu.open}
        onCreateAt={(day, minute) => request({ kind: 'new', minute, day }, () => selectDay(day))}
        onSelectDate={(day) => {
          selectDay(day);
          setView('day');
        }}
        selectedTaskID={editing?.kind === 'task' ? editing.id : null}
        incoming={incoming}
        events={events}
        withoutEditor={withoutEditor}
        formats={formats}
      />
    );

  let editor: ReactNode = null;
  if (editorTarget !== null) {
    const target = editorTarget;
    editor = (
      <TaskEditor
        key={generation}
        store={store}
        taskID={target.kind === 'task' ? target.id : null}
        date={target.day}
        minute={target.kind === 'new' ? target.minute : null}
        {...(target.kind === 'new' && target.template !== undefined ? { template: target.template } : {})}
        accountDataReady={accountDataReady}
        onClose={close}
        onDirtyChange={(value) => {
          dirty.current = value;
        }}
        onTaskTimer={taskTimer}
        {...(target.kind === 'new' && target.keepOpen === true
          ? {
              onAddNext: (template: Task, added: string | null) => {
                knownProfile.current = store.data.activeID;
                open({ ...target, template, ...(added !== null ? { added } : {}) });
              },
            }
          : {})}
      />
    );
  }

  return (
    <main className="planner" data-screen="planner" ref={plannerRef}>
      {
        <ListPanel
          store={store}
          {...(sideOpen ? { className: 'open' } : {})}
          onOpenTask={(id) => openTaskForDay(id, selectedKey)}
          onTaskMenu={taskMenu.open}
          onAddTask={(template) => request({ kind: 'new', minute: null, day: selectedKey, template, keepOpen: true })}
          onSignOut={onSignOut}
          onIncoming={setIncoming}
          onPlaced={(id) => setFocusReturn({ taskID: id, day: null })}
          onSwitchProfile={(id) => leaveEditor(() => store.switchProfile(id))}
          {...(account !== null ? { onOpenAccount: () => setAccountOpen(true) } : {})}
          {...(shell ? { onOpenSettings: () => setSettingsOpen(true), onOpenRoutines: () => setRoutinesOpen(true) } : {})}
        />
      }
      {sideOpen ? <div className="side-scrim" onClick={() => setSideOpen(false)} /> : null}
      <div className="main">
        <div className="amb" />
        <header className="head">
          <div>
            <h1 className="t-title">{title}</h1>
            <p className="t-titlesub" data-testid="planner-date">
              {dateLine}
            </p>
          </div>
          <div className="head-actions">
            <button
              type="button"
              className="icon-btn side-toggle"
              aria-label={localize('할 일 목록 보기')}
              aria-expanded={sideOpen}
              onClick={() => setSideOpen((value) => !value)}
            >
              <Icon name="sidebar" />
            </button>
            <div className="seg">
              {(['day', 'week'] as const).map((each) => (
                <button
                  type="button"
                  key={each}
                  className={view === each ? 'on' : undefined}
                  aria-pressed={view === each}
                  onClick={() => setView(each)}
                >
                  {localize(each === 'day' ? '일' : '주')}
                </button>
              ))}
            </div>
            <div className="steps">
              <button type="button" className="icon-btn" aria-label={localize(view === 'day' ? '이전 날' : '이전 주')} onClick={() => step(-1)}>
                <Icon name="back" size="s" />
              </button>
              <button
                type="button"
                className="btn-text to-today"
                aria-disabled={!todayMoves}
                onClick={() => {
                  if (todayMoves) store.selectedDate = store.clock.now();
                }}
              >
                {localize('오늘')}
              </button>
              <button type="button" className="icon-btn" aria-label={localize(view === 'day' ? '다음 날' : '다음 주')} onClick={() => step(1)}>
                <Icon name="chevron" size="s" />
              </button>
            </div>
            <div className="date-pick">
              <button type="button" className="icon-btn" aria-label={localize('날짜 선택')} onClick={chooseDate}>
                <Icon name="calendar" />
              </button>
              <input
                ref={dateInput}
                type="date"
                className="date-input"
                tabIndex={-1}
                aria-label={localize('날짜 선택')}
                value={selectedKey}
                onChange={(event) => {
                  if (event.target.value !== '') selectDay(event.target.value);
                }}
              />
            </div>
            <HeaderMenu entries={menuEntries} anchor={menuButton} />
            {!editable ? (
              <span role="status" className={store.loadFailed ? 'save-warn' : 't-meta'}>
                {dataStatusText(store, localize)}
              </span>
            ) : null}
            {saveFailed ? (
              <span className="save-warn" role="alert">
                {localize(SAVE_FAILED_BROWSER_TEXT)}
              </span>
            ) : null}
            <button
              type="button"
              className="pill"
              disabled={!editable}
              onClick={() => request({ kind: 'new', minute: null, day: selectedKey })}
            >
              <Icon name="plus" size="s" />
              {localize('작업 추가')}
            </button>
          </div>
        </header>
        {timeline}
      </div>
      <div className="panel-slot" {...(editing !== null ? { 'data-editing': editing.kind } : {})}>
        {editor}
      </div>
      {taskMenu.menu}
      {review.dialog}
      {quickTimerOpen ? (
        <QuickTimerSheet
          onClose={() => setQuickTimerOpen(false)}
          onStart={(minutes) => {
            setQuickTimerOpen(false);
            if (startQuickFocus(store, minutes)) showFloatingTimer();
          }}
        />
      ) : null}
      {accountOpen && account !== null ? (
        <AccountSheet
          account={account}
          now={now}
          calendar={cal}
          saveFailed={saveFailed}
          notifications={notifications}
          store={shell ? null : store}
          statusText={syncStatusText}
          onSignOut={() => {
            setAccountOpen(false);
            onSignOut();
          }}
          onClose={() => setAccountOpen(false)}
        />
      ) : null}
      {settingsOpen && deviceCalendars !== null ? (
        <SettingsSheet
          calendars={deviceCalendars}
          store={store}
          {...(work !== null ? { work: work.settings, floatingTimer: work.floatingTimer, captureShortcut: work.captureShortcut } : {})}
          {...(updater !== null ? { updater } : {})}
          onClose={() => setSettingsOpen(false)}
        />
      ) : null}
      {routinesOpen && shell ? <RoutinesSheet store={store} onClose={() => setRoutinesOpen(false)} /> : null}
      {shell && work !== null ? (
        <WorkSessionHost store={store} calendars={deviceCalendars} work={work} onOpenSettings={() => setSettingsOpen(true)} onOpenTask={openTaskForDay} />
      ) : null}
      {notice !== null ? (
        <ConfirmDialog
          title={localize('안내')}
          description={notice}
          dismissible={false}
          actions={[{ label: localize('확인'), onClick: () => setNotice(null) }]}
          onCancel={() => setNotice(null)}
        />
      ) : null}
      {discard !== null ? (
        <ConfirmDialog
          title={localize(DISCARD_TITLE)}
          actions={[
            {
              label: localize('버리기'),
              danger: true,
              onClick: () => {
                const { proceed } = discard;
                setDiscard(null);
                proceed();
              },
            },
          ]}
          cancelLabel={localize('계속 편집하기')}
          onCancel={() => {
            const { keepEditing } = discard;
            setDiscard(null);
            keepEditing?.();
          }}
        />
      ) : null}
    </main>
  );
}
