// The editor's row controls: a native select dressed as a row, a picker row and a switch row.
import type { ReactNode } from 'react';
import { Icon } from './icon';

export interface SelectOption {
  value: string;
  title: string;
}

export interface SelectRowProps {
  label: string;
  value: string;
  display: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
}

export function SelectRow({ label, value, display, options, onChange }: SelectRowProps) {
  return (
    <label className="erow menu-row">
      <span className="t-body">{label}</span>
      <span className="val" aria-hidden="true">
        {display}
        <Icon name="chevron-down" size="xs" />
      </span>
      <select aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.title}
          </option>
        ))}
      </select>
    </label>
  );
}

export interface PickerRowProps {
  label: string;
  value: string;
  expanded: boolean;
  onToggle: () => void;
  children?: ReactNode;
}

export function PickerRow({ label, value, expanded, onToggle, children }: PickerRowProps) {
  return (
    <>
      <button type="button" className="erow" aria-expanded={expanded} onClick={onToggle}>
        <span className="t-body">{label}</span>
        <span className="val">
          {value}
          <Icon name="chevron-down" size="xs" />
        </span>
      </button>
      {expanded && <div className="ed-pick">{children}</div>}
    </>
  );
}

export interface SwitchRowProps {
  label: string;
  on: boolean;
  onChange: (on: boolean) => void;
}

export function SwitchRow({ label, on, onChange }: SwitchRowProps) {
  return (
    <button type="button" className="erow" role="switch" aria-checked={on} onClick={() => onChange(!on)}>
      <span className="t-body">{label}</span>
      <span className={on ? 'toggle on' : 'toggle'} aria-hidden="true" />
    </button>
  );
}
