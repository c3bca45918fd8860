import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { ConfirmDialog, type ConfirmDialogProps } from './confirmDialog';
import { Sheet } from './sheet';

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

/** An opener button that shows the dialog until the dialog closes itself. */
function Opener(props: Partial<ConfirmDialogProps> & { closeOnAction?: boolean }) {
  const [open, setOpen] = useState(false);
  const close = () => setOpen(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      <button type="button">elsewhere</button>
      {open && (
        <ConfirmDialog
          title="Delete?"
          actions={[
            { label: 'First', onClick: close },
            { label: 'Second', danger: true, onClick: close },
          ]}
          onCancel={close}
          {...props}
        />
      )}
    </>
  );
}

function openDialog(props: Partial<ConfirmDialogProps> = {}) {
  render(<Opener {...props} />);
  const opener = screen.getByRole('button', { name: 'open' });
  opener.focus();
  fireEvent.click(opener);
  return { opener, dialog: screen.getByRole('alertdialog') };
}

describe('ConfirmDialog', () => {
  it('renders into the modal layer with its title, second line and buttons in order', () => {
    const { dialog } = openDialog({ emoji: '🧹', description: 'Clean the desk' });
    const layer = dialog.parentElement!;
    expect(layer.className).toBe('scope-layer');
    expect(layer.parentElement).toBe(document.body);
    expect(layer.querySelector('.scope-scrim')).not.toBeNull();
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.tabIndex).toBe(-1);
    expect(dialog.querySelector('.dt')?.textContent).toBe('Delete?');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Delete?');
    expect(document.getElementById(dialog.getAttribute('aria-describedby')!)?.textContent).toBe('Clean the desk');
    expect(dialog.querySelector('.sub .em')?.getAttribute('aria-hidden')).toBe('true');
    const buttons = Array.from(dialog.querySelectorAll('.acts button')).map((b) => [b.textContent, b.className]);
    expect(buttons).toEqual([
      ['First', ''],
      ['Second', 'danger'],
      ['Cancel', 'cancel'],
    ]);
  });

  it('shows no second line and is not described without emoji and description', () => {
    const { dialog } = openDialog({ description: '' });
    expect(dialog.querySelector('.sub')).toBeNull();
    expect(dialog.hasAttribute('aria-describedby')).toBe(false);
  });

  it('shows the emoji alone without describing the dialog by it', () => {
    const { dialog } = openDialog({ emoji: '🌅' });
    expect(dialog.querySelector('.sub')?.textContent).toBe('🌅');
    expect(dialog.hasAttribute('aria-describedby')).toBe(false);
  });

  it('focuses the first action, and gives the focus back when cancelled', () => {
    const { opener } = openDialog();
    expect(document.activeElement?.textContent).toBe('First');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('leaves the focus to the owner after an action', () => {
    openDialog();
    fireEvent.click(screen.getByRole('button', { name: 'Second' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(document.body);
  });

  it('opens an unasked dialog with the focus on the dialog and restores it after an action too', () => {
    const { opener, dialog } = openDialog({ unasked: true });
    expect(document.activeElement).toBe(dialog);
    fireEvent.click(screen.getByRole('button', { name: 'First' }));
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ['Tab on the last button goes to the first', 'Cancel', false, 'First'],
    ['Shift+Tab on the first goes to the last', 'First', true, 'Cancel'],
    ['Tab moves on', 'First', false, 'Second'],
    ['Shift+Tab moves back', 'Cancel', true, 'Second'],
  ])('%s', (_, from, shift, to) => {
    openDialog();
    const start = screen.getByRole('button', { name: from });
    start.focus();
    const allowed = fireEvent.keyDown(start, { key: 'Tab', shiftKey: shift });
    expect(allowed).toBe(false);
    expect(document.activeElement?.textContent).toBe(to);
  });

  it('sends Shift+Tab from the dialog itself to the last button', () => {
    const { dialog } = openDialog({ unasked: true });
    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(document.activeElement?.textContent).toBe('Cancel');
  });

  it('cancels on Escape and on the scrim when dismissible', () => {
    const onCancel = vi.fn();
    render(<ConfirmDialog title="T" actions={[{ label: 'A', onClick: vi.fn() }]} onCancel={onCancel} />);
    const dialog = screen.getByRole('alertdialog');
    expect(fireEvent.keyDown(dialog, { key: 'Escape' })).toBe(false);
    fireEvent.click(document.querySelector('.scope-scrim')!);
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('swallows Escape, ignores the scrim and has no cancel button when not dismissible', () => {
    const onCancel = vi.fn();
    const onAction = vi.fn();
    render(
      <ConfirmDialog title="Notice" actions={[{ label: 'OK', onClick: onAction }]} dismissible={false} onCancel={onCancel} />,
    );
    const dialog = screen.getByRole('alertdialog');
    expect(fireEvent.keyDown(dialog, { key: 'Escape' })).toBe(false);
    fireEvent.click(document.querySelector('.scope-scrim')!);
    expect(onCancel).not.toHaveBeenCalled();
    expect(dialog.querySelector('.cancel')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(onAction).toHaveBeenCalledOnce();
  });

  it('uses the given cancel label', () => {
    openDialog({ cancelLabel: 'Keep editing' });
    expect(screen.getByRole('button', { name: 'Keep editing' }).className).toBe('cancel');
  });

  it('keeps its Escape from the sheet below it', () => {
    const closeSheet = vi.fn();
    const cancelDialog = vi.fn();
    render(
      <Sheet title="Lists" onClose={closeSheet}>
        <button type="button">row</button>
        <ConfirmDialog title="Delete?" actions={[{ label: 'Delete', onClick: vi.fn() }]} onCancel={cancelDialog} />
      </Sheet>,
    );
    fireEvent.keyDown(screen.getByRole('button', { name: 'Delete' }), { key: 'Escape' });
    expect(cancelDialog).toHaveBeenCalledOnce();
    expect(closeSheet).not.toHaveBeenCalled();
  });

  it('lets other keys pass', () => {
    openDialog();
    expect(fireEvent.keyDown(screen.getByRole('button', { name: 'First' }), { key: 'a' })).toBe(true);
  });
});
