import { desktopBridge, type DesktopBridge } from '../bridge';

/** The global quick-capture shortcut as accelerator text: modifiers and one key code joined by "+". */
export const SHORTCUT_KEY = 'dovrane:v1:device:captureShortcut';
export const DEFAULT_SHORTCUT = 'Control+Alt+Super+KeyN';

/** Shortcuts the system itself uses; refused without asking the shell. */
export const systemShortcuts: readonly string[] = ['Control+Space', 'Control+Alt+Space', 'Super+Space', 'Alt+Super+Space'];

const MODIFIERS = ['Control', 'Alt', 'Shift', 'Super'] as const;
type Modifier = (typeof MODIFIERS)[number];

// Shown as the Linux desktop writes them ("Ctrl+Alt+Super+N"); the stored text keeps the key codes.
export const modifierNames: Readonly<Record<Modifier, string>> = { Control: 'Ctrl', Alt: 'Alt', Shift: 'Shift', Super: 'Super' };

export const keyNames: Readonly<Record<string, string>> = {
  Space: 'Space',
  Enter: 'Enter',
  Tab: 'Tab',
  Backspace: 'Backspace',
  Backquote: '\u0060',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\u005C',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
};

/** Key codes that alone never end a recording. */
export const modifierKeyCodes: readonly string[] = [
  ...['Control', 'Alt', 'Shift', 'Meta', 'OS'].flatMap((name) => [name, `${name}Left`, `${name}Right`]),
  'CapsLock',
  'Fn',
];

export type ShortcutProblem = null | 'system' | 'taken' | 'invalid';

function split(text: string): { modifiers: Set<string>; key: string } {
  const pieces = text.split('+');
  const key = pieces.pop() ?? '';
  return { modifiers: new Set(pieces), key };
}

/** The known modifiers of the text in the order Control, Alt, Shift, Super, then the key. */
export function normalizeShortcut(text: string): string {
  const { modifiers, key } = split(text);
  return [...MODIFIERS.filter((m) => modifiers.has(m)), key].join('+');
}

export function isSystemShortcut(text: string): boolean {
  return systemShortcuts.includes(normalizeShortcut(text));
}

/** What a key code shows as: the letter, the digit, the function key, a name or sign; null when it has none. */
export function keyLabel(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1] ?? null;
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1] ?? null;
  if (/^F([1-9]|1[0-9]|20)$/.test(code)) return code;
  return Object.hasOwn(keyNames, code) ? (keyNames[code] ?? null) : null;
}

/** The parts of a key event a shortcut is read from. */
export interface ShortcutKeyEvent {
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
  readonly metaKey: boolean;
}

/** The accelerator text of a key press; null without a labelled key or without Control, Option or Command. */
export function shortcutFromKey(event: ShortcutKeyEvent): string | null {
  if (keyLabel(event.code) === null) return null;
  if (!event.ctrlKey && !event.altKey && !event.metaKey) return null;
  const held: Record<Modifier, boolean> = {
    Control: event.ctrlKey,
    Alt: event.altKey,
    Shift: event.shiftKey,
    Super: event.metaKey,
  };
  return [...MODIFIERS.filter((m) => held[m]), event.code].join('+');
}

/** The shortcut as shown, the default reading Ctrl+Alt+Super+N. */
export function shortcutLabel(text: string): string {
  const { modifiers, key } = split(text);
  const names = MODIFIERS.filter((m) => modifiers.has(m)).map((m) => modifierNames[m]);
  return [...names, keyLabel(key) ?? key].join('+');
}

function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function shortcutProblemOf(error: unknown): ShortcutProblem {
  return errorMessage(error) === 'taken' ? 'taken' : 'invalid';
}

export type ShortcutBridge = Pick<DesktopBridge, 'isDesktop' | 'invoke'>;

/** The part of the Web Storage interface the setting uses; any member may throw. */
export interface ShortcutStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface ShortcutSnapshot {
  readonly value: string;
  readonly problem: ShortcutProblem;
}

function readStored(storage: ShortcutStorage | null): string | null {
  try {
    return storage?.getItem(SHORTCUT_KEY) ?? null;
  } catch {
    return null;
  }
}

function writeStored(storage: ShortcutStorage | null, value: string): void {
  try {
    storage?.setItem(SHORTCUT_KEY, value);
  } catch {
    // Storage that refuses (private mode, quota) leaves the value for this page only.
  }
}

/** The chosen quick-capture shortcut, kept on the device and registered with the shell. */
export class CaptureShortcutSetting {
  private current: ShortcutSnapshot;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly bridge: ShortcutBridge = desktopBridge,
    private readonly storage: ShortcutStorage | null = shortcutStorage(),
  ) {
    let stored = readStored(storage);
    // An older default that the system takes for itself.
    if (stored !== null && normalizeShortcut(stored) === 'Control+Alt+Space') {
      stored = null;
      writeStored(storage, DEFAULT_SHORTCUT);
    }
    this.current = { value: stored !== null && stored !== '' ? stored : DEFAULT_SHORTCUT, problem: null };
  }

  get value(): string {
    return this.current.value;
  }

  get problem(): ShortcutProblem {
    return this.current.problem;
  }

  /** The value and problem together; a new object after every change (for external-store reads). */
  snapshot = (): ShortcutSnapshot => this.current;

  /** Registers the current value with the shell; outside it nothing happens. */
  async apply(): Promise<void> {
    if (!this.bridge.isDesktop()) return;
    const value = this.current.value;
    try {
      await this.bridge.invoke('set_capture_shortcut', { shortcut: value });
      this.change({ problem: null });
    } catch (error) {
      this.change({ problem: shortcutProblemOf(error) });
    }
  }

  /** Replaces the shortcut; false when refused (the value and storage stay as they were). */
  async set(text: string): Promise<boolean> {
    if (isSystemShortcut(text)) {
      this.change({ problem: 'system' });
      return false;
    }
    if (this.bridge.isDesktop()) {
      try {
        await this.bridge.invoke('set_capture_shortcut', { shortcut: text });
      } catch (error) {
        this.change({ problem: shortcutProblemOf(error) });
        return false;
      }
    }
    writeStored(this.storage, text);
    this.change({ value: text, problem: null });
    return true;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private change(next: Partial<ShortcutSnapshot>): void {
    this.current = { ...this.current, ...next };
    for (const listener of [...this.listeners]) listener();
  }
}

/** The page's local storage, or null where it is missing or refuses to be reached. */
export function shortcutStorage(): ShortcutStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
