// The task menu every row and block opens by its more button or a right click.
import { useLayoutEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { localize } from '../i18n';
import { duplicateTask, type Task } from '../model/records';
import { isDoneOnDay } from '../model/taskOpsCommon';
import type { PlannerStore } from '../store';
import type { DayKey } from '../time';
import { DeleteTaskDialog, deletesByScope, LeavesRepeatDialog } from './dialogs';
import { Icon } from './icon';
import { Menu, type MenuEntry } from './menu';
import { NameDialog } from './nameDialog';
import { taskControl } from './focus';
import { focusCandidates, menuPlacement, resolveOccurrence, timerActionFor, timerMenuLabels } from './taskMenuModel';
import { useCompletionToggle } from './timelineHooks';
import { dayStartOf } from './timeHelpers';

export const TASK_MENU_LABEL = '작업 메뉴';

export interface TaskMenuRequest {
  readonly taskID: string;
  /** The day key the menu was opened for ("list" for a to-do of a list). */
  readonly day: string;
  readonly x: number;
  readonly y: number;
  /** Gets the focus back when the menu closes. */
  readonly anchor: HTMLElement | null;
}

export type OpenTaskMenu = (request: TaskMenuRequest) => void;

export type TaskMenuStep = 'menu' | 'lists' | 'leavesRepeat' | 'date' | 'delete';

/** The right-click handler of a row or block, when it has a menu. */
export function contextMenuProps(open: OpenTaskMenu | undefined, taskID: string, dayKey: string): { onContextMenu?: (event: MouseEvent<HTMLElement>) => void } {
  if (open === undefined) return {};
  return {
    onContextMenu: (event) => {
      event.preventDefault();
      const row = event.currentTarget;
      const anchor = row.querySelector<HTMLElement>('.task-more') ?? row;
      open({ taskID, day: dayKey, x: event.clientX, y: event.clientY, anchor });
    },
  };
}

export interface TaskMoreButtonProps {
  open: OpenTaskMenu | undefined;
  task: Task;
  day: string;
}

export function TaskMoreButton({ open, task, day }: TaskMoreButtonProps) {
  if (open === undefined) return null;
  return (
    <button
      type="button"
      className="hit task-more"
      aria-label={localize(TASK_MENU_LABEL)}
      aria-description={task.title}
      aria-haspopup="menu"
      onClick={(event) => {
        event.stopPropagation();
        const button = event.currentTarget;
        const box = button.getBoundingClientRect();
        open({ taskID: task.id, day, x: box.left, y: box.bottom, anchor: button });
      }}
    >
      <Icon name="more" />
    </button>
  );
}

export interface TaskMenuHost {
  /** Runs an action, first closing an editor that shows this task (or its series). */
  withoutEditor: (task: Task, series: boolean, action: () => void) => void;
  /** Opens the editor on an unsaved copy for the day. */
  onCopy: (template: Task, dayKey: string) => void;
  /** The desktop task timer, or null in a browser. */
  onTaskTimer: ((task: Task, dayKey: string) => void) | null;
}

interface MenuState {
  request: TaskMenuRequest;
  step: TaskMenuStep;
}

const MOVE_TO_LIST = '목록으로 옮기기';
const MOVE_TO_OTHER_LIST = '다른 목록으로 옮기기';
const MOVE_TO_ANOTHER_DAY = '다른 날로 옮기기';

export function useTaskMenu(store: PlannerStore, host: TaskMenuHost): { open: OpenTaskMenu; menu: ReactNode } {
  const [state, setState] = useState<MenuState | null>(null);
  const [pendingFocus, setPendingFocus] = useState<{ candidates: HTMLElement[]; anchor: HTMLElement | null; taskID: string; day: string } | null>(null);
  const toggle = useCompletionToggle(store);

  useLayoutEffect(() => {
    if (pendingFocus === null) return;
    setPendingFocus(null);
    const { candidates, anchor, taskID, day } = pendingFocus;
    // The task's own control where the action left it (a started to-do moves to its day) wins over a neighbour's.
    const own = anchor?.isConnected ? anchor : taskControl(document, taskID, day, '.task-more, .blk-open, .row-open');
    (own ?? candidates.find((element) => element.isConnected))?.focus();
  }, [pendingFocus]);

  const open: OpenTaskMenu = (request) => setState({ request, step: 'menu' });
  const close = () => setState(null);

  let menu: ReactNode = null;
  if (state !== null) {
    const { request, step } = state;
    const profile = store.profile;
    const task = resolveOccurrence(store, request.taskID, request.day) ?? profile.tasks.find((t) => t.id === request.taskID) ?? null;
    if (task !== null) menu = renderStep(task, request, step);
  }

  function renderStep(task: Task, request: TaskMenuRequest, step: TaskMenuStep): ReactNode {
    const cal = store.clock.calendar;
    const now = store.clock.now();
    const day = dayStartOf(cal, request.day, now);
    const isTodo = task.listID !== undefined;
    const byScope = deletesByScope(task);
    const goTo = (next: TaskMenuStep) => setState({ request, step: next });

    // Closes the menu, runs the action past the editor, then puts the focus on the nearest more button.
    const act = (series: boolean, action: () => void) => {
      setState(null);
      host.withoutEditor(task, series, () => {
        const buttons = Array.from(document.querySelectorAll<HTMLElement>('.task-more'));
        const anchor = request.anchor;
        action();
        setPendingFocus({ candidates: focusCandidates(buttons, anchor), anchor, taskID: task.id, day: request.day });
      });
    };

    if (step === 'leavesRepeat') {
      return <LeavesRepeatDialog onMove={() => goTo('lists')} onCancel={close} />;
    }
    if (step === 'delete') {
      return (
        <DeleteTaskDialog
          task={task}
          onDelete={(scope) => act(byScope && scope !== 'one', () => store.remove(task, scope, day))}
          onCancel={close}
        />
      );
    }
    if (step === 'date') {
      return (
        <NameDialog
          title={localize(MOVE_TO_ANOTHER_DAY)}
          fieldLabel={localize('날짜')}
          type="date"
          initial={request.day}
          saveLabel={localize('옮기기')}
          canSave={(value) => value !== '' && value !== request.day}
          onSave={(value) => act(false, () => store.reschedule(task, dayStartOf(cal, value, day), day, now))}
          onCancel={close}
        />
      );
    }

    const profile = store.profile;
    const otherLists = profile.lists.filter((list) => list.id !== task.listID);
    const moveTitle = localize(isTodo ? MOVE_TO_OTHER_LIST : MOVE_TO_LIST);
    let entries: MenuEntry[];
    if (step === 'lists') {
      entries = [
        { kind: 'label', text: moveTitle },
        ...otherLists.map<MenuEntry>((list) => ({
          kind: 'item',
          label: list.name,
          onSelect: () => act(byScope, () => store.moveTask(task, list.id)),
        })),
      ];
    } else {
      entries = [];
      const onTaskTimer = host.onTaskTimer;
      if (onTaskTimer !== null) {
        const action = timerActionFor(store, task, request.day);
        entries.push({
          kind: 'item',
          label: localize(timerMenuLabels[action].title),
          onSelect: isTodo ? () => act(false, () => onTaskTimer(task, request.day)) : () => onTaskTimer(task, request.day),
        });
      }
      entries.push({
        kind: 'item',
        label: localize(isDoneOnDay(task, request.day) ? '완료 취소' : '완료'),
        onSelect: () => toggle(task, day),
      });
      const onToday = cal.isSameDay(day, now);
      if (isTodo || !onToday) {
        entries.push({ kind: 'item', label: localize('오늘로 옮기기'), onSelect: () => act(false, () => store.reschedule(task, now, day, now)) });
      }
      if (!isTodo && onToday) {
        entries.push({
          kind: 'item',
          label: localize('내일로 미루기'),
          onSelect: () => act(false, () => store.reschedule(task, cal.addingDays(1, day), day, now)),
        });
      }
      if (!isTodo) entries.push({ kind: 'item', label: localize(MOVE_TO_ANOTHER_DAY), onSelect: () => goTo('date') });
      if (otherLists.length > 0) {
        entries.push({ kind: 'item', label: moveTitle, onSelect: () => goTo(byScope ? 'leavesRepeat' : 'lists') });
      }
      entries.push({
        kind: 'item',
        label: localize('복사본 만들기'),
        onSelect: () => host.onCopy(duplicateTask(task, day, cal, store.newId), request.day),
      });
      entries.push({ kind: 'item', label: localize('삭제'), danger: true, onSelect: () => goTo('delete') });
    }

    return (
      <>
        <div
          className="menu-scrim"
          onPointerDown={(event) => event.stopPropagation()}
          onClick={close}
          onContextMenu={(event) => {
            event.preventDefault();
            close();
          }}
        />
        <Menu
          key={step}
          className="task-menu"
          label={`${localize(TASK_MENU_LABEL)}: ${task.title}`}
          entries={entries}
          anchor={request.anchor}
          onClose={close}
          style={menuPlacement(request.x, request.y, window.innerWidth, window.innerHeight)}
        />
      </>
    );
  }

  return { open, menu };
}
