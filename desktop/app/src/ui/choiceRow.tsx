import { useId } from 'react';

export interface ChoiceRowProps {
  label: string;
  value: string;
  /** [value, text] pairs, offered in this order. */
  options: readonly (readonly [string, string])[];
  onChange: (value: string) => void;
}

/** A settings row: its label and a native select. */
export function ChoiceRow({ label, value, options, onChange }: ChoiceRowProps) {
  const id = useId();
  return (
    <div className="acct-row acct-choice">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map(([optionValue, text]) => (
          <option key={optionValue} value={optionValue}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}
