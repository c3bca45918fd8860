import { localize } from '../i18n';
import { TaskEditorModel } from '../model/editor';
import type { RepeatScope } from '../model/taskOps';
import {
  ReplacementPromptText,
  SignOutPrompt,
  type ReplacementPrompt,
  type SignOutQuestion,
} from './accountTexts';
import { ConfirmDialog } from './confirmDialog';

export type { RepeatScope };

export const REPEAT_SCOPE_TITLE = '반복 작업을 옮길까요?';

export interface RepeatScopeDialogProps {
  title?: string;
  emoji?: string;
  description?: string;
  /** Marks "All days" as the dangerous choice (a deletion). */
  dangerAll?: boolean;
  onChoose: (scope: RepeatScope) => void;
  onCancel: () => void;
}

export function RepeatScopeDialog({ title, emoji, description, dangerAll = false, onChoose, onCancel }: RepeatScopeDialogProps) {
  return (
    <ConfirmDialog
      title={title ?? localize(REPEAT_SCOPE_TITLE)}
      emoji={emoji}
      description={description}
      actions={[
        { label: localize('이 날만'), onClick: () => onChoose('one') },
        { label: localize('이 날부터 계속'), onClick: () => onChoose('future') },
        { label: localize('전부'), danger: dangerAll, onClick: () => onChoose('all') },
      ]}
      onCancel={onCancel}
    />
  );
}

/** The fields of a task the delete question reads. */
export interface DeletableTask {
  readonly title: string;
  readonly emoji: string;
  readonly repeatRule: string;
  readonly listID?: string | null;
}

/** Deleting asks for a scope when the task repeats and is not in a list. */
export function deletesByScope(task: DeletableTask): boolean {
  return TaskEditorModel.deletesByScope(task);
}

const DELETE_TITLE = '작업을 삭제할까요?';

export interface DeleteTaskDialogProps {
  task: DeletableTask;
  onDelete: (scope: RepeatScope) => void;
  onCancel: () => void;
}

export function DeleteTaskDialog({ task, onDelete, onCancel }: DeleteTaskDialogProps) {
  if (deletesByScope(task)) {
    return (
      <RepeatScopeDialog
        title={localize(DELETE_TITLE)}
        emoji={task.emoji}
        description={task.title}
        dangerAll
        onChoose={onDelete}
        onCancel={onCancel}
      />
    );
  }
  return (
    <ConfirmDialog
      title={localize(DELETE_TITLE)}
      actions={[{ label: localize('삭제'), danger: true, onClick: () => onDelete('all') }]}
      onCancel={onCancel}
    />
  );
}

export interface LeavesRepeatDialogProps {
  onMove: () => void;
  onCancel: () => void;
}

export function LeavesRepeatDialog({ onMove, onCancel }: LeavesRepeatDialogProps) {
  return (
    <ConfirmDialog
      title={localize('반복되는 작업이에요')}
      description={localize('목록으로 옮기면 반복과 지금까지의 완료 기록이 사라져요.')}
      actions={[{ label: localize('옮기기'), danger: true, onClick: onMove }]}
      onCancel={onCancel}
    />
  );
}

export interface SignOutDialogProps {
  keepsDeviceData: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function SignOutDialog({ keepsDeviceData, onConfirm, onCancel }: SignOutDialogProps) {
  return (
    <ConfirmDialog
      title={localize('로그아웃할까요?')}
      description={keepsDeviceData ? SignOutPrompt.confirmKeepingData(localize) : SignOutPrompt.confirm(localize)}
      actions={[{ label: SignOutPrompt.signOut(localize), danger: true, onClick: onConfirm }]}
      cancelLabel={SignOutPrompt.cancel(localize)}
      onCancel={onCancel}
    />
  );
}

export interface SignOutQuestionDialogProps {
  prompt: SignOutQuestion;
  onSignOutAnyway: () => void;
  onCancel: () => void;
}

/** Renders nothing for a clean question. */
export function SignOutQuestionDialog({ prompt, onSignOutAnyway, onCancel }: SignOutQuestionDialogProps) {
  const title = SignOutPrompt.title(prompt, localize);
  if (title === null) return null;
  return (
    <ConfirmDialog
      title={title}
      description={SignOutPrompt.message(prompt, localize) ?? undefined}
      actions={[{ label: SignOutPrompt.signOutAnyway(localize), danger: true, onClick: onSignOutAnyway }]}
      cancelLabel={SignOutPrompt.cancel(localize)}
      onCancel={onCancel}
    />
  );
}

export interface ReplacementPromptDialogProps {
  prompt: ReplacementPrompt;
  onKeep: () => void;
  onContinue: () => void;
}

/** Not dismissible: only one of its two answers ends it. */
export function ReplacementPromptDialog({ prompt, onKeep, onContinue }: ReplacementPromptDialogProps) {
  return (
    <ConfirmDialog
      title={ReplacementPromptText.title(localize)}
      description={ReplacementPromptText.message(prompt.count, localize)}
      actions={[
        { label: ReplacementPromptText.cancel(localize), onClick: onKeep },
        { label: ReplacementPromptText.proceed(localize), danger: true, onClick: onContinue },
      ]}
      dismissible={false}
      onCancel={() => undefined}
    />
  );
}
