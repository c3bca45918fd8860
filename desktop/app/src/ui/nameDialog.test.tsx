import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { NameDialog, type NameDialogProps } from './nameDialog';
import { Sheet } from './sheet';

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

function show(props: Partial<NameDialogProps> = {}) {
  const onSave = vi.fn();
  const onCancel = vi.fn();
  render(
    <NameDialog
      title="Rename profile"
      fieldLabel="Name"
      initial="Home"
      canSave={(value) => value.trim() !== ''}
      onSave={onSave}
      onCancel={onCancel}
      {...props}
    />,
  );
  const input = screen.getByLabelText('Name') as HTMLInputElement;
  return { onSave, onCancel, input, dialog: screen.getByRole('dialog', { name: 'Rename profile' }) };
}

describe('NameDialog', () => {
  it('renders the prompt with its field focused and the default texts', () => {
    const { dialog, input } = show();
    expect(dialog.className).toBe('scope-dialog name-dialog');
    expect(dialog.parentElement?.className).toBe('scope-layer');
    expect(dialog.querySelector('label.name-field .t-micro')?.textContent).toBe('Name');
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe('Home');
    expect(input.type).toBe('text');
    const buttons = Array.from(dialog.querySelectorAll('.acts button')).map((b) => b.textContent);
    expect(buttons).toEqual(['Save', 'Cancel']);
  });

  it('saves the typed value with Enter or the button', () => {
    const { input, onSave } = show({ saveLabel: 'Move' });
    fireEvent.change(input, { target: { value: 'Work' } });
    expect(fireEvent.keyDown(input, { key: 'Enter' })).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Move' }));
    expect(onSave.mock.calls).toEqual([['Work'], ['Work']]);
  });

  it('disables saving while canSave says no', () => {
    const { input, onSave } = show();
    fireEvent.change(input, { target: { value: '  ' } });
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onSave).not.toHaveBeenCalled();
  });

  it.each([
    ['the composing flag', { isComposing: true }],
    ['key code 229', { keyCode: 229 }],
  ])('neither saves nor closes while an input method composes (%s)', (_, composing) => {
    const closeSheet = vi.fn();
    const onSave = vi.fn();
    const onCancel = vi.fn();
    render(
      <Sheet title="Profiles" onClose={closeSheet}>
        <NameDialog title="New" fieldLabel="Name" canSave={() => true} onSave={onSave} onCancel={onCancel} />
      </Sheet>,
    );
    const input = screen.getByLabelText('Name');
    fireEvent.change(input, { target: { value: '한글' } });
    expect(fireEvent.keyDown(input, { key: 'Enter', ...composing })).toBe(true);
    fireEvent.keyDown(input, { key: 'Escape', ...composing });
    expect(onSave).not.toHaveBeenCalled();
    expect(onCancel).not.toHaveBeenCalled();
    expect(closeSheet).not.toHaveBeenCalled();
    // The composition has ended: the next Enter saves.
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onSave).toHaveBeenCalledWith('한글');
  });

  it('cancels on Escape, the scrim and its cancel button, without closing the sheet below', () => {
    const closeSheet = vi.fn();
    const onCancel = vi.fn();
    render(
      <Sheet title="Profiles" onClose={closeSheet}>
        <NameDialog title="New" fieldLabel="Name" canSave={() => true} onSave={vi.fn()} onCancel={onCancel} />
      </Sheet>,
    );
    fireEvent.keyDown(screen.getByLabelText('Name'), { key: 'Escape' });
    fireEvent.click(screen.getByRole('dialog', { name: 'New' }).parentElement!.querySelector('.scope-scrim')!);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledTimes(3);
    expect(closeSheet).not.toHaveBeenCalled();
    // Mounted with the sheet, the prompt still stacks above it.
    expect(screen.getByRole('dialog', { name: 'New' }).parentElement!.getAttribute('style')).toContain('--layer-depth: 1');
  });

  it('keeps Tab inside: field, save, cancel and round again', () => {
    const { input } = show();
    const seen: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
      seen.push(document.activeElement === input ? 'field' : (document.activeElement?.textContent ?? ''));
    }
    expect(seen).toEqual(['Save', 'Cancel', 'field', 'Save']);
  });

  it('edits a day key with a date field', () => {
    const { input, onSave } = show({ type: 'date', initial: '2026-03-04' });
    expect(input.type).toBe('date');
    fireEvent.change(input, { target: { value: '2026-03-09' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onSave).toHaveBeenCalledWith('2026-03-09');
  });
});
