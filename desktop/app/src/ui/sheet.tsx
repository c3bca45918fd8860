import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { localize } from '../i18n';
import { firstEnabledButton, trapTabKey, useInitialFocus } from './focus';
import { Icon } from './icon';
import { isComposingKey } from './keys';
import { ModalLayer, topmostLayer } from './layer';

export const CLOSE_TEXT = '닫기';

export interface SheetProps {
  title: string;
  onClose: () => void;
  children?: ReactNode;
  /** Added to "sheet-dialog". */
  className?: string;
}

/** A modal sheet with a head (title, close button) and a scrolling body. */
export function Sheet({ title, onClose, children, className }: SheetProps) {
  const sheet = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const titleId = useId();

  useInitialFocus(sheet, () => firstEnabledButton(body.current));

  useEffect(() => {
    // A focused row that was removed leaves the focus on the page body.
    const layer = sheet.current?.parentElement;
    if (layer === null || layer === undefined) return;
    const doc = layer.ownerDocument;
    if (doc.activeElement !== doc.body && doc.activeElement !== null) return;
    // A dialog opened above the sheet keeps the focus to itself.
    if (topmostLayer(doc) !== layer) return;
    firstEnabledButton(body.current)?.focus();
  });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // A dialog or field inside has answered this key already (its Escape, its Tab).
    if (event.defaultPrevented || isComposingKey(event)) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    const target = event.target;
    if (target instanceof Node && sheet.current?.contains(target)) trapTabKey(event, sheet.current);
  };

  return (
    <ModalLayer onScrim={onClose} onKeyDown={onKeyDown}>
      <div
        ref={sheet}
        className={className === undefined || className === '' ? 'sheet-dialog' : `sheet-dialog ${className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <div className="sheet-head">
          <h2 className="dt" id={titleId}>
            {title}
          </h2>
          <button type="button" className="sheet-close" aria-label={localize(CLOSE_TEXT)} onClick={onClose}>
            <Icon name="close" size="s" />
          </button>
        </div>
        <div ref={body} className="sheet-body">
          {children}
        </div>
      </div>
    </ModalLayer>
  );
}
