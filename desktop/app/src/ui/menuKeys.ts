// Which row of a menu a key moves to.

/** What a key does in a menu: focus a row, close it, or nothing. */
export type MenuKeyAction = { readonly kind: 'focus'; readonly index: number } | { readonly kind: 'close' } | null;

/**
 * The action of a key in a menu of `count` rows whose focused row is `current` (-1 for
 * none): arrows wrap, ArrowUp from the first row or from none goes to the last.
 */
export function menuKeyAction(key: string, current: number, count: number): MenuKeyAction {
  if (key === 'Escape' || key === 'Tab') return { kind: 'close' };
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return { kind: 'focus', index: current < 0 || current >= count - 1 ? 0 : current + 1 };
    case 'ArrowUp':
      return { kind: 'focus', index: current <= 0 ? count - 1 : current - 1 };
    case 'Home':
      return { kind: 'focus', index: 0 };
    case 'End':
      return { kind: 'focus', index: count - 1 };
    default:
      return null;
  }
}
