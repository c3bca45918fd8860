import { describe, expect, it, vi } from 'vitest';
import type { EngineAuthState, SignOutCheck } from '../sync/errors';
import { AccountController, type AccountEngine, type AccountService } from './accountController';
import { SignInError, signedIn, signedOut, type AccountSummary, type AuthState, type SessionCheck } from './auth';

const t = (key: string, ...values: readonly (string | number)[]): string => (values.length ? `${key}|${values.join(',')}` : key);
const alice: AccountSummary = { id: 'alice', providers: new Set(['google']), displayEmail: 'a@example.com' };

class FakeService implements AccountService {
  state: AuthState = signedOut;
  validatedAt: number | null = null;
  onStateChange: ((next: AuthState) => void) | null = null;
  signInResult: () => Promise<AccountSummary> = () => Promise.resolve(alice);
  check: SessionCheck = 'valid';
  issuedAt = 1_000_000_000;
  signOutFails = false;
  signOuts = 0;
  signIn(): Promise<AccountSummary> {
    return this.signInResult().then((s) => {
      this.state = signedIn(s);
      return s;
    });
  }
  /** When set, a sign-out waits for `finishSignOut`. */
  holdSignOut = false;
  finishSignOut: (() => void) | null = null;
  async signOut(): Promise<void> {
    this.signOuts++;
    if (this.holdSignOut) await new Promise<void>((r) => (this.finishSignOut = r));
    if (this.signOutFails) throw new SignInError('provider');
    this.state = signedOut;
  }
  verifySession(): Promise<SessionCheck> {
    this.validatedAt = this.check === 'valid' ? this.issuedAt : null;
    return Promise.resolve(this.check);
  }
  /** The auth instance reporting a change by itself. */
  report(next: AuthState): void {
    this.state = next;
    this.onStateChange?.(next);
  }
}

class FakeEngine implements AccountEngine {
  onReplacementNeeded: ((uid: string, count: number) => void) | null = null;
  onDeletionUnresolved: ((uid: string) => void) | null = null;
  onUnauthorized: (() => void) | null = null;
  dataOwner: string | null = null;
  hasSyncedOwner = false;
  withheldCount = 0;
  holding: string | null = null;
  signOutCheck: SignOutCheck = { type: 'clean' };
  deletionAt: number | null = null;
  readonly calls: string[] = [];
  isHoldingDeletion(uid: string): boolean {
    return this.holding === uid;
  }
  stop(): void {
    this.calls.push('stop');
  }
  wipeLocal(): void {
    this.calls.push('wipeLocal');
  }
  releaseNeverSyncedDevice(): void {
    this.calls.push('release');
  }
  accountDidChange(auth: EngineAuthState): void {
    this.calls.push(`accountDidChange:${auth.type}`);
  }
  start(uid: string): Promise<boolean> {
    this.calls.push(`start:${uid}`);
    return Promise.resolve(true);
  }
  syncNow(): Promise<void> {
    this.calls.push('syncNow');
    return Promise.resolve();
  }
  markAllDirty(): void {
    this.calls.push('markAllDirty');
  }
  prepareForSignOut(): Promise<SignOutCheck> {
    this.calls.push('prepareForSignOut');
    return Promise.resolve(this.signOutCheck);
  }
  replaceDeviceData(uid: string): Promise<void> {
    this.calls.push(`replace:${uid}`);
    return Promise.resolve();
  }
  remoteDeletionRecordedAt(): Promise<number | null> {
    return Promise.resolve(this.deletionAt);
  }
  clearRemoteDeletion(): Promise<void> {
    this.calls.push('clearRemoteDeletion');
    return Promise.resolve();
  }
  resumeAfterFailedDeletion(uid: string): Promise<void> {
    this.calls.push(`resume:${uid}`);
    return Promise.resolve();
  }
}

function setUp(signedInAtStart = true) {
  const service = new FakeService();
  if (signedInAtStart) service.state = signedIn(alice);
  const engine = new FakeEngine();
  const logged: string[] = [];
  const account = new AccountController(service, () => engine, { strings: t, log: (e) => logged.push(e) });
  account.followSyncRefusals(engine);
  return { service, engine, account, logged };
}

const settle = async (account: AccountController): Promise<void> => {
  await Promise.resolve();
  await Promise.all(account.pendingChecks.map((c) => c.join()));
};

describe('AccountController sign-in', () => {
  it('signs in, logs it and answers true; a sign-in while busy answers false', async () => {
    const { service, account, logged } = setUp(false);
    let finish!: (s: AccountSummary) => void;
    service.signInResult = () => new Promise((r) => (finish = r));
    const first = account.signIn('google');
    expect(account.isBusy).toBe(true);
    expect(await account.signIn('apple')).toBe(false);
    finish(alice);
    expect(await first).toBe(true);
    expect(account.isSignedIn).toBe(true);
    expect(account.isBusy).toBe(false);
    expect(logged).toEqual(['login_success']);
  });

  it.each([
    ['cancelled', new SignInError('cancelled'), null],
    ['network', new SignInError('network'), '네트워크에 연결할 수 없어요. 연결을 확인한 뒤 다시 시도해 주세요.'],
    ['a plain error', new Error('boom'), '로그인하지 못했어요. 잠시 후 다시 시도해 주세요.'],
  ])('a %s failure shows its message', async (_name, error, message) => {
    const { service, account } = setUp(false);
    service.signInResult = () => Promise.reject(error);
    expect(await account.signIn('google')).toBe(false);
    expect(account.message).toBe(message);
    expect(account.isBusy).toBe(false);
  });
});

describe('AccountController outside sign-out', () => {
  it.each([
    ['synced data is wiped', { hasSyncedOwner: true, dataOwner: 'alice' }, ['stop', 'wipeLocal']],
    ['never-synced data is released', { hasSyncedOwner: false, dataOwner: null }, ['stop', 'release']],
    ["another account's data only stops sync", { hasSyncedOwner: true, dataOwner: 'bob' }, ['stop']],
  ])('%s', (_name, engineState, calls) => {
    const { service, engine, account } = setUp();
    Object.assign(engine, engineState);
    service.report(signedOut);
    expect(account.isSignedIn).toBe(false);
    expect(engine.calls).toEqual(calls);
  });

  it('a held deletion is finished instead', () => {
    const { service, engine, logged } = setUp();
    engine.holding = 'alice';
    service.report(signedOut);
    expect(engine.calls).toEqual(['wipeLocal']);
    expect(logged).toEqual(['account_delete']);
  });
});

describe('AccountController requestSignOut', () => {
  it.each([
    [3, 3, { type: 'needsUpdate', count: 3 }],
    [3, 1, { type: 'unsynced', count: 3 }],
  ])('%i unsent with %i withheld', async (count, withheld, answer) => {
    const { engine, account } = setUp();
    engine.signOutCheck = { type: 'unsynced', count };
    engine.withheldCount = withheld;
    expect(await account.requestSignOut()).toEqual(answer);
    expect(account.isSignedIn).toBe(true);
  });

  it('with nothing unsent signs out and wipes', async () => {
    const { engine, account, logged } = setUp();
    expect(await account.requestSignOut()).toEqual({ type: 'clean' });
    expect(account.isSignedIn).toBe(false);
    expect(engine.calls).toEqual(['prepareForSignOut', 'stop', 'wipeLocal']);
    expect(logged).toEqual(['logout']);
  });

  it("keeps another account's data", async () => {
    const { engine, account } = setUp();
    engine.dataOwner = 'bob';
    expect(account.signOutKeepsDeviceData).toBe(true);
    expect(await account.requestSignOut()).toEqual({ type: 'clean' });
    expect(account.isSignedIn).toBe(false);
    expect(engine.calls).toEqual(['stop']);
  });

  it.each([
    ['signOutAndWipe', (account: AccountController) => account.signOutAndWipe()],
    ['requestSignOut', (account: AccountController) => account.requestSignOut()],
  ])('%s wipes only after the sign-out resolved', async (_name, signOut) => {
    const { service, engine, account, logged } = setUp();
    service.holdSignOut = true;
    const done = signOut(account);
    await vi.waitFor(() => expect(service.finishSignOut).not.toBeNull());
    expect(engine.calls).not.toContain('wipeLocal');
    expect(account.isSignedIn).toBe(true);
    service.finishSignOut!();
    await done;
    expect(engine.calls.at(-1)).toBe('wipeLocal');
    expect(account.isSignedIn).toBe(false);
    expect(logged).toEqual(['logout']);
  });

  it.each([
    ['signOutAndWipe', (account: AccountController) => account.signOutAndWipe()],
    ['requestSignOut', (account: AccountController) => account.requestSignOut()],
  ])('a failing sign-out through %s wipes nothing, keeps the user signed in and resumes sync', async (_name, signOut) => {
    const { service, engine, account, logged } = setUp();
    service.holdSignOut = true;
    service.signOutFails = true;
    const done = signOut(account);
    await vi.waitFor(() => expect(service.finishSignOut).not.toBeNull());
    service.finishSignOut!();
    await done;
    expect(account.isSignedIn).toBe(true);
    expect(account.isBusy).toBe(false);
    expect(account.message).toBe('로그아웃하지 못했어요. 잠시 후 다시 시도해 주세요.');
    expect(engine.calls).not.toContain('wipeLocal');
    expect(engine.calls.slice(-2)).toEqual(['stop', 'accountDidChange:signedIn']);
    expect(logged).toEqual([]);
  });
});

describe('AccountController refusals', () => {
  it.each([
    [601, true],
    [600, false],
  ])('a deletion record %i s before the token is cleared: %s', async (age, cleared) => {
    const { service, engine, account } = setUp();
    engine.deletionAt = service.issuedAt - age * 1000;
    engine.onUnauthorized!();
    await settle(account);
    expect(engine.calls).toEqual(cleared ? ['clearRemoteDeletion', 'markAllDirty', 'syncNow'] : []);
  });

  it('an invalid session signs out and wipes synced data', async () => {
    const { service, engine, account } = setUp();
    service.check = 'invalid';
    engine.hasSyncedOwner = true;
    engine.onUnauthorized!();
    engine.onUnauthorized!();
    await settle(account);
    expect(service.signOuts).toBe(1);
    expect(account.isSignedIn).toBe(false);
    expect(engine.calls).toEqual(['stop', 'wipeLocal']);
  });

  it('a replacement prompt is shown for the signed-in account and continued or cancelled', async () => {
    const { engine, account } = setUp();
    engine.onReplacementNeeded!('bob', 2);
    expect(account.replacementPrompt).toBeNull();
    engine.onReplacementNeeded!('alice', 2);
    expect(account.replacementPrompt).toEqual({ uid: 'alice', count: 2 });
    await account.continueReplacement();
    expect(engine.calls).toEqual(['replace:alice']);
    engine.onReplacementNeeded!('alice', 2);
    await account.cancelReplacement();
    expect(account.isSignedIn).toBe(false);
    expect(account.replacementPrompt).toBeNull();
  });

  it('a held deletion with a valid session clears the record and resumes', async () => {
    const { engine, account } = setUp();
    engine.onDeletionUnresolved!('alice');
    await settle(account);
    expect(engine.calls).toEqual(['clearRemoteDeletion', 'resume:alice']);
    expect(account.isBusy).toBe(false);
  });
});
