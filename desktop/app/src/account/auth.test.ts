import type { Auth } from 'firebase/auth';
import { describe, expect, it } from 'vitest';
import { AuthService, SignInError, failureKindOf, sameAuthState, signedIn, signedOut, summaryOf, testIdentityCredential, type AuthCalls, type AuthUserLike } from './auth';

const user = (providers: string[], email: string | null = 'a@example.com'): AuthUserLike => ({
  uid: 'alice',
  email,
  providerData: providers.map((providerId) => ({ providerId })),
});

describe('account summaries', () => {
  it('maps the two providers and skips others', () => {
    expect(summaryOf(user(['google.com', 'password', 'apple.com']))).toEqual({
      id: 'alice',
      providers: new Set(['google', 'apple']),
      displayEmail: 'a@example.com',
    });
  });

  it('compares states by id, e-mail and provider set', () => {
    const a = signedIn(summaryOf(user(['google.com'])));
    expect(sameAuthState(a, signedIn(summaryOf(user(['google.com']))))).toBe(true);
    expect(sameAuthState(a, signedIn(summaryOf(user(['google.com', 'apple.com']))))).toBe(false);
    expect(sameAuthState(a, signedIn(summaryOf(user(['apple.com']))))).toBe(false);
    expect(sameAuthState(a, signedIn(summaryOf(user(['google.com'], null))))).toBe(false);
    expect(sameAuthState(signedOut, signedOut)).toBe(true);
    expect(sameAuthState(a, signedOut)).toBe(false);
  });

  it.each([
    ['auth/popup-closed-by-user', 'cancelled'],
    ['auth/cancelled-popup-request', 'cancelled'],
    ['auth/user-cancelled', 'cancelled'],
    ['auth/network-request-failed', 'network'],
    ['auth/account-exists-with-different-credential', 'emailInUse'],
    ['auth/internal-error', 'provider'],
    [undefined, 'provider'],
  ])('code %s is %s', (code, kind) => {
    expect(failureKindOf(Object.assign(new Error('x'), code === undefined ? {} : { code }))).toBe(kind);
  });
});

function fakeCalls(current: AuthUserLike | null) {
  let listener: ((u: AuthUserLike | null) => void) | null = null;
  const state = { current, tokenResult: (): Promise<string> => Promise.resolve('Sat, 01 Jan 2028 00:00:00 GMT'), customTokens: [] as string[], credentials: [] as unknown[] };
  const calls: AuthCalls = {
    popup: () => Promise.reject(Object.assign(new Error('closed'), { code: 'auth/popup-closed-by-user' })),
    customToken: (_a, token) => {
      state.customTokens.push(token);
      return Promise.resolve(user(['google.com']));
    },
    credential: (_a, credential) => {
      state.credentials.push(credential.toJSON());
      return Promise.resolve(user(['google.com']));
    },
    signOut: () => Promise.reject(new Error('offline')),
    onChange: (_a, l) => {
      listener = l;
      return () => (listener = null);
    },
    currentUser: () => state.current,
    ready: () => Promise.resolve(),
    issuedAt: () => state.tokenResult(),
  };
  return { calls, state, emit: (u: AuthUserLike | null) => listener?.(u) };
}

const auth = {} as Auth;

describe('AuthService', () => {
  it('reports only real changes', async () => {
    const fake = fakeCalls(user(['google.com']));
    const service = await AuthService.create(auth, null, fake.calls);
    const seen: string[] = [];
    service.onStateChange = (next) => seen.push(next.type);
    fake.emit(user(['google.com']));
    expect(seen).toEqual([]);
    fake.emit(null);
    expect(seen).toEqual(['signedOut']);
  });

  it('signs in through the desktop token in the shell, and maps popup failures in a browser', async () => {
    const fake = fakeCalls(null);
    const desktop = new AuthService(auth, { token: () => Promise.resolve('custom') }, fake.calls);
    expect((await desktop.signIn('google')).id).toBe('alice');
    expect(fake.state.customTokens).toEqual(['custom']);
    expect(desktop.state.type).toBe('signedIn');
    const browser = new AuthService(auth, null, fake.calls);
    await expect(browser.signIn('apple')).rejects.toEqual(new SignInError('cancelled'));
    const failing = new AuthService(auth, { token: () => Promise.reject(new SignInError('provider')) }, fake.calls);
    await expect(failing.signIn('google')).rejects.toMatchObject({ error: 'provider', message: 'provider' });
  });

  it('in a browser a named test identity answers the provider with its credential, never a popup', async () => {
    const fake = fakeCalls(null);
    const browser = new AuthService(auth, null, fake.calls);
    expect((await browser.signIn('apple', 'me@example.com')).id).toBe('alice');
    expect(browser.state.type).toBe('signedIn');
    expect(fake.state.credentials).toEqual([testIdentityCredential('apple', 'me@example.com').toJSON()]);
    const desktop = new AuthService(auth, { token: () => Promise.resolve('custom') }, fake.calls);
    await desktop.signIn('google', 'me@example.com');
    expect(fake.state.customTokens).toEqual(['custom']);
    expect(fake.state.credentials).toHaveLength(1);
  });

  it('a failing sign-out rejects and stays signed in; a sign-out that resolves signs out', async () => {
    const fake = fakeCalls(user(['google.com']));
    const service = new AuthService(auth, null, fake.calls);
    const seen: unknown[] = [];
    service.onStateChange = (s) => seen.push(s);
    await expect(service.signOut()).rejects.toEqual(new SignInError('provider'));
    expect(service.state.type).toBe('signedIn');
    fake.calls.signOut = () => Promise.resolve();
    await service.signOut();
    expect(service.state).toEqual(signedOut);
    expect(seen).toEqual([]);
  });

  it.each([
    ['a fresh token', null, 'valid'],
    ['a disabled user', 'auth/user-disabled', 'invalid'],
    ['an expired token', 'auth/user-token-expired', 'invalid'],
    ['a network failure', 'auth/network-request-failed', 'unknown'],
  ])('verifySession with %s', async (_name, code, answer) => {
    const fake = fakeCalls(user(['google.com']));
    if (code !== null) fake.state.tokenResult = () => Promise.reject(Object.assign(new Error('x'), { code }));
    const service = new AuthService(auth, null, fake.calls);
    expect(await service.verifySession()).toBe(answer);
    expect(service.validatedAt).toBe(code === null ? Date.UTC(2028, 0, 1) : null);
  });

  it('verifySession without a user is invalid', async () => {
    expect(await new AuthService(auth, null, fakeCalls(null).calls).verifySession()).toBe('invalid');
  });
});
