import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { localize } from '../i18n';
import { CANCEL_TEXT } from './confirmDialog';
import { trapTabKey, useInitialFocus } from './focus';
import { isComposingKey } from './keys';
import { ModalLayer } from './layer';

export const SAVE_TEXT = '저장';

export interface NameDialogProps {
  title: string;
  fieldLabel: string;
  initial?: string;
  /** A date prompt edits a day key. */
  type?: 'text' | 'date';
  saveLabel?: string;
  /** Read on every render; false disables the save button and Enter. */
  canSave: (value: string) => boolean;
  onSave: (value: string) => void;
  onCancel: () => void;
}

/** A one-field prompt. */
export function NameDialog({
  title,
  fieldLabel,
  initial = '',
  type = 'text',
  saveLabel,
  canSave,
  onSave,
  onCancel,
}: NameDialogProps) {
  const [value, setValue] = useState(initial);
  const dialog = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const titleId = useId();
  const savable = canSave(value);

  useInitialFocus(dialog, () => input.current);

  const save = () => {
    if (canSave(value)) onSave(value);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // While an input method composes, Enter and Escape belong to it.
    if (isComposingKey(event)) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
      return;
    }
    if (event.key === 'Enter' && event.target === input.current) {
      event.preventDefault();
      save();
      return;
    }
    trapTabKey(event, dialog.current);
  };

  return (
    <ModalLayer onScrim={onCancel}>
      <div
        ref={dialog}
        className="scope-dialog name-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 className="dt" id={titleId}>
          {title}
        </h2>
        <label className="name-field">
          <span className="t-micro">{fieldLabel}</span>
          <input ref={input} type={type} value={value} onChange={(event) => setValue(event.target.value)} />
        </label>
        <div className="acts">
          <button type="button" disabled={!savable} onClick={save}>
            {saveLabel ?? localize(SAVE_TEXT)}
          </button>
          <button type="button" className="cancel" onClick={onCancel}>
            {localize(CANCEL_TEXT)}
          </button>
        </div>
      </div>
    </ModalLayer>
  );
}
