import { afterEach, describe, expect, it, vi } from 'vitest';
import { desktopBridge, emitTo, errorText, invoke, isDesktop, listen, NotDesktopError, type DovraneShell } from './index';

type Handler = (payload: unknown) => void;

function fakeShell() {
  const handlers = new Map<number, { event: string; target: string | null; handler: Handler }>();
  let next = 1;
  const shell = {
    label: 'main',
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'fails') throw new Error('not the planner window');
      return { cmd, args };
    }),
    listen: vi.fn(async (event: string, target: string | null, handler: Handler) => {
      const id = next++;
      handlers.set(id, { event, target, handler });
      return id;
    }),
    unlisten: vi.fn(async (_event: string, id: number) => {
      handlers.delete(id);
    }),
    emitTo: vi.fn(async (label: string) => {
      if (label === 'nowhere') throw new Error('window not found');
    }),
  } satisfies DovraneShell;
  // Delivers as the native side does: to handlers without a target or with this window's label.
  const dispatch = (event: string, payload: unknown) => {
    for (const h of [...handlers.values()]) {
      if (h.event === event && (h.target === null || h.target === shell.label)) h.handler(payload);
    }
  };
  return { shell, handlers, dispatch };
}

afterEach(() => {
  delete window.__DOVRANE_SHELL__;
});

describe('outside the shell', () => {
  it.each([
    ['invoke', () => invoke('system_formats'), 'invoke("system_formats") needs the desktop app; this is a browser'],
    ['listen', () => listen('timer-visible', () => {}), 'listen("timer-visible") needs the desktop app; this is a browser'],
    ['emitTo', () => emitTo('timer', 'timer-state', {}), 'emitTo("timer", "timer-state") needs the desktop app; this is a browser'],
  ])('%s rejects with NotDesktopError', async (_name, call, message) => {
    expect(isDesktop()).toBe(false);
    const error = await call().then(() => null, (e: unknown) => e);
    expect(error).toBeInstanceOf(NotDesktopError);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).name).toBe('NotDesktopError');
    expect((error as Error).message).toBe(message);
  });
});

describe('inside the shell', () => {
  it('calls commands and hands back the native error text', async () => {
    const { shell } = fakeShell();
    window.__DOVRANE_SHELL__ = shell;
    expect(isDesktop()).toBe(true);
    expect(desktopBridge.isDesktop()).toBe(true);
    await expect(invoke('set_tray', { title: 't', tooltip: 'x' })).resolves.toEqual({ cmd: 'set_tray', args: { title: 't', tooltip: 'x' } });
    await expect(invoke('system_formats')).resolves.toEqual({ cmd: 'system_formats', args: {} });
    await expect(invoke('fails')).rejects.toBe('not the planner window');
    await expect(emitTo('nowhere', 'timer-state', 1)).rejects.toBe('window not found');
  });

  it('gives handlers the bare payload and stops after unlisten', async () => {
    const { shell, handlers, dispatch } = fakeShell();
    window.__DOVRANE_SHELL__ = shell;
    const got: unknown[] = [];
    const stop = await listen<boolean>('timer-visible', (visible) => got.push(visible));
    expect(shell.listen).toHaveBeenCalledWith('timer-visible', null, expect.any(Function));
    dispatch('timer-visible', true);
    dispatch('work-tick', null);
    expect(got).toEqual([true]);
    const late = [...handlers.values()][0]!.handler;
    stop();
    stop();
    late(false);
    expect(got).toEqual([true]);
    expect(shell.unlisten).toHaveBeenCalledTimes(1);
    expect(shell.unlisten).toHaveBeenCalledWith('timer-visible', 1);
  });

  it('passes the target label to the shell', async () => {
    const { shell, dispatch } = fakeShell();
    window.__DOVRANE_SHELL__ = shell;
    const mine: unknown[] = [];
    const other: unknown[] = [];
    await listen('capture-text', (p) => mine.push(p), { target: 'main' });
    await listen('capture-text', (p) => other.push(p), { target: 'capture' });
    dispatch('capture-text', { id: 'a', text: 'b' });
    expect(mine).toEqual([{ id: 'a', text: 'b' }]);
    expect(other).toEqual([]);
    expect(shell.listen).toHaveBeenLastCalledWith('capture-text', 'capture', expect.any(Function));
  });

  it('relays an event to one label', async () => {
    const { shell } = fakeShell();
    window.__DOVRANE_SHELL__ = shell;
    await emitTo('timer', 'timer-state', { running: true });
    expect(shell.emitTo).toHaveBeenCalledWith('timer', 'timer-state', { running: true });
  });
});

it.each([
  ['taken', 'taken'],
  [new Error('bad id'), 'bad id'],
  [42, '42'],
])('errorText of %s', (error, text) => {
  expect(errorText(error)).toBe(text);
});
