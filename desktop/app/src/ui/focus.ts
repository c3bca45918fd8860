import { useLayoutEffect, type RefObject } from 'react';

// Everything a Tab press can land on; disabled, hidden and out-of-order ones are filtered below.
const CANDIDATES = [
  'button',
  'input',
  'select',
  'textarea',
  'a[href]',
  'area[href]',
  'summary',
  'iframe',
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]',
].join(',');

function isRendered(element: HTMLElement): boolean {
  if (typeof element.checkVisibility === 'function') {
    return element.checkVisibility({ visibilityProperty: true });
  }
  // Without checkVisibility (older engines, jsdom): walk up for hidden and display none.
  const view = element.ownerDocument.defaultView;
  for (let node: HTMLElement | null = element; node !== null; node = node.parentElement) {
    if (node.hidden) return false;
    const style = view?.getComputedStyle(node);
    if (style?.display === 'none') return false;
    if (node === element && style?.visibility === 'hidden') return false;
  }
  return true;
}

function isFocusable(element: Element): element is HTMLElement {
  if (!(element instanceof HTMLElement)) return false;
  if (element.tabIndex < 0) return false;
  if (element.matches(':disabled')) return false;
  if (element instanceof HTMLInputElement && element.type === 'hidden') return false;
  if (element.closest('[inert]') !== null) return false;
  return isRendered(element);
}

/** The enabled, rendered controls inside a container that Tab reaches, in document order. */
export function tabbableWithin(container: Element): HTMLElement[] {
  return Array.from(container.querySelectorAll(CANDIDATES)).filter(isFocusable);
}

/** The first enabled, rendered button inside a container. */
export function firstEnabledButton(container: Element | null): HTMLElement | null {
  if (container === null) return null;
  return tabbableWithin(container).find((element) => element instanceof HTMLButtonElement) ?? null;
}

/**
 * The control of a task's row or block: the marked element (`data-task`) inside the given day
 * (the nearest `data-day`) when there is one there, else the first one marked with the task.
 * Matched by dataset, so no selector is ever built from an id.
 */
export function taskControl(root: ParentNode | null, taskID: string, day: string | null, controls = '.blk-open, .row-open'): HTMLElement | null {
  if (root === null) return null;
  const marked = Array.from(root.querySelectorAll<HTMLElement>('[data-task]')).filter((element) => element.dataset.task === taskID);
  const inDay = day === null ? undefined : marked.find((element) => element.closest<HTMLElement>('[data-day]')?.dataset.day === day);
  const element = inDay ?? marked[0];
  if (element === undefined) return null;
  if (element instanceof HTMLButtonElement) return element;
  return element.querySelector<HTMLElement>(controls);
}

/** The key event fields the tab trap reads. */
export interface TabKeyEvent {
  readonly key: string;
  readonly shiftKey: boolean;
  preventDefault(): void;
}

/**
 * Keeps Tab and Shift+Tab inside a container: wraps at both ends, and Shift+Tab from
 * anything that is not one of its controls (the container itself) goes to the last one.
 */
export function trapTabKey(event: TabKeyEvent, container: Element | null | undefined): void {
  if (event.key !== 'Tab' || container === null || container === undefined) return;
  const items = tabbableWithin(container);
  if (items.length === 0) return;
  const active = container.ownerDocument.activeElement;
  const index = items.findIndex((item) => item === active);
  let next: HTMLElement | undefined;
  if (event.shiftKey) {
    next = index <= 0 ? items[items.length - 1] : items[index - 1];
  } else {
    next = index < 0 || index === items.length - 1 ? items[0] : items[index + 1];
  }
  event.preventDefault();
  next?.focus();
}

/** The element that has the focus when it is an HTML element, else null. */
export function focusedElement(doc: Document = document): HTMLElement | null {
  const active = doc.activeElement;
  return active instanceof HTMLElement ? active : null;
}

/** Focuses an element remembered earlier, when it is still in the document. */
export function restoreFocus(element: HTMLElement | null): void {
  if (element !== null && element.isConnected) element.focus();
}

/**
 * On mount remembers the focused element and focuses the picker's element (else the
 * container); on unmount gives the focus back to the remembered element.
 */
export function useInitialFocus(
  container: RefObject<HTMLElement | null>,
  picker?: (container: HTMLElement) => HTMLElement | null | undefined,
): void {
  useLayoutEffect(() => {
    const opener = focusedElement();
    const root = container.current;
    if (root !== null) (picker?.(root) ?? root).focus();
    return () => restoreFocus(opener);
    // The picker is read once at mount, as the focus is placed only then.
  }, []);
}
