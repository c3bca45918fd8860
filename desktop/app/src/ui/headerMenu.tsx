import { useRef, useState, type RefObject } from 'react';
import { localize } from '../i18n';
import { Icon } from './icon';
import { Menu, type MenuEntry } from './menu';

export const HEADER_MENU_LABEL = '오늘 옵션';

export interface HeaderMenuProps {
  entries: readonly MenuEntry[];
  /** The options button; the host may hold it to return the focus there. */
  anchor?: RefObject<HTMLButtonElement | null>;
}

/** The header's options button with its menu; hidden while there is nothing to offer. */
export function HeaderMenu({ entries, anchor }: HeaderMenuProps) {
  const own = useRef<HTMLButtonElement>(null);
  const button = anchor ?? own;
  const [open, setOpen] = useState(false);
  const label = localize(HEADER_MENU_LABEL);
  const showing = open && entries.length > 0;
  return (
    <span className="head-more" hidden={entries.length === 0}>
      <button
        ref={button}
        type="button"
        className="icon-btn"
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={showing}
        onClick={() => setOpen((was) => !was)}
      >
        <Icon name="more" />
      </button>
      {showing && <Menu className="head-menu" label={label} entries={entries} anchor={button.current} onClose={() => setOpen(false)} />}
    </span>
  );
}
