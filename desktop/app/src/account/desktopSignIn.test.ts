import { describe, expect, it } from 'vitest';
import { SignInError } from './auth';
import { DesktopSignIn, callbackUrl, parseSignInLink, signInPageUrl } from './desktopSignIn';

const STATE = 'ab'.repeat(32);
const OTHER = 'cd'.repeat(32);

describe('sign-in page link', () => {
  it('joins the origin with a single slash and encodes the query in order', () => {
    const link = { port: 50123, state: STATE, provider: 'google' as const };
    const want = `https://plan.example/desktop-sign-in?port=50123&state=${STATE}&provider=google`;
    expect(signInPageUrl('https://plan.example/', link)).toBe(want);
    expect(signInPageUrl('https://plan.example', link)).toBe(want);
    expect(parseSignInLink(want.slice(want.indexOf('?')))).toEqual(link);
    expect(callbackUrl(50123)).toBe('http://127.0.0.1:50123/callback');
  });

  it.each([
    ['port 1023', `?port=1023&state=${STATE}&provider=google`],
    ['port 65536', `?port=65536&state=${STATE}&provider=google`],
    ['six digits', `?port=001024&state=${STATE}&provider=google`],
    ['port with a sign', `?port=+2000&state=${STATE}&provider=google`],
    ['63-character state', `?port=2000&state=${STATE.slice(1)}&provider=google`],
    ['upper-case state', `?port=2000&state=${STATE.toUpperCase()}&provider=apple`],
    ['unknown provider', `?port=2000&state=${STATE}&provider=github`],
    ['nothing', ''],
  ])('rejects %s', (_name, search) => {
    expect(parseSignInLink(search)).toBeNull();
  });

  it.each([['1024'], ['65535']])('accepts port %s', (port) => {
    expect(parseSignInLink(`?port=${port}&state=${STATE}&provider=apple`)?.port).toBe(Number(port));
  });
});

// A shell bridge whose answers and events the test drives.
function fakeShell(answers: Partial<Record<string, (args: Record<string, unknown>) => Promise<unknown>>> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const bridge = {
    invoke: <T,>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
      calls.push([command, args]);
      const answer = answers[command];
      if (answer) return answer(args) as Promise<T>;
      if (command === 'begin_sign_in') return Promise.resolve({ port: 40000, state: STATE } as T);
      return Promise.resolve(null as T);
    },
    listen: <T,>(event: string, handler: (payload: T) => void, options?: { target?: string }) => {
      expect(options?.target).toBe('main');
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return Promise.resolve(() => void set.delete(h));
    },
  };
  const emit = (event: string, payload: unknown): void => {
    for (const handler of handlers.get(event) ?? []) handler(payload);
  };
  const listening = (): number => [...handlers.values()].reduce((n, s) => n + s.size, 0);
  const commands = (): string[] => calls.map(([c]) => c);
  return { bridge, calls, emit, listening, commands };
}

const until = async (check: () => boolean): Promise<void> => {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 1));
  expect(check()).toBe(true);
};

async function kindOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
    return 'resolved';
  } catch (error) {
    expect(error).toBeInstanceOf(SignInError);
    return (error as SignInError).error;
  }
}

describe('DesktopSignIn', () => {
  it('opens the page, ignores events of another state and takes the token on ready', async () => {
    const shell = fakeShell({ take_sign_in_token: () => Promise.resolve('tok.en-1') });
    const client = new DesktopSignIn(() => 'https://plan.example/', shell.bridge);
    const token = client.token('apple');
    await until(() => shell.commands().includes('open_sign_in_page'));
    expect(shell.calls.find(([c]) => c === 'open_sign_in_page')![1]).toEqual({
      url: `https://plan.example/desktop-sign-in?port=40000&state=${STATE}&provider=apple`,
    });
    shell.emit('sign-in-ready', { state: OTHER });
    shell.emit('sign-in-expired', { state: OTHER });
    await new Promise((r) => setTimeout(r, 5));
    expect(shell.commands()).not.toContain('take_sign_in_token');
    shell.emit('sign-in-ready', { state: STATE });
    await expect(token).resolves.toBe('tok.en-1');
    expect(shell.calls.at(-1)).toEqual(['take_sign_in_token', { state: STATE }]);
    expect(shell.listening()).toBe(0);
  });

  it('queues an event that comes before the native answer', async () => {
    let answer!: (value: unknown) => void;
    const shell = fakeShell({
      begin_sign_in: () => new Promise((resolve) => (answer = resolve)),
      take_sign_in_token: () => Promise.resolve('early'),
    });
    const token = new DesktopSignIn(() => 'https://p', shell.bridge).token('google');
    await until(() => shell.commands().includes('begin_sign_in'));
    shell.emit('sign-in-ready', { state: STATE });
    answer({ port: 40000, state: STATE });
    await expect(token).resolves.toBe('early');
  });

  it('a second sign-in cancels the first', async () => {
    const shell = fakeShell();
    const client = new DesktopSignIn(() => 'https://p', shell.bridge);
    const first = client.token('google');
    await until(() => shell.commands().includes('open_sign_in_page'));
    const second = client.token('apple');
    expect(await kindOf(first)).toBe('cancelled');
    expect(shell.commands()).toContain('cancel_sign_in');
    await until(() => shell.commands().filter((c) => c === 'open_sign_in_page').length === 2);
    client.cancel();
    expect(await kindOf(second)).toBe('cancelled');
    expect(shell.listening()).toBe(0);
  });

  it.each([
    ['begin_sign_in fails', { begin_sign_in: () => Promise.reject(new Error('busy')) }, 'provider', false],
    ['the shell refuses the link', { open_sign_in_page: () => Promise.reject(new Error('only the Dovrane web app may be opened')) }, 'provider', true],
    ['no token text', { take_sign_in_token: () => Promise.resolve('') }, 'provider', false],
    ['taking the token fails', { take_sign_in_token: () => Promise.reject(new Error('gone')) }, 'provider', false],
  ])('%s gives %s', async (_name, answers, kind, cancels) => {
    const shell = fakeShell(answers);
    const outcome = kindOf(new DesktopSignIn(() => 'https://p', shell.bridge).token('google'));
    await until(() => shell.commands().includes('begin_sign_in'));
    await new Promise((r) => setTimeout(r, 5));
    shell.emit('sign-in-ready', { state: STATE });
    expect(await outcome).toBe(kind);
    expect(shell.commands().includes('cancel_sign_in')).toBe(cancels);
    expect(shell.listening()).toBe(0);
  });

  it('a browser that cannot start leaves the link to open by hand, and the hand-off still completes', async () => {
    const shell = fakeShell({
      open_sign_in_page: () => Promise.reject(new Error('the browser could not be started (exit status 1)')),
      take_sign_in_token: () => Promise.resolve('tok'),
    });
    const client = new DesktopSignIn(() => 'http://127.0.0.1:5000', shell.bridge);
    const seen: (string | null)[] = [];
    client.observe(() => seen.push(client.openByHand));
    const token = client.token('google');
    const link = `http://127.0.0.1:5000/desktop-sign-in?port=40000&state=${STATE}&provider=google`;
    await until(() => client.openByHand === link);
    expect(shell.commands()).not.toContain('cancel_sign_in');
    shell.emit('sign-in-ready', { state: STATE });
    await expect(token).resolves.toBe('tok');
    expect(client.openByHand).toBeNull();
    expect(seen).toEqual([link, null]);
  });

  it('expiry cancels without a provider failure', async () => {
    const shell = fakeShell();
    const token = new DesktopSignIn(() => 'https://p', shell.bridge).token('google');
    await until(() => shell.commands().includes('open_sign_in_page'));
    shell.emit('sign-in-expired', { state: STATE });
    expect(await kindOf(token)).toBe('cancelled');
  });

  it('a cancel while beginning sends cancel_sign_in again once the answer comes', async () => {
    let answer!: (value: unknown) => void;
    const shell = fakeShell({ begin_sign_in: () => new Promise((resolve) => (answer = resolve)) });
    const client = new DesktopSignIn(() => 'https://p', shell.bridge);
    const token = client.token('google');
    await until(() => shell.commands().includes('begin_sign_in'));
    client.cancel();
    expect(await kindOf(token)).toBe('cancelled');
    answer({ port: 40000, state: STATE });
    await until(() => shell.commands().filter((c) => c === 'cancel_sign_in').length === 2);
    expect(shell.commands()).not.toContain('open_sign_in_page');
  });
});
