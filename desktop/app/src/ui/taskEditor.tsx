// The side panel that creates or changes a task or list to-do.
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { isDesktop } from '../bridge';
import { localeIdentifier, localize } from '../i18n';
import { SubtaskRules, TaskEditorModel } from '../model/editor';
import { NextTaskDraft } from '../model/lists';
import {
  makeSubtask,
  patched,
  repeatRules,
  repeatRuleTitle,
  slots,
  slotTitle,
  type Preferences,
  type RepeatRule,
  type Slot,
  type Subtask,
  type Task,
} from '../model/records';
import type { RepeatScope } from '../model/taskOps';
import type { PlannerStore } from '../store';
import { trimWhitespace } from '../text';
import { DateFormatter, type DayKey, type Instant } from '../time';
import { reminderSummary } from '../model/reminders';
import { ConfirmDialog } from './confirmDialog';
import { DeleteTaskDialog, LeavesRepeatDialog, RepeatScopeDialog } from './dialogs';
import { EmojiSheet } from './emojiSheet';
import { useStoreData } from './hooks';
import { Icon } from './icon';
import { isComposingKey } from './keys';
import { CustomRepeatFields } from './repeatEditor';
import { resolveOccurrence, timerActionFor, timerMenuLabels } from './taskMenuModel';
import { PickerRow, SelectRow, SwitchRow } from './taskEditorRows';
import {
  canEditTasks,
  dataStatusText,
  ensureProfile,
  hasActiveProfile,
  isDateInput,
  newTaskDraft,
  parseTimeInput,
  rebaseDraft,
  repeatChanged,
  saveShortcutHint,
  splitNoticeText,
  taskAfterSave,
  timeInputValue,
  typedNumber,
  type SplitNotice,
} from './taskEditorRules';
import { dayStartOf, effectiveTimeFormat } from './timeHelpers';

export const SCOPE_QUESTION = '반복되는 작업이에요. 어디까지 바꿀까요?';
const DURATION_RANGE_TEXT = '1분에서 1440분 사이로 정해 주세요';
const MANUAL_DURATION = 'manual';
// The "EEE" weekday names are read off the week of Sunday 29 November 2026.
const SUNDAY_REFERENCE = Date.UTC(2026, 10, 29);
const DAY_MS = 86_400_000;

export interface TaskEditorProps {
  store: PlannerStore;
  taskID: string | null;
  date: DayKey;
  minute: number | null;
  template?: Task | null;
  onClose: (taskID: string | null) => void;
  onAddNext?: (template: Task, addedID: string | null) => void;
  onDirtyChange?: (dirty: boolean) => void;
  accountDataReady?: boolean;
  onTaskTimer?: ((task: Task, dayKey: DayKey) => void) | null;
}

type Picker = 'date' | 'time' | 'end' | null;
type Dialog = { kind: 'scope'; draft: Task } | { kind: 'leavesRepeat'; draft: Task } | { kind: 'discard' | 'timer' | 'delete' } | null;

interface Opening {
  original: Task | null;
  initial: Task;
  editingDate: Instant;
  followsDefault: boolean;
}

function activeTasks(store: PlannerStore): readonly Task[] {
  return hasActiveProfile(store) ? store.profile.tasks : [];
}

function editorPreferences(store: PlannerStore): Preferences {
  return { ...store.prefs, notifications: true };
}

function open(store: PlannerStore, props: TaskEditorProps, taskID: string | null, editingDate?: Instant): Opening {
  const original = taskID === null ? null : (activeTasks(store).find((t) => t.id === taskID) ?? null);
  const template = props.template ?? null;
  const start = original ?? template ?? newTaskDraft(props.date, props.minute);
  const isCopy = original === null && template !== null && props.onAddNext === undefined;
  const followsDefault = TaskEditorModel.followsReminderDefault(!isCopy, original, false, start);
  const cal = store.clock.calendar;
  const day = editingDate ?? dayStartOf(cal, props.date, store.selectedDate);
  const opened = TaskEditorModel.opened(start, original, day, store.selectedDate, followsDefault, editorPreferences(store), cal);
  return { original, initial: opened.draft, editingDate: opened.editingDay, followsDefault };
}

function minutesText(minutes: number): string {
  return localize('%lld분', minutes);
}

function moveSubtask(subtasks: readonly Subtask[], index: number, by: number): Subtask[] {
  const to = index + by;
  if (to < 0 || to >= subtasks.length) return [...subtasks];
  const copy = [...subtasks];
  const [moved] = copy.splice(index, 1);
  copy.splice(to, 0, moved!);
  return copy;
}

export function TaskEditor(props: TaskEditorProps) {
  const { store, taskID, onClose, onAddNext, onDirtyChange, accountDataReady = true, onTaskTimer = null } = props;
  useStoreData(store);
  const [opening, setOpening] = useState<Opening>(() => open(store, props, taskID));
  const [draft, setDraft] = useState<Task>(opening.initial);
  const [pending, setPending] = useState('');
  const [picker, setPicker] = useState<Picker>(null);
  const [typingDuration, setTypingDuration] = useState(false);
  const [editingSubtasks, setEditingSubtasks] = useState(false);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [notice, setNotice] = useState<SplitNotice | null>(null);
  const [reminderOverridden, setReminderOverridden] = useState(false);
  const panel = useRef<HTMLElement>(null);
  const titleField = useRef<HTMLTextAreaElement>(null);
  const subtaskField = useRef<HTMLInputElement>(null);
  const emojiButton = useRef<HTMLButtonElement>(null);
  const openedTaskID = useRef(taskID);
  const headingId = useId();

  const { original, initial, editingDate } = opening;
  const cal = store.clock.calendar;
  const locale = localeIdentifier();
  const timeFormat = effectiveTimeFormat(store);
  const isNew = original === null;
  const stored = original === null ? undefined : activeTasks(store).find((t) => t.id === original.id);
  const isDated = draft.listID === undefined;
  const lists = hasActiveProfile(store) ? store.profile.lists : [];
  const editable = canEditTasks(store, accountDataReady);
  const canSave = editable && TaskEditorModel.canSave(draft);
  const unsaved = TaskEditorModel.hasUnsavedChanges(draft, initial, pending);
  const dirty = unsaved || notice?.lostRepeat === true;
  const dayKey = cal.dayKey(editingDate);

  // A target that names no task closes the editor at once, and only once.
  const closedMissing = useRef(false);
  useEffect(() => {
    if (taskID === null || opening.original !== null || closedMissing.current) return;
    closedMissing.current = true;
    onClose(null);
    // Only the opening decides this.
  }, [opening]);

  useLayoutEffect(() => {
    if (isNew) titleField.current?.focus();
    else panel.current?.focus();
  }, []);

  useEffect(() => {
    onDirtyChange?.(dirty);
  }, [dirty, onDirtyChange]);

  useEffect(() => {
    if (!dirty || isDesktop()) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [dirty]);

  // The host moved the editor to the task a split left on this day: keep the user's edits.
  useEffect(() => {
    if (openedTaskID.current === taskID) return;
    openedTaskID.current = taskID;
    const next = open(store, props, taskID, editingDate);
    if (next.original === null) {
      onClose(null);
      return;
    }
    const rebased = rebaseDraft(next.initial, initial, draft);
    if (next.original.repeatRule === 'none' && unsaved) {
      setNotice({ byTimer: next.original.focusScheduleEnd !== undefined, lostRepeat: repeatChanged(draft, initial) });
    }
    setOpening(next);
    setDraft(rebased);
    setDialog(null);
  }, [taskID]);

  const change = useCallback(
    (next: Task) => {
      setDraft((before) => {
        const follows = TaskEditorModel.followsReminderDefault(opening.followsDefault, opening.original, reminderOverridden, before);
        return TaskEditorModel.reconcile(before, next, {
          followsReminderDefault: follows,
          originalListID: opening.original?.listID ?? null,
          actionDate: opening.editingDate,
          preferences: editorPreferences(store),
          calendar: store.clock.calendar,
        });
      });
    },
    [opening, reminderOverridden, store],
  );

  const togglePicker = (which: Exclude<Picker, null>) => setPicker((current) => (current === which ? null : which));

  const saveWith = (task: Task, scope: RepeatScope) => {
    setDialog(null);
    if (!hasActiveProfile(store)) ensureProfile(store, localize);
    let next = task;
    const profileLists = hasActiveProfile(store) ? store.profile.lists : [];
    if (next.listID !== undefined && !profileLists.some((l) => l.id === next.listID)) {
      next = profileLists.length > 0 ? { ...next, listID: profileLists[0]!.id } : patched(next, { listID: undefined });
    }
    const prepared = TaskEditorModel.prepared(next);
    const before = activeTasks(store);
    store.edit(prepared, original, scope, editingDate, initial.date);
    const after = activeTasks(store);
    const selected = taskAfterSave(before, after, prepared.id);
    if (isNew && onAddNext !== undefined) {
      const saved = after.find((t) => t.id === prepared.id) ?? prepared;
      onAddNext(NextTaskDraft.next(saved, store.newId), selected);
    } else {
      onClose(selected);
    }
  };

  const save = () => {
    if (!canSave || dialog !== null) return;
    let next = draft;
    const outcome = SubtaskRules.pendingSubtask(pending);
    if (outcome.kind === 'add') {
      next = { ...next, subtasks: [...next.subtasks, makeSubtask({ id: store.newId(), title: outcome.title })] };
      setPending('');
      setDraft(next);
    }
    if (TaskEditorModel.asksScope(original, next)) setDialog({ kind: 'scope', draft: next });
    else if (original !== null && original.repeatRule !== 'none' && original.listID === undefined && next.listID !== undefined) {
      setDialog({ kind: 'leavesRepeat', draft: next });
    } else saveWith(next, 'all');
  };

  const cancel = () => {
    if (dialog !== null) return;
    if (dirty) setDialog({ kind: 'discard' });
    else onClose(null);
  };

  const timerAction = onTaskTimer !== null && stored !== undefined ? timerActionFor(store, stored, dayKey) : null;

  const runTimer = () => {
    if (onTaskTimer === null || stored === undefined) return;
    setDialog(null);
    onTaskTimer(stored, dayKey);
    onClose(resolveOccurrence(store, stored.id, dayKey)?.id ?? stored.id);
  };

  const onPanelKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.defaultPrevented || isComposingKey(event)) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      cancel();
    } else if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      save();
    }
  };

  const onTitleKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter') return;
    if (event.metaKey || event.ctrlKey) return; // the panel's save shortcut
    event.preventDefault();
    if (isNew && !event.shiftKey && !isComposingKey(event)) save();
  };

  const addPending = () => {
    const outcome = SubtaskRules.pendingSubtask(pending);
    if (outcome.kind === 'none') {
      subtaskField.current?.focus();
      return;
    }
    change({ ...draft, subtasks: [...draft.subtasks, makeSubtask({ id: store.newId(), title: outcome.title })] });
    setPending('');
  };

  const setSubtasks = (subtasks: Subtask[]) => {
    if (subtasks.length === 0) setEditingSubtasks(false);
    change({ ...draft, subtasks });
  };

  const dayLabel = (key: DayKey) => TaskEditorModel.dateLabel(dayStartOf(cal, key, editingDate), locale, cal.zone);
  const weekday = (n: number) => DateFormatter.day(SUNDAY_REFERENCE + (n - 1) * DAY_MS, 'EEE', locale, 'UTC');
  const reminderPrefs = useMemo(() => ({ ...editorPreferences(store), timeFormat }), [store, store.prefs, timeFormat]);
  const minutesValid = draft.minutes >= 1 && draft.minutes <= 1440;
  const durationChoices = [
    ...TaskEditorModel.durationOptions(draft.minutes).map((m) => ({ value: String(m), title: minutesText(m) })),
    { value: MANUAL_DURATION, title: localize('직접 입력') },
  ];
  const hasTimerRow = draft.subTimer;

  return (
    <>
      <div className="panel-scrim" aria-hidden="true" onClick={cancel} />
      <aside ref={panel} className="panel" role="dialog" aria-labelledby={headingId} tabIndex={-1} onKeyDown={onPanelKeyDown}>
        <div className="ed-top">
          <button type="button" className="cancel" onClick={cancel}>
            {localize('취소')}
          </button>
          <h2 id={headingId} className="t-micro">
            {localize(isNew ? '작업 만들기' : '작업 편집')}
          </h2>
          <button type="button" className="pill solid" disabled={!canSave} onClick={save}>
            {localize('저장')}
          </button>
        </div>
        {!isNew && (
          <div className="ed-notice" role="status">
            {notice === null ? '' : splitNoticeText(notice, localize)}
          </div>
        )}
        <div className="ed-body">
          <div className="ed-title">
            <button
              ref={emojiButton}
              type="button"
              className="em-btn"
              aria-label={localize('아이콘 선택')}
              aria-expanded={emojiOpen}
              onClick={() => setEmojiOpen((v) => !v)}
            >
              {draft.emoji}
            </button>
            <textarea
              ref={titleField}
              className="input-lg"
              rows={1}
              aria-label={localize('작업 이름')}
              placeholder={localize('작업 이름')}
              value={draft.title}
              onChange={(event) => change({ ...draft, title: event.target.value })}
              onKeyDown={onTitleKeyDown}
            />
            {emojiOpen && (
              <EmojiSheet
                emoji={draft.emoji}
                anchor={emojiButton}
                onPick={(emoji) => {
                  change({ ...draft, emoji });
                  setEmojiOpen(false);
                }}
                onType={(emoji) => change({ ...draft, emoji })}
                onClose={() => {
                  setEmojiOpen(false);
                  emojiButton.current?.focus();
                }}
                onLeave={() => setEmojiOpen(false)}
              />
            )}
          </div>
          <SelectRow
            label={localize('저장 위치')}
            value={draft.listID ?? ''}
            display={TaskEditorModel.destinationTitle(draft.listID, lists, localize)}
            options={[{ value: '', title: localize('오늘 일정') }, ...lists.map((l) => ({ value: l.id, title: l.name }))]}
            onChange={(value) => change(value === '' ? patched(draft, { listID: undefined }) : { ...draft, listID: value })}
          />
          {isDated ? (
            <>
              <SelectRow
                label={localize('시간대')}
                value={draft.slot}
                display={slotTitle(draft.slot, localize)}
                options={slots.map((s) => ({ value: s, title: slotTitle(s, localize) }))}
                onChange={(value) => {
                  if (value !== 'time' && picker === 'time') setPicker(null);
                  change({ ...draft, slot: value as Slot });
                }}
              />
              <PickerRow label={localize('날짜')} value={dayLabel(draft.date)} expanded={picker === 'date'} onToggle={() => togglePicker('date')}>
                <input
                  type="date"
                  aria-label={localize('날짜')}
                  value={draft.date}
                  onChange={(event) => {
                    if (isDateInput(event.target.value)) change({ ...draft, date: event.target.value });
                  }}
                />
              </PickerRow>
              {draft.slot === 'time' && (
                <PickerRow
                  label={localize('시작 시간')}
                  value={TaskEditorModel.clockLabel(draft.startMinute, timeFormat, locale)}
                  expanded={picker === 'time'}
                  onToggle={() => togglePicker('time')}
                >
                  <input
                    type="time"
                    aria-label={localize('시작 시간')}
                    value={timeInputValue(draft.startMinute)}
                    onChange={(event) => {
                      const minute = parseTimeInput(event.target.value);
                      if (minute !== null) change({ ...draft, startMinute: minute });
                    }}
                  />
                </PickerRow>
              )}
              <SelectRow
                label={localize('반복')}
                value={draft.repeatRule}
                display={repeatRuleTitle(draft.repeatRule, localize)}
                options={repeatRules.map((r) => ({ value: r, title: repeatRuleTitle(r, localize) }))}
                onChange={(value) => change({ ...draft, repeatRule: value as RepeatRule })}
              />
              {draft.repeatRule === 'custom' && (
                <CustomRepeatFields
                  task={draft}
                  change={change}
                  endExpanded={picker === 'end'}
                  onToggleEnd={() => togglePicker('end')}
                  weekday={weekday}
                  endLabel={
                    draft.repeatUntil === undefined
                      ? ''
                      : TaskEditorModel.repeatEndLabel(dayStartOf(cal, draft.repeatUntil, editingDate), locale, cal.zone)
                  }
                />
              )}
              <SwitchRow
                label={localize('시작 알림')}
                on={draft.reminder}
                onChange={(on) => {
                  setReminderOverridden(true);
                  change({ ...draft, reminder: on });
                }}
              />
              {draft.reminder && <p className="t-meta">{reminderSummary(draft, reminderPrefs, localize, locale)}</p>}
            </>
          ) : (
            <>
              <SelectRow
                label={localize('우선순위')}
                value={TaskEditorModel.priorityOptions(localize).some((o) => o.value === draft.priority) ? draft.priority : 'none'}
                display={TaskEditorModel.priorityTitle(draft.priority, localize)}
                options={TaskEditorModel.priorityOptions(localize)}
                onChange={(value) => change({ ...draft, priority: value })}
              />
              <SelectRow
                label={localize('분류')}
                value={TaskEditorModel.eisenhowerOptions(localize).some((o) => o.value === draft.eisenhower) ? draft.eisenhower : 'none'}
                display={TaskEditorModel.eisenhowerTitle(draft.eisenhower, localize)}
                options={TaskEditorModel.eisenhowerOptions(localize)}
                onChange={(value) => change({ ...draft, eisenhower: value })}
              />
            </>
          )}
          {hasTimerRow ? (
            <>
              <div className="erow">
                <span className="t-body">{localize('소요 시간')}</span>
                <span className="val">{minutesText(draft.minutes)}</span>
              </div>
              <p className="t-meta">{localize('하위 작업 시간을 더한 값이에요')}</p>
            </>
          ) : typingDuration ? (
            <label className="erow">
              <span className="t-body">{localize('소요 시간')}</span>
              <input
                type="number"
                min={1}
                max={1440}
                autoFocus
                aria-label={localize('소요 시간')}
                value={draft.minutes === 0 ? '' : String(draft.minutes)}
                onChange={(event) => change({ ...draft, minutes: typedNumber(event.target.value) })}
                onBlur={() => setTypingDuration(false)}
              />
            </label>
          ) : (
            <SelectRow
              label={localize('소요 시간')}
              value={String(draft.minutes)}
              display={minutesText(draft.minutes)}
              options={durationChoices}
              onChange={(value) => {
                if (value === MANUAL_DURATION) setTypingDuration(true);
                else change({ ...draft, minutes: Number(value) });
              }}
            />
          )}
          {!minutesValid && (
            <p className="t-meta" role="alert">
              {localize(DURATION_RANGE_TEXT)}
            </p>
          )}
          <SubtaskList
            draft={draft}
            editing={editingSubtasks && draft.subtasks.length > 0}
            onToggleEditing={() => setEditingSubtasks((v) => !v)}
            showMinutes={isDated && draft.subTimer}
            setSubtasks={setSubtasks}
          />
          <div className="sub">
            <input
              ref={subtaskField}
              type="text"
              aria-label={localize('새 하위 작업')}
              placeholder={localize('새 하위 작업')}
              value={pending}
              onChange={(event) => setPending(event.target.value)}
              onKeyDown={(event) => {
                if (event.key !== 'Enter' || event.metaKey || event.ctrlKey || isComposingKey(event)) return;
                event.preventDefault();
                addPending();
              }}
            />
          </div>
          <button type="button" className="sub-add" onClick={addPending}>
            {localize('하위 작업 추가')}
          </button>
          <textarea
            className="memo"
            rows={2}
            aria-label={localize('메모')}
            placeholder={localize('메모')}
            value={draft.memo}
            onChange={(event) => change({ ...draft, memo: event.target.value })}
          />
        </div>
        <div className="ed-bar">
          {isNew ? (
            !editable && <span role="status">{dataStatusText(store, localize)}</span>
          ) : (
            stored !== undefined && (
              <button type="button" className="danger" onClick={() => setDialog({ kind: 'delete' })}>
                <Icon name="trash" size="xs" />
                {localize('작업 삭제')}
              </button>
            )
          )}
          {timerAction !== null ? (
            <button type="button" className="pill" onClick={() => (dirty ? setDialog({ kind: 'timer' }) : runTimer())}>
              {localize(timerMenuLabels[timerAction].title)}
            </button>
          ) : (
            <span>{localize('%@ 저장 · esc 닫기', saveShortcutHint(navigator.platform))}</span>
          )}
        </div>
      </aside>
      {dialog?.kind === 'scope' && (
        <RepeatScopeDialog
          title={localize(SCOPE_QUESTION)}
          emoji={dialog.draft.emoji}
          description={trimWhitespace(dialog.draft.title)}
          onChoose={(scope) => saveWith(dialog.draft, scope)}
          onCancel={() => setDialog(null)}
        />
      )}
      {dialog?.kind === 'leavesRepeat' && <LeavesRepeatDialog onMove={() => saveWith(dialog.draft, 'all')} onCancel={() => setDialog(null)} />}
      {dialog?.kind === 'discard' && (
        <ConfirmDialog
          title={localize('바꾼 내용을 버릴까요?')}
          actions={[{ label: localize('버리기'), danger: true, onClick: () => onClose(null) }]}
          cancelLabel={localize('계속 편집하기')}
          onCancel={() => setDialog(null)}
        />
      )}
      {dialog?.kind === 'timer' && timerAction !== null && (
        <ConfirmDialog
          title={localize('저장하지 않은 변경 내용이 있어요')}
          description={localize('변경을 유지하려면 편집을 계속하고 저장해 주세요.')}
          actions={[{ label: localize(timerMenuLabels[timerAction].discarding), danger: true, onClick: runTimer }]}
          cancelLabel={localize('계속 편집하기')}
          onCancel={() => setDialog(null)}
        />
      )}
      {dialog?.kind === 'delete' && stored !== undefined && (
        <DeleteTaskDialog
          task={stored}
          onDelete={(scope) => {
            setDialog(null);
            store.remove(stored, scope, editingDate);
            onClose(null);
          }}
          onCancel={() => setDialog(null)}
        />
      )}
    </>
  );
}

interface SubtaskListProps {
  draft: Task;
  editing: boolean;
  onToggleEditing: () => void;
  showMinutes: boolean;
  setSubtasks: (subtasks: Subtask[]) => void;
}

function SubtaskList({ draft, editing, onToggleEditing, showMinutes, setSubtasks }: SubtaskListProps) {
  const { subtasks } = draft;
  const replace = (index: number, next: Subtask) => setSubtasks(subtasks.map((s, i) => (i === index ? next : s)));
  return (
    <>
      <div className="erow">
        <span className="t-body">{localize('하위 작업')}</span>
        {subtasks.length > 0 && (
          <button type="button" className="btn-text sub-edit" onClick={onToggleEditing}>
            {localize(editing ? '완료' : '편집')}
          </button>
        )}
      </div>
      {subtasks.map((subtask, index) => {
        const last = index === subtasks.length - 1;
        return (
          <div key={subtask.id} className="sub">
            {editing && (
              <button
                type="button"
                className="icon-btn muted"
                aria-label={localize('%@ 삭제', subtask.title)}
                onClick={() => setSubtasks(subtasks.filter((_, i) => i !== index))}
              >
                <Icon name="trash" size="xs" />
              </button>
            )}
            <input
              type="text"
              aria-label={localize('하위 작업 %lld (%lld개 중)', index + 1, subtasks.length)}
              value={subtask.title}
              onChange={(event) => replace(index, { ...subtask, title: event.target.value })}
            />
            {showMinutes && (
              <>
                <input
                  type="number"
                  min={1}
                  max={1440}
                  aria-label={`${localize('소요 시간')}: ${subtask.title}`}
                  value={subtask.minutes >= 1 ? String(subtask.minutes) : ''}
                  onChange={(event) => replace(index, { ...subtask, minutes: typedNumber(event.target.value) })}
                />
                <span>{localize('분')}</span>
              </>
            )}
            {editing && (
              <>
                <button
                  type="button"
                  className="icon-btn muted"
                  aria-label={`${localize('위로 옮기기')} ${subtask.title}`}
                  aria-disabled={index === 0}
                  onClick={() => index > 0 && setSubtasks(moveSubtask(subtasks, index, -1))}
                >
                  <Icon name="chevron-up" size="xs" />
                </button>
                <button
                  type="button"
                  className="icon-btn muted"
                  aria-label={`${localize('아래로 옮기기')} ${subtask.title}`}
                  aria-disabled={last}
                  onClick={() => !last && setSubtasks(moveSubtask(subtasks, index, 1))}
                >
                  <Icon name="chevron-down" size="xs" />
                </button>
              </>
            )}
          </div>
        );
      })}
    </>
  );
}
