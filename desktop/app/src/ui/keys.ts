/** The parts of a key event the shared checks read; React's and the DOM's events both fit. */
export interface KeyLike {
  readonly key: string;
  readonly keyCode?: number;
  readonly isComposing?: boolean;
  readonly nativeEvent?: { readonly isComposing?: boolean };
}

// WebKit reports the Enter that ends a Korean or Japanese composition as key code 229
// with isComposing already false, so both signs count.
const IME_PROCESS_KEY = 229;

/** True while an input method composes: such a key must never save, cancel or close. */
export function isComposingKey(event: KeyLike): boolean {
  if (event.isComposing === true || event.nativeEvent?.isComposing === true) return true;
  return event.keyCode === IME_PROCESS_KEY;
}
