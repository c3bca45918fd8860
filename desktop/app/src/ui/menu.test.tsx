import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HeaderMenu } from './headerMenu';
import { Menu, type MenuEntry } from './menu';
import { menuKeyAction } from './menuKeys';

afterEach(cleanup);

describe('menuKeyAction', () => {
  it.each([
    ['ArrowDown', 0, 3, { kind: 'focus', index: 1 }],
    ['ArrowDown', 2, 3, { kind: 'focus', index: 0 }],
    ['ArrowDown', -1, 3, { kind: 'focus', index: 0 }],
    ['ArrowUp', 2, 3, { kind: 'focus', index: 1 }],
    ['ArrowUp', 0, 3, { kind: 'focus', index: 2 }],
    ['ArrowUp', -1, 3, { kind: 'focus', index: 2 }],
    ['Home', 2, 3, { kind: 'focus', index: 0 }],
    ['End', 0, 3, { kind: 'focus', index: 2 }],
    ['Escape', 1, 3, { kind: 'close' }],
    ['Tab', 1, 3, { kind: 'close' }],
    ['a', 1, 3, null],
    ['ArrowDown', -1, 0, null],
  ] as const)('%s from row %i of %i', (key, current, count, action) => {
    expect(menuKeyAction(key, current, count)).toEqual(action);
  });
});

function Host({ entries, onClose }: { entries: MenuEntry[]; onClose: () => void }) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <button ref={anchor} type="button" onClick={() => setOpen(true)}>
        opener
      </button>
      <button type="button">elsewhere</button>
      {open && (
        <Menu
          label="Options"
          entries={entries}
          anchor={anchor.current}
          onClose={() => {
            setOpen(false);
            onClose();
          }}
        />
      )}
    </>
  );
}

const focusedText = () => document.activeElement?.textContent;

describe('Menu', () => {
  const log: string[] = [];
  const entries: MenuEntry[] = [
    { kind: 'label', text: 'Group' },
    { kind: 'item', label: 'First', icon: 'plus', onSelect: () => log.push('first') },
    { kind: 'item', label: 'Off', disabled: true, muted: true, onSelect: () => log.push('off') },
    { kind: 'check', label: 'Checked', checked: true, onSelect: () => log.push('check') },
    { kind: 'radio', label: 'Radio', checked: false, onSelect: () => log.push('radio') },
    { kind: 'item', label: 'Delete', danger: true, onSelect: () => log.push(`delete:${focusedText()}`) },
  ];

  it('renders rows with their roles, focuses the first and walks them with the keys', () => {
    render(<Host entries={entries} onClose={vi.fn()} />);
    fireEvent.click(screen.getByText('opener'));
    const menu = screen.getByRole('menu', { name: 'Options' });
    expect(Array.from(menu.children).map((row) => [row.getAttribute('role'), row.className, row.getAttribute('aria-checked') ?? row.getAttribute('aria-disabled')])).toEqual([
      ['presentation', 'mlabel t-micro', null],
      ['menuitem', 'mrow', 'false'],
      ['menuitem', 'mrow muted', 'true'],
      ['menuitemcheckbox', 'mrow', 'true'],
      ['menuitemradio', 'mrow', 'false'],
      ['menuitem', 'mrow danger', 'false'],
    ]);
    expect(menu.querySelector('[role="menuitemcheckbox"] .ic')).not.toBeNull();
    expect(menu.querySelector('[role="menuitemradio"] .ic')).toBeNull();
    expect(focusedText()).toBe('First');
    const seen: (string | null | undefined)[] = [];
    for (const key of ['ArrowDown', 'ArrowDown', 'End', 'ArrowDown', 'ArrowUp', 'Home', 'ArrowUp']) {
      fireEvent.keyDown(document.activeElement!, { key });
      seen.push(focusedText());
    }
    expect(seen).toEqual(['Off', 'Checked', 'Delete', 'First', 'Delete', 'First', 'Delete']);
  });

  it.each(['Escape', 'Tab'])('%s closes and gives the focus to the anchor', (key) => {
    const onClose = vi.fn();
    const outer = vi.fn();
    render(
      <div onKeyDown={(event) => outer(event.key)}>
        <Host entries={entries} onClose={onClose} />
      </div>,
    );
    fireEvent.click(screen.getByText('opener'));
    const event = fireEvent.keyDown(document.activeElement!, { key });
    expect(event).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(focusedText()).toBe('opener');
    // Escape stays in the menu; Tab goes on to the page.
    expect(outer.mock.calls).toEqual(key === 'Escape' ? [] : [['Tab']]);
  });

  it('choosing closes, focuses the anchor, then runs the row; a disabled row does nothing', () => {
    log.length = 0;
    render(<Host entries={entries} onClose={vi.fn()} />);
    fireEvent.click(screen.getByText('opener'));
    fireEvent.click(screen.getByText('Off'));
    expect(screen.queryByRole('menu')).not.toBeNull();
    fireEvent.click(screen.getByText('Delete'));
    expect(log).toEqual(['delete:opener']);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('a pointer-down outside the menu and its anchor closes it', () => {
    const onClose = vi.fn();
    render(<Host entries={entries} onClose={onClose} />);
    fireEvent.click(screen.getByText('opener'));
    fireEvent.pointerDown(screen.getByText('opener'));
    fireEvent.pointerDown(screen.getByText('First'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByText('elsewhere'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('HeaderMenu', () => {
  it('is hidden without entries and toggles its menu with the button', () => {
    const onSelect = vi.fn();
    const { rerender } = render(<HeaderMenu entries={[]} />);
    const button = screen.getByRole('button', { hidden: true });
    expect(button.closest('.head-more')!.hasAttribute('hidden')).toBe(true);
    rerender(<HeaderMenu entries={[{ kind: 'item', label: 'Review', onSelect }]} />);
    expect(button.closest('.head-more')!.hasAttribute('hidden')).toBe(false);
    expect(button.getAttribute('aria-haspopup')).toBe('menu');
    fireEvent.click(button);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('menu').className).toBe('menu head-menu');
    fireEvent.click(button);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(button);
    fireEvent.click(screen.getByText('Review'));
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(button);
  });
});
