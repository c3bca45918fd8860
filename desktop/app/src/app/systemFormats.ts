// The shell's clock and week conventions, kept for the planner window and re-read on focus.
import { invoke as bridgeInvoke, isDesktop } from '../bridge';

export interface SystemFormats {
  readonly hour24: boolean;
  readonly firstWeekday: number;
}

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export const READ_FAILED_LOG = "Dovrane could not read the system's formats";

let stored: SystemFormats | null = null;
const listeners = new Set<() => void>();

export function currentSystemFormats(): SystemFormats | null {
  return stored;
}

export function onSystemFormatsChange(listener: () => void): () => void {
  // A wrapper per call, so the same function added twice is also removed once per remover.
  const entry = () => listener();
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

function readAnswer(answer: unknown): SystemFormats | null {
  if (answer === null || typeof answer !== 'object') return null;
  const { hour24, firstWeekday } = answer as Record<string, unknown>;
  if (typeof hour24 !== 'boolean' || typeof firstWeekday !== 'number') return null;
  return { hour24, firstWeekday };
}

function sameFormats(a: SystemFormats | null, b: SystemFormats | null): boolean {
  if (a === null || b === null) return a === b;
  return a.hour24 === b.hour24 && a.firstWeekday === b.firstWeekday;
}

export async function refreshSystemFormats(invoke: Invoke = bridgeInvoke): Promise<void> {
  let answer: unknown;
  try {
    answer = await invoke('system_formats', {});
  } catch (error) {
    console.error(READ_FAILED_LOG, error);
    return;
  }
  const next = readAnswer(answer);
  if (sameFormats(next, stored)) return;
  stored = next;
  for (const listener of [...listeners]) listener();
}

export async function watchSystemFormats(invoke: Invoke = bridgeInvoke, inShell: boolean = isDesktop()): Promise<void> {
  if (!inShell) return;
  window.addEventListener('focus', () => {
    void refreshSystemFormats(invoke);
  });
  await refreshSystemFormats(invoke);
}

/** The source the planner frame reads its formats from. */
export const systemFormatsSource = {
  get current(): SystemFormats | null {
    return stored;
  },
  observe: onSystemFormatsChange,
};

/** Only for tests: forget what was read. */
export function resetSystemFormatsForTests(): void {
  stored = null;
  listeners.clear();
}
