import { StrictMode, type ReactNode } from 'react';
import type { Root } from 'react-dom/client';
import { EmptyWindow } from './screens';

/**
 * Builders of the auxiliary windows' pages; each builds its page with a new client. A builder may
 * answer a promise, so that a window loads only its own page's code.
 */
export interface AuxPages {
  timer?: () => ReactNode | Promise<ReactNode>;
  capture?: () => ReactNode | Promise<ReactNode>;
}

/** Renders the page of an auxiliary window; any label without a page gets an empty main. */
export function renderAuxWindow(label: string, root: Root, pages: AuxPages = {}): void | Promise<void> {
  const page = label === 'timer' ? pages.timer : label === 'capture' ? pages.capture : undefined;
  if (page === undefined) {
    root.render(<EmptyWindow label={label} />);
    return;
  }
  const built = page();
  if (built instanceof Promise) return built.then((node) => root.render(<StrictMode>{node}</StrictMode>));
  root.render(<StrictMode>{built}</StrictMode>);
}
