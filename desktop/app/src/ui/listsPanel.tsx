// The side panel: profile menu, list tabs, the active list's grouped to-dos and the list sheet.
import { useId, useRef, useState } from 'react';
import { localeIdentifier, localize, type Localize } from '../i18n';
import type { RowEntry } from '../model/dayRows';
import { ListEditorModel } from '../model/editor';
import { ListGrouping, type GroupHeader } from '../model/lists';
import { CollapsedGroups, ListViewChoices } from '../model/listView';
import { makeList, type ListView, type Task, type TaskList } from '../model/records';
import { SectionLayout } from '../model/sections';
import type { PlannerStore } from '../store';
import { Collator } from '../text/collation';
import type { Instant } from '../time';
import { useNow, useStoreData } from './hooks';
import { Icon, type IconName } from './icon';
import { AddRow, ListRow, REORDER_HINT, useListDrag } from './listView';
import { Menu, type MenuEntry } from './menu';
import { AddRowButton, EditStepDialogs, type EditStep } from './editSteps';
import { ProfileMenu } from './profiles';
import { Sheet } from './sheet';
import type { OpenTaskMenu } from './taskMenu';
import { useOpenSet } from './timeline';
import { useCompletionToggle } from './timelineHooks';
import type { ScheduleDrop } from './timelineModel';

export const SIDE_NOTE = '할 일을 시간표로 끌어 놓으면 그날 그 시간의 작업이 돼요';
export const LIST_OPTIONS = '목록 옵션';

/** The icons of the priority groups; "none" has none. */
export const priorityIcons: Readonly<Record<string, IconName>> = { high: 'high', mid: 'mid', low: 'low' };

// ---- Folded groups ------------------------------------------------------------------------

export function loadCollapsedGroups(): Set<string> {
  try {
    return CollapsedGroups.decode(window.localStorage.getItem(CollapsedGroups.prefsKey));
  } catch {
    return new Set();
  }
}

export function saveCollapsedGroups(set: Iterable<string>): void {
  try {
    window.localStorage.setItem(CollapsedGroups.prefsKey, CollapsedGroups.encode(set));
  } catch {
    // Folding still works for this session.
  }
}

// ---- The model ----------------------------------------------------------------------------

export interface PanelGroup extends GroupHeader {
  items: Task[];
  collapsed: boolean;
}

export interface ListPanelModel {
  list: TaskList | null;
  settings: ListView;
  grouped: boolean;
  groups: PanelGroup[];
  completed: Task[];
  entries: RowEntry[];
}

export function listPanelModel(store: PlannerStore, now: Instant, folded: ReadonlySet<string>, locale: string, lookup: Localize): ListPanelModel {
  const profile = store.profile;
  const list = ListViewChoices.activeList(profile);
  const settings = store.viewSettings(list);
  const grouped = ListViewChoices.isGrouped(settings.groupBy);
  const items = ListViewChoices.items(profile, list, settings.sort, Collator.comparator(locale));
  const isDone = (task: Task) => store.isCompletedForDisplay(task, now);
  const isFolded = (key: string) => grouped && folded.has(CollapsedGroups.key(profile.id, list?.id, key));
  const groups = ListGrouping.groups(settings.groupBy, lookup).map((group) => ({
    ...group,
    items: ListViewChoices.openItems(items, group.key, settings.groupBy, isDone),
    collapsed: isFolded(group.key),
  }));
  return {
    list,
    settings,
    grouped,
    groups,
    completed: ListViewChoices.completedItems(items, isDone),
    entries: ListViewChoices.reorderEntries(settings.groupBy, items, isDone, isFolded, lookup),
  };
}

// ---- The panel ----------------------------------------------------------------------------

export interface ListPanelProps {
  store: PlannerStore;
  className?: string;
  onOpenTask: (taskID: string) => void;
  onTaskMenu?: OpenTaskMenu;
  onAddTask: (template: Task) => void;
  onSignOut: () => void;
  onIncoming?: (drop: ScheduleDrop | null) => void;
  onPlaced?: (taskID: string) => void;
  onSwitchProfile?: (profileID: string) => void;
  onOpenAccount?: () => void;
  onOpenSettings?: () => void;
  onOpenRoutines?: () => void;
}

export function ListPanel(props: ListPanelProps) {
  const { store, className, onOpenTask, onTaskMenu, onAddTask, onSignOut, onIncoming, onPlaced } = props;
  useStoreData(store);
  const now = useNow(store);
  const cal = store.clock.calendar;
  const todayKey = cal.dayKey(now);
  const locale = localeIdentifier();
  const [folded, setFolded] = useState<ReadonlySet<string>>(loadCollapsedGroups);
  const [doneOpen, setDoneOpen] = useState(false);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [listsSheet, setListsSheet] = useState(false);
  const subs = useOpenSet();
  const toggleDone = useCompletionToggle(store);
  const body = useRef<HTMLDivElement>(null);
  const optionsButton = useRef<HTMLButtonElement>(null);
  const hintID = useId();
  const labelID = useId();
  const titlePrefix = useId();

  const profile = store.profile;
  const model = listPanelModel(store, now, folded, locale, localize);
  const { list, settings, grouped, groups } = model;
  const listID = list?.id ?? null;

  const fold = (key: string, folding: boolean) => {
    const next = CollapsedGroups.with(folded, CollapsedGroups.key(profile.id, listID, key), folding);
    setFolded(next);
    saveCollapsedGroups(next);
  };

  const drag = useListDrag({
    store,
    body,
    entries: model.entries,
    listID,
    groupBy: settings.groupBy,
    onReordered: (plan) => {
      // A group a task was moved into opens, so the task stays in sight.
      let next: Set<string> = new Set(folded);
      for (const key of plan.movedGroups.values()) next = CollapsedGroups.with(next, CollapsedGroups.key(profile.id, listID, key), false);
      if (next.size !== folded.size) {
        setFolded(next);
        saveCollapsedGroups(next);
      }
    },
    onIncoming,
    onPlaced,
  });
  const { dragging } = drag;
  const layout = dragging?.layout ?? SectionLayout.fromEntries(model.entries);

  const addTo = (groupKey: string) => {
    if (listID === null) return;
    onAddTask(ListGrouping.newTask(listID, groupKey, settings.groupBy, () => store.newId()));
  };
  const setView = (change: Partial<ListView>) => {
    if (listID !== null) store.setListViewSettings(listID, { ...settings, ...change });
  };

  const optionEntries: MenuEntry[] = [
    { kind: 'item', label: localize('목록 편집'), icon: 'edit', onSelect: () => setListsSheet(true) },
    { kind: 'label', text: localize('그룹') },
    ...ListViewChoices.groupChoices(localize).map(
      (choice): MenuEntry => ({ kind: 'radio', label: choice.title, checked: settings.groupBy === choice.value, onSelect: () => setView({ groupBy: choice.value }) }),
    ),
    { kind: 'label', text: localize('정렬') },
    ...ListViewChoices.sortChoices(localize).map(
      (choice): MenuEntry => ({ kind: 'radio', label: choice.title, checked: settings.sort === choice.value, onSelect: () => setView({ sort: choice.value }) }),
    ),
    { kind: 'label', text: localize('표시') },
    { kind: 'check', label: localize('완료된 작업'), checked: settings.showDone, onSelect: () => setView({ showDone: !settings.showDone }) },
    { kind: 'check', label: localize('작업 시간'), checked: settings.showDuration, onSelect: () => setView({ showDuration: !settings.showDuration }) },
  ];

  const taskOf = (id: string) => profile.tasks.find((t) => t.id === id);
  const row = (task: Task, place?: { section: number; row: number; lifted: boolean }) => (
    <ListRow
      key={task.id}
      store={store}
      task={task}
      now={now}
      todayKey={todayKey}
      showDuration={settings.showDuration}
      lifted={dragging?.id === task.id && dragging.over === 'list'}
      ghost={dragging?.id === task.id && dragging.over !== 'list'}
      place={place}
      subsOpen={subs.isOpen(task.id)}
      onToggleSubs={() => subs.toggle(task.id)}
      onToggleDone={() => toggleDone(task, store.clock.now())}
      onOpenTask={onOpenTask}
      onTaskMenu={onTaskMenu}
      drag={drag}
      hintID={hintID}
    />
  );

  return (
    <aside className={className === undefined || className === '' ? 'side' : `side ${className}`} aria-label={localize('할 일')}>
      <div className="side-top">
        <ProfileMenu
          store={store}
          onSignOut={onSignOut}
          onSwitch={props.onSwitchProfile}
          onOpenAccount={props.onOpenAccount}
          onOpenSettings={props.onOpenSettings}
          onOpenRoutines={props.onOpenRoutines}
        />
      </div>
      <div className="side-label" id={labelID}>
        {localize('목록')}
      </div>
      <div className="lstrip" role="tablist" aria-labelledby={labelID}>
        {profile.lists.map((l) => (
          <button
            key={l.id}
            type="button"
            role="tab"
            className={l.id === listID ? 'on' : undefined}
            aria-selected={l.id === listID}
            onClick={() => store.selectList(l.id)}
          >
            {l.name}
          </button>
        ))}
      </div>
      <div className="side-sub">
        <span className="t-sub">{ListViewChoices.summary(settings.groupBy, settings.sort, localize)}</span>
        {!grouped && list !== null && (
          <button type="button" className="icon-btn muted" aria-label={ListGrouping.addTaskLabel(list.name, localize)} onClick={() => addTo('none')}>
            <Icon name="plus" />
          </button>
        )}
        <button
          ref={optionsButton}
          type="button"
          className="icon-btn muted"
          aria-label={localize(LIST_OPTIONS)}
          aria-haspopup="menu"
          aria-expanded={optionsOpen}
          disabled={list === null}
          onClick={() => setOptionsOpen((was) => !was)}
        >
          <Icon name="more" />
        </button>
        {optionsOpen && (
          <Menu className="options-menu" label={localize(LIST_OPTIONS)} entries={optionEntries} anchor={optionsButton.current} onClose={() => setOptionsOpen(false)} />
        )}
      </div>
      <div ref={body} className="side-body">
        {layout.sections.map((section, index) => {
          const group = groups.find((g) => g.key === section.key);
          if (group === undefined) return null;
          const tasks = section.items.flatMap((entry) => {
            if (entry.kind !== 'task') return [];
            const task = taskOf(entry.id);
            return task === undefined ? [] : [task];
          });
          const awayFromList = dragging !== null && dragging.over !== 'list' && tasks.some((t) => t.id === dragging.id) ? 1 : 0;
          const count = group.collapsed ? group.items.length : tasks.length - awayFromList;
          const titleID = `${titlePrefix}-${group.key}`;
          let position = 0;
          return (
            <section
              key={section.key}
              className={grouped ? 'group' : 'group flat'}
              aria-labelledby={grouped ? titleID : undefined}
            >
              <div data-reorder="header" data-section={index}>
                {grouped && (
                  <div className="group-label">
                    <button type="button" className="g-tog" aria-expanded={!group.collapsed} onClick={() => fold(group.key, !group.collapsed)}>
                      {settings.groupBy === 'priority' && priorityIcons[group.key] !== undefined && <Icon name={priorityIcons[group.key]!} size="shp" />}
                      <span className="t-micro" id={titleID}>
                        {group.title}
                      </span>{' '}
                      <span className="t-micro num">{count}</span>
                      <Icon name={group.collapsed ? 'chevron-down' : 'chevron-up'} size="xxs" />
                    </button>
                    {count > 0 && (
                      <button type="button" className="hit g-add" aria-label={ListGrouping.addTaskLabel(group.title, localize)} onClick={() => addTo(group.key)}>
                        <Icon name="plus" />
                      </button>
                    )}
                  </div>
                )}
              </div>
              {section.empty && !group.collapsed && <AddRow placeholder={group.placeholder} onAdd={() => addTo(group.key)} />}
              {tasks.map((task) => {
                const lifted = dragging !== null && dragging.id === task.id && dragging.over === 'list';
                const place = { section: index, row: lifted ? -1 : position, lifted };
                if (!lifted) position += 1;
                return row(task, place);
              })}
            </section>
          );
        })}
        {settings.showDone && model.completed.length > 0 && (
          <>
            <button type="button" className="done-row" aria-expanded={doneOpen} onClick={() => setDoneOpen((was) => !was)}>
              <Icon name="completed" />
              <span>
                {localize('완료')} <span className="num">{model.completed.length}</span>
              </span>
              <Icon name={doneOpen ? 'chevron-up' : 'chevron-down'} size="xxs" />
            </button>
            {doneOpen && <div className="done-rows">{model.completed.map((task) => row(task))}</div>}
          </>
        )}
        <p className="side-note">
          <Icon name="info" size="xs" />
          <span>{localize(SIDE_NOTE)}</span>
        </p>
        <p id={hintID} className="sr-only">
          {localize(REORDER_HINT)}
        </p>
      </div>
      {listsSheet && <ListsSheet store={store} onClose={() => setListsSheet(false)} />}
    </aside>
  );
}

// ---- The lists sheet ----------------------------------------------------------------------


export interface ListsSheetProps {
  store: PlannerStore;
  onClose: () => void;
}

export function ListsSheet({ store, onClose }: ListsSheetProps) {
  useStoreData(store);
  const [step, setStep] = useState<EditStep<TaskList>>(null);
  const lists = store.profile.lists;
  const deletable = ListEditorModel.canDelete(lists.length);
  return (
    <>
      <Sheet title={localize('목록 편집')} onClose={onClose}>
        <ul className="ed-list">
          {lists.map((list, index) => (
            <li key={list.id} className="ed-row">
              <span className="em" aria-hidden="true">
                {list.emoji}
              </span>
              <span className="nm">{list.name}</span>
              <button type="button" className="icon-btn" aria-label={`${ListEditorModel.editTitle(localize)}: ${list.name}`} onClick={() => setStep({ kind: 'rename', item: list })}>
                <Icon name="edit" />
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label={`${localize('위로 옮기기')}: ${list.name}`}
                disabled={index === 0}
                onClick={() => store.moveList(index, index - 1)}
              >
                <Icon name="chevron-up" />
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label={`${localize('아래로 옮기기')}: ${list.name}`}
                disabled={index === lists.length - 1}
                onClick={() => store.moveList(index, index + 2)}
              >
                <Icon name="chevron-down" />
              </button>
              {deletable && (
                <button type="button" className="icon-btn" aria-label={`${localize('삭제')}: ${list.name}`} onClick={() => setStep({ kind: 'delete', item: list })}>
                  <Icon name="trash" />
                </button>
              )}
            </li>
          ))}
        </ul>
        <AddRowButton label={ListEditorModel.newTitle(localize)} onClick={() => setStep({ kind: 'create' })} />
      </Sheet>
      <EditStepDialogs
        step={step}
        onClose={() => setStep(null)}
        rename={{ title: ListEditorModel.editTitle(localize), fieldLabel: localize('목록 이름'), initial: (list) => list.name, save: (list, text) => store.saveList({ ...list, name: text }) }}
        create={{ title: ListEditorModel.newTitle(localize), fieldLabel: localize('목록 이름'), save: (text) => store.saveList(makeList({ id: store.newId(), name: text })) }}
        remove={{ title: localize('목록과 포함된 작업을 삭제할까요?'), confirm: (list) => store.deleteList(list.id) }}
      />
    </>
  );
}
