import type { ReactElement } from 'react';

/** Size classes of the views; absent is the default size. */
export type IconSize = 's' | 'xs' | 'xxs' | 'shp';

// Each icon is the inside of a 24 x 24 view box, stroked with the current colour
// (the style sheet sets the stroke width, caps and joins). A zero-length path with round
// caps draws a dot.
export const iconSet = {
  check: <path d="M5 12l4.5 4.5L19 7" />,
  plus: <path d="M12 5v14M5 12h14" />,
  calendar: (
    <>
      <rect x="3.5" y="5" width="17" height="16" rx="3" />
      <path d="M8 3v4M16 3v4M3.5 10h17" />
      <path d="M8 14h.01M12 14h.01M16 14h.01M8 17.5h.01M12 17.5h.01" />
    </>
  ),
  chevron: <path d="M10 6l6 6-6 6" />,
  back: <path d="M14 6l-6 6 6 6" />,
  'chevron-down': <path d="M6 9l6 6 6-6" />,
  repeat: (
    <>
      <path d="M4 11.5V10a3.5 3.5 0 0 1 3.5-3.5H19M16 3.5l3 3-3 3" />
      <path d="M20 12.5V14a3.5 3.5 0 0 1-3.5 3.5H5M8 20.5l-3-3 3-3" />
    </>
  ),
  subtasks: (
    <>
      <rect x="3" y="4.5" width="6" height="6" rx="1.5" />
      <path d="M13.5 7.5H21" />
      <rect x="3" y="13.5" width="6" height="6" rx="1.5" />
      <path d="M13.5 16.5H21" />
    </>
  ),
  sidebar: (
    <>
      <rect x="3.5" y="4.5" width="17" height="15" rx="3" />
      <path d="M9 4.5v15" />
    </>
  ),
  logout: (
    <>
      <path d="M14 4h3a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3h-3" />
      <path d="M15 12H4M8 8l-4 4 4 4" />
    </>
  ),
  trash: (
    <>
      <path d="M4 7h16M9.5 7V5a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2" />
      <path d="M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M10 11v6M14 11v6" />
    </>
  ),
  remove: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M8 12h8" />
    </>
  ),
  close: <path d="M6 6l12 12M18 6L6 18" />,
  'chevron-up': <path d="M6 15l6-6 6 6" />,
  more: (
    <g fill="currentColor" stroke="none">
      <circle cx="6" cy="12" r="1" />
      <circle cx="12" cy="12" r="1" />
      <circle cx="18" cy="12" r="1" />
    </g>
  ),
  completed: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M8.5 12.2l2.4 2.4 4.6-4.8" />
    </>
  ),
  info: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 11v5.5M12 7.8h.01" />
    </>
  ),
  edit: (
    <>
      <path d="M15 4.5l3 3-9 9-4 1 1-4z" />
      <path d="M4 20.5h16" />
    </>
  ),
  high: <path d="M12 6l6.5 11h-13z" />,
  mid: <circle cx="12" cy="12" r="7.5" />,
  low: <path d="M12 18L5.5 7h13z" />,
  account: (
    <>
      <circle cx="12" cy="8" r="3.5" />
      <path d="M5 20a7 7 0 0 1 14 0" />
    </>
  ),
  settings: (
    <>
      <path d="M4 8h3M11 8h9M4 16h9M17 16h3" />
      <circle cx="9" cy="8" r="2" />
      <circle cx="15" cy="16" r="2" />
    </>
  ),
  play: <path d="M8 5.5v13l10.5-6.5z" />,
  pause: <path d="M9 6v12M15 6v12" />,
} satisfies Record<string, ReactElement>;

export type IconName = keyof typeof iconSet;

export interface IconProps {
  name: IconName | (string & {});
  size?: IconSize;
  testId?: string;
}

function shapes(name: string): ReactElement | null {
  return Object.hasOwn(iconSet, name) ? iconSet[name as IconName] : null;
}

/** One icon of the set; an unknown name draws nothing. */
export function Icon({ name, size, testId }: IconProps) {
  return (
    <svg
      className={size === undefined ? 'ic' : `ic ${size}`}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
      data-testid={testId}
    >
      {shapes(name)}
    </svg>
  );
}
