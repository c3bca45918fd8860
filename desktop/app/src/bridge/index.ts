/** The page-side entry point the desktop shell installs in every webview before the page's first script. */
export interface DovraneShell {
  readonly label: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, target: string | null, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
}

declare global {
  interface Window {
    __DOVRANE_SHELL__?: DovraneShell;
  }
}

export type UnlistenFn = () => void;

export interface ListenOptions {
  /** Receive only events sent to this window label. */
  target?: string;
}

/** The four primitives every desktop client takes (or a subset of them). */
export interface DesktopBridge {
  isDesktop(): boolean;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: (payload: T) => void, options?: ListenOptions): Promise<UnlistenFn>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
}

const BROWSER = ' needs the desktop app; this is a browser';

/** A bridge call made outside the desktop shell. */
export class NotDesktopError extends Error {
  override readonly name = 'NotDesktopError';

  /** `primitive` and its text arguments, written as the call: invoke("system_formats"). */
  constructor(primitive: string, ...args: string[]) {
    super(`${primitive}(${args.map((a) => `"${a}"`).join(', ')})${BROWSER}`);
  }
}

function shell(): DovraneShell | undefined {
  return typeof window === 'undefined' ? undefined : (window.__DOVRANE_SHELL__ ?? undefined);
}

/** True inside the desktop shell, false in a browser. */
export function isDesktop(): boolean {
  return shell() !== undefined;
}

/** The native error text of a rejected command (the shell rejects with an Error carrying it). */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Calls a native command; resolves with its JSON result or rejects with its error text
 * (a string, exactly as the native side wrote it).
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = shell();
  if (host === undefined) throw new NotDesktopError('invoke', command);
  try {
    return (await host.invoke(command, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

/** Subscribes to a native event; the handler gets the bare payload. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const host = shell();
  if (host === undefined) throw new NotDesktopError('listen', event);
  let active = true;
  let id: number;
  try {
    id = await host.listen(event, options.target ?? null, (payload) => {
      // A dispatch already queued when the page unsubscribed must not reach the handler.
      if (active) handler(payload as T);
    });
  } catch (error) {
    throw errorText(error);
  }
  return () => {
    if (!active) return;
    active = false;
    host.unlisten(event, id).catch(() => {
      // The page side no longer delivers; a failed native unsubscribe leaves only a dead entry.
    });
  };
}

/** Sends an event to one window through the shell's relay. */
export async function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  const host = shell();
  if (host === undefined) throw new NotDesktopError('emitTo', label, event);
  try {
    await host.emitTo(label, event, payload);
  } catch (error) {
    throw errorText(error);
  }
}

/** The real primitives, the default of every desktop client. */
export const desktopBridge: DesktopBridge = { isDesktop, invoke, listen, emitTo };
