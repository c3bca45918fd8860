import { useId, useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { localize } from '../i18n';
import { focusedElement, restoreFocus, trapTabKey } from './focus';
import { isComposingKey } from './keys';
import { ModalLayer } from './layer';

export const CANCEL_TEXT = '취소';

export interface DialogAction {
  label: string;
  danger?: boolean;
  onClick: () => void;
}

export interface ConfirmDialogProps {
  title: string;
  emoji?: string;
  description?: string;
  actions: readonly DialogAction[];
  cancelLabel?: string;
  /** False: no cancel button, and Escape and the scrim do nothing. */
  dismissible?: boolean;
  /** The dialog appeared without the user asking; the focus goes to the dialog, not a button. */
  unasked?: boolean;
  onCancel: () => void;
}

/** A modal question with its action buttons stacked, and a cancel button when dismissible. */
export function ConfirmDialog({
  title,
  emoji = '',
  description,
  actions,
  cancelLabel,
  dismissible = true,
  unasked = false,
  onCancel,
}: ConfirmDialogProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const firstAction = useRef<HTMLButtonElement>(null);
  const acted = useRef(false);
  const titleId = useId();
  const descriptionId = useId();
  const hasDescription = description !== undefined && description !== '';
  const hasSub = emoji !== '' || hasDescription;

  useLayoutEffect(() => {
    const opener = focusedElement();
    acted.current = false;
    const target = unasked ? dialog.current : (firstAction.current ?? dialog.current);
    target?.focus();
    return () => {
      // After an action the owner decides where the focus goes.
      if (unasked || !acted.current) restoreFocus(opener);
    };
    // Placed once per opening; `unasked` is fixed for a dialog's life.
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isComposingKey(event)) return;
    if (event.key === 'Escape') {
      // Nothing under the dialog may act on this Escape too.
      event.preventDefault();
      event.stopPropagation();
      if (dismissible) onCancel();
      return;
    }
    trapTabKey(event, dialog.current);
  };

  return (
    <ModalLayer onScrim={dismissible ? onCancel : undefined}>
      <div
        ref={dialog}
        className="scope-dialog"
        role="alertdialog"
        aria-modal="true"
        tabIndex={-1}
        aria-labelledby={titleId}
        aria-describedby={hasDescription ? descriptionId : undefined}
        onKeyDown={onKeyDown}
      >
        <h2 className="dt" id={titleId}>
          {title}
        </h2>
        {hasSub && (
          <p className="sub">
            {emoji !== '' && (
              <span className="em" aria-hidden="true">
                {emoji}
              </span>
            )}
            {hasDescription && <span id={descriptionId}>{description}</span>}
          </p>
        )}
        <div className="acts">
          {actions.map((action, index) => (
            <button
              key={index}
              ref={index === 0 ? firstAction : undefined}
              type="button"
              className={action.danger === true ? 'danger' : undefined}
              onClick={() => {
                acted.current = true;
                action.onClick();
              }}
            >
              {action.label}
            </button>
          ))}
          {dismissible && (
            <button type="button" className="cancel" onClick={onCancel}>
              {cancelLabel ?? localize(CANCEL_TEXT)}
            </button>
          )}
        </div>
      </div>
    </ModalLayer>
  );
}
