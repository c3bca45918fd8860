import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { Sheet } from './sheet';

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

function Rows({ initial }: { initial: string[] }) {
  const [rows, setRows] = useState(initial);
  return (
    <Sheet title="Edit lists" onClose={vi.fn()} className="account-sheet">
      {rows.map((row) => (
        <button key={row} type="button" onClick={() => setRows(rows.filter((r) => r !== row))}>
          {row}
        </button>
      ))}
    </Sheet>
  );
}

describe('Sheet', () => {
  it('renders its head and body in the modal layer', () => {
    render(
      <Sheet title="Account" onClose={vi.fn()} className="account-sheet">
        <p>body</p>
      </Sheet>,
    );
    const sheet = screen.getByRole('dialog', { name: 'Account' });
    expect(sheet.className).toBe('sheet-dialog account-sheet');
    expect(sheet.parentElement?.className).toBe('scope-layer');
    expect(sheet.querySelector('.sheet-head .dt')?.textContent).toBe('Account');
    const close = screen.getByRole('button', { name: 'Close' });
    expect(close.className).toBe('sheet-close');
    expect(close.querySelector('svg')?.getAttribute('class')).toBe('ic s');
    expect(sheet.querySelector('.sheet-body')?.textContent).toBe('body');
  });

  it('focuses the first enabled button of its body, else itself', () => {
    const { unmount } = render(
      <Sheet title="A" onClose={vi.fn()}>
        <button type="button" disabled>
          off
        </button>
        <button type="button">on</button>
      </Sheet>,
    );
    expect(document.activeElement?.textContent).toBe('on');
    unmount();
    render(
      <Sheet title="B" onClose={vi.fn()}>
        <p>nothing to press</p>
      </Sheet>,
    );
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
  });

  it('gives the focus back to its opener when it closes', () => {
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            open
          </button>
          {open && <Sheet title="S" onClose={() => setOpen(false)} />}
        </>
      );
    }
    render(<Host />);
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('moves the focus to the first enabled button when the focused one disappears', () => {
    render(<Rows initial={['one', 'two', 'three']} />);
    const two = screen.getByRole('button', { name: 'two' });
    two.focus();
    fireEvent.click(two);
    expect(screen.queryByRole('button', { name: 'two' })).toBeNull();
    expect(document.activeElement?.textContent).toBe('one');
  });

  it('closes on Escape and on the scrim, but not while an input method composes', () => {
    const onClose = vi.fn();
    render(
      <Sheet title="S" onClose={onClose}>
        <input aria-label="field" />
      </Sheet>,
    );
    const field = screen.getByRole('textbox');
    fireEvent.keyDown(field, { key: 'Escape', isComposing: true });
    fireEvent.keyDown(field, { key: 'Escape', keyCode: 229 });
    expect(onClose).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(field, { key: 'Escape' })).toBe(false);
    fireEvent.click(document.querySelector('.scope-scrim')!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('ignores an Escape that something inside already answered', () => {
    const onClose = vi.fn();
    render(
      <Sheet title="S" onClose={onClose}>
        <input aria-label="field" onKeyDown={(event) => event.key === 'Escape' && event.preventDefault()} />
      </Sheet>,
    );
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('keeps Tab inside over the enabled, rendered controls, text areas and links included', () => {
    render(
      <Sheet title="S" onClose={vi.fn()}>
        <button type="button">first</button>
        <button type="button" disabled>
          disabled
        </button>
        <button type="button" hidden>
          hidden
        </button>
        <span style={{ display: 'none' }}>
          <button type="button">not shown</button>
        </span>
        <input type="hidden" />
        <input aria-label="skipped" tabIndex={-1} />
        <textarea aria-label="notes" />
        <a href="#help">help</a>
      </Sheet>,
    );
    const order: string[] = [];
    for (let i = 0; i < 5; i += 1) {
      fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
      const active = document.activeElement as HTMLElement;
      order.push(active.getAttribute('aria-label') ?? active.textContent ?? '');
    }
    expect(order).toEqual(['notes', 'help', 'Close', 'first', 'notes']);
    const back: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
      back.push(document.activeElement?.textContent ?? '');
    }
    expect(back).toEqual(['first', '', 'help']);
  });
});
