import { StrictMode, type ReactNode } from 'react';
import type { Root } from 'react-dom/client';
import { EmptyWindow } from './screens';

/** Builders of the auxiliary windows' pages; each builds its page with a new client. */
export interface AuxPages {
  timer?: () => ReactNode;
  capture?: () => ReactNode;
}

/** Renders the page of an auxiliary window; any label without a page gets an empty main. */
export function renderAuxWindow(label: string, root: Root, pages: AuxPages = {}): void {
  const page = label === 'timer' ? pages.timer : label === 'capture' ? pages.capture : undefined;
  if (page === undefined) {
    root.render(<EmptyWindow label={label} />);
    return;
  }
  root.render(<StrictMode>{page()}</StrictMode>);
}
