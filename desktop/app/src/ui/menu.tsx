import { useEffect, useLayoutEffect, useRef, type CSSProperties, type KeyboardEvent } from 'react';
import { Icon, type IconName } from './icon';
import { isComposingKey } from './keys';
import { menuKeyAction } from './menuKeys';

export type MenuEntry =
  | { readonly kind: 'label'; readonly text: string }
  | {
      readonly kind: 'item';
      readonly label: string;
      readonly icon?: IconName;
      readonly muted?: boolean;
      readonly danger?: boolean;
      readonly disabled?: boolean;
      readonly onSelect: () => void;
    }
  | { readonly kind: 'radio' | 'check'; readonly label: string; readonly checked: boolean; readonly onSelect: () => void };

export interface MenuProps {
  label: string;
  entries: readonly MenuEntry[];
  /** The element that opened the menu; it gets the focus back. */
  anchor: HTMLElement | null;
  onClose: () => void;
  className?: string;
  style?: CSSProperties;
}

const ROWS = '[role="menuitem"],[role="menuitemradio"],[role="menuitemcheckbox"]';

function rowClass(entry: Extract<MenuEntry, { kind: 'item' }>): string {
  let name = 'mrow';
  if (entry.muted === true) name += ' muted';
  if (entry.danger === true) name += ' danger';
  return name;
}

/** A popup menu: the first row takes the focus, arrows move between rows, Escape and Tab close. */
export function Menu({ label, entries, anchor, onClose, className, style }: MenuProps) {
  const root = useRef<HTMLDivElement>(null);
  const latest = useRef({ anchor, onClose });
  latest.current = { anchor, onClose };

  useLayoutEffect(() => {
    root.current?.querySelector<HTMLElement>(ROWS)?.focus();
  }, []);

  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (target !== null && root.current?.contains(target)) return;
      if (target !== null && latest.current.anchor?.contains(target)) return;
      latest.current.onClose();
    };
    document.addEventListener('pointerdown', onPointerDown);
    return () => document.removeEventListener('pointerdown', onPointerDown);
  }, []);

  const rows = () => Array.from(root.current?.querySelectorAll<HTMLElement>(ROWS) ?? []);

  const closeToAnchor = () => {
    onClose();
    if (anchor?.isConnected) anchor.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isComposingKey(event)) return;
    const list = rows();
    const current = list.findIndex((row) => row === document.activeElement);
    const action = menuKeyAction(event.key, current, list.length);
    if (action === null) return;
    event.preventDefault();
    if (action.kind === 'close') {
      if (event.key === 'Escape') event.stopPropagation();
      closeToAnchor();
      return;
    }
    list[action.index]?.focus();
  };

  const choose = (onSelect: () => void) => {
    closeToAnchor();
    onSelect();
  };

  return (
    <div ref={root} className={className === undefined ? 'menu' : `menu ${className}`} role="menu" aria-label={label} style={style} onKeyDown={onKeyDown}>
      {entries.map((entry, index) => {
        if (entry.kind === 'label') {
          return (
            <div key={index} className="mlabel t-micro" role="presentation">
              {entry.text}
            </div>
          );
        }
        if (entry.kind === 'item') {
          const disabled = entry.disabled === true;
          return (
            <button
              key={index}
              type="button"
              className={rowClass(entry)}
              role="menuitem"
              aria-disabled={disabled}
              tabIndex={-1}
              onClick={disabled ? undefined : () => choose(entry.onSelect)}
            >
              {entry.icon !== undefined && <Icon name={entry.icon} size="s" />}
              <span>{entry.label}</span>
            </button>
          );
        }
        return (
          <button
            key={index}
            type="button"
            className="mrow"
            role={entry.kind === 'radio' ? 'menuitemradio' : 'menuitemcheckbox'}
            aria-checked={entry.checked}
            tabIndex={-1}
            onClick={() => choose(entry.onSelect)}
          >
            <span>{entry.label}</span>
            {entry.checked && <Icon name="check" size="s" />}
          </button>
        );
      })}
    </div>
  );
}
