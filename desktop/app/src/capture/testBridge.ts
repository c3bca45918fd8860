// A bridge in memory for the desktop clients' tests: records commands and delivers events by label.
import { vi } from 'vitest';
import type { DesktopBridge, ListenOptions } from '../bridge';

type Handler = (payload: unknown) => void;

export interface FakeBridge extends DesktopBridge {
  desktop: boolean;
  calls: { command: string; args: Record<string, unknown> }[];
  /** Answers per command; a function gets the arguments, a thrown value rejects. */
  answers: Record<string, (args: Record<string, unknown>) => unknown>;
  emit(event: string, target: string, payload: unknown): void;
  listeners(event: string): number;
}

export function fakeBridge(answers: FakeBridge['answers'] = {}): FakeBridge {
  const subscribed = new Set<{ event: string; target: string | null; handler: Handler }>();
  const bridge: FakeBridge = {
    desktop: true,
    calls: [],
    answers,
    isDesktop: () => bridge.desktop,
    invoke: vi.fn(async <T,>(command: string, args: Record<string, unknown> = {}) => {
      if (!bridge.desktop) throw new Error(`invoke("${command}") in a browser`);
      bridge.calls.push({ command, args });
      const answer = bridge.answers[command];
      return (answer === undefined ? null : await answer(args)) as T;
    }) as DesktopBridge['invoke'],
    listen: vi.fn(async <T,>(event: string, handler: (payload: T) => void, options: ListenOptions = {}) => {
      if (!bridge.desktop) throw new Error(`listen("${event}") in a browser`);
      const entry = { event, target: options.target ?? null, handler: handler as Handler };
      subscribed.add(entry);
      return () => void subscribed.delete(entry);
    }) as DesktopBridge['listen'],
    emitTo: vi.fn(async () => {}),
    emit(event, target, payload) {
      for (const entry of [...subscribed]) {
        if (entry.event === event && (entry.target === null || entry.target === target)) entry.handler(payload);
      }
    },
    listeners: (event) => [...subscribed].filter((e) => e.event === event).length,
  };
  return bridge;
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
