import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import {
  DeleteTaskDialog,
  deletesByScope,
  LeavesRepeatDialog,
  RepeatScopeDialog,
  ReplacementPromptDialog,
  SignOutDialog,
  SignOutQuestionDialog,
  type DeletableTask,
} from './dialogs';

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

function buttons(): [string, string][] {
  return Array.from(screen.getByRole('alertdialog').querySelectorAll('.acts button')).map((b) => [
    b.textContent ?? '',
    b.className,
  ]);
}

function description(): string | null {
  const id = screen.getByRole('alertdialog').getAttribute('aria-describedby');
  return id === null ? null : (document.getElementById(id)?.textContent ?? null);
}

const daily: DeletableTask = { title: 'Stretch', emoji: '🧘', repeatRule: 'daily' };

describe('RepeatScopeDialog', () => {
  it('offers the three scopes with the default title and reports the choice', () => {
    const onChoose = vi.fn();
    render(<RepeatScopeDialog emoji="🧘" description="Stretch → Friday" onChoose={onChoose} onCancel={vi.fn()} />);
    expect(screen.getByRole('alertdialog', { name: 'Move a repeating task?' })).toBeTruthy();
    expect(description()).toBe('Stretch → Friday');
    expect(buttons()).toEqual([
      ['This day only', ''],
      ['This and following days', ''],
      ['All days', ''],
      ['Cancel', 'cancel'],
    ]);
    for (const name of ['This day only', 'This and following days', 'All days']) {
      fireEvent.click(screen.getByRole('button', { name }));
    }
    expect(onChoose.mock.calls).toEqual([['one'], ['future'], ['all']]);
  });
});

describe('DeleteTaskDialog', () => {
  it('asks the scope for a repeating scheduled task, all days in the danger colour', () => {
    const onDelete = vi.fn();
    render(<DeleteTaskDialog task={daily} onDelete={onDelete} onCancel={vi.fn()} />);
    expect(screen.getByRole('alertdialog', { name: 'Delete this task?' })).toBeTruthy();
    expect(screen.getByRole('alertdialog').querySelector('.sub')?.textContent).toBe('🧘Stretch');
    expect(buttons()).toEqual([
      ['This day only', ''],
      ['This and following days', ''],
      ['All days', 'danger'],
      ['Cancel', 'cancel'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'This and following days' }));
    expect(onDelete).toHaveBeenCalledWith('future');
  });

  it.each<[string, DeletableTask]>([
    ['a one-off task', { title: 'Call', emoji: '📞', repeatRule: 'none' }],
    ['a list to-do', { title: 'Read', emoji: '📚', repeatRule: 'weekly', listID: 'L1' }],
  ])('offers only Delete, with the scope all, for %s', (_, task) => {
    const onDelete = vi.fn();
    render(<DeleteTaskDialog task={task} onDelete={onDelete} onCancel={vi.fn()} />);
    expect(buttons()).toEqual([
      ['Delete', 'danger'],
      ['Cancel', 'cancel'],
    ]);
    expect(screen.getByRole('alertdialog').querySelector('.sub')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onDelete).toHaveBeenCalledWith('all');
  });

  it.each<[DeletableTask, boolean]>([
    [daily, true],
    [{ ...daily, listID: null }, true],
    [{ ...daily, listID: 'L' }, false],
    [{ ...daily, repeatRule: 'none' }, false],
  ])('deletesByScope(%o) is %s', (task, expected) => {
    expect(deletesByScope(task)).toBe(expected);
  });
});

describe('LeavesRepeatDialog', () => {
  it('warns that the repeat goes and moves on its danger action', () => {
    const onMove = vi.fn();
    render(<LeavesRepeatDialog onMove={onMove} onCancel={vi.fn()} />);
    expect(screen.getByRole('alertdialog', { name: 'This task repeats' })).toBeTruthy();
    expect(description()).toBe('Moving it to a list removes its repeat and its completion history.');
    expect(buttons()).toEqual([
      ['Move', 'danger'],
      ['Cancel', 'cancel'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Move' }));
    expect(onMove).toHaveBeenCalledOnce();
  });
});

describe('SignOutDialog', () => {
  it.each([
    [
      false,
      "Signing out removes the profiles, tasks and lists on this device. Sign in again to bring back what's saved to your account.",
    ],
    [true, "Signing out doesn't remove the previous account's changes left on this device."],
  ])('with keepsDeviceData %s explains what happens', (keeps, text) => {
    const onConfirm = vi.fn();
    render(<SignOutDialog keepsDeviceData={keeps} onConfirm={onConfirm} onCancel={vi.fn()} />);
    expect(screen.getByRole('alertdialog', { name: 'Sign out?' })).toBeTruthy();
    expect(description()).toBe(text);
    expect(buttons()).toEqual([
      ['Sign out', 'danger'],
      ['Cancel', 'cancel'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(onConfirm).toHaveBeenCalledOnce();
  });
});

describe('SignOutQuestionDialog', () => {
  it('renders nothing for a clean question', () => {
    render(<SignOutQuestionDialog prompt={{ type: 'clean' }} onSignOutAnyway={vi.fn()} onCancel={vi.fn()} />);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it.each([
    [{ type: 'unsynced', count: 1 } as const, "Some changes aren't saved yet", "1 change couldn't be uploaded to your account. If you sign out now, it will be lost."],
    [{ type: 'needsUpdate', count: 3 } as const, 'Some changes need an app update to upload', '3 changes can be uploaded after you update the app. If you sign out now, they will be lost.'],
  ])('asks about %o', (prompt, title, text) => {
    const onAnyway = vi.fn();
    render(<SignOutQuestionDialog prompt={prompt} onSignOutAnyway={onAnyway} onCancel={vi.fn()} />);
    expect(screen.getByRole('alertdialog', { name: title })).toBeTruthy();
    expect(description()).toBe(text);
    expect(buttons()).toEqual([
      ['Sign out anyway', 'danger'],
      ['Cancel', 'cancel'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Sign out anyway' }));
    expect(onAnyway).toHaveBeenCalledOnce();
  });
});

describe('ReplacementPromptDialog', () => {
  it('has two answers, no cancel, and ignores Escape and the scrim', () => {
    const onKeep = vi.fn();
    const onContinue = vi.fn();
    render(<ReplacementPromptDialog prompt={{ count: 4 }} onKeep={onKeep} onContinue={onContinue} />);
    const dialog = screen.getByRole('alertdialog', { name: "The previous account's changes are still here" });
    expect(description()).toBe(
      "This device has 4 changes that weren't uploaded to the previous account. If you continue, they will be lost.",
    );
    expect(buttons()).toEqual([
      ["Sign out and keep this device's data", ''],
      ['Continue', 'danger'],
    ]);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.click(document.querySelector('.scope-scrim')!);
    expect(onKeep).not.toHaveBeenCalled();
    expect(onContinue).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Continue' }));
    expect(onContinue).toHaveBeenCalledOnce();
  });

  it('speaks Korean by default', () => {
    setLanguage('ko');
    render(<ReplacementPromptDialog prompt={{ count: 2 }} onKeep={vi.fn()} onContinue={vi.fn()} />);
    expect(screen.getByRole('alertdialog', { name: '이전 계정의 변경이 남아 있어요' })).toBeTruthy();
    expect(description()).toBe('이 기기에는 이전 계정에 올리지 못한 변경 2건이 있어요. 계속하면 그 변경은 사라져요.');
  });
});
