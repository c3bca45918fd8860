import type { Localize } from '../i18n';
import type { EngineAuthState, SignOutCheck } from '../sync/errors';
import type { ReplacementPrompt, SignOutQuestion } from '../ui/accountTexts';
import { AuthFailureText, SignInError, signedIn, signedOut, type AccountSummary, type AuthAction, type AuthFailureKind, type AuthState, type SessionCheck, type SignInProvider } from './auth';

/** The parts of the auth service the controller uses. */
export interface AccountService {
  state: AuthState;
  validatedAt: number | null;
  onStateChange: ((next: AuthState) => void) | null;
  signIn(provider: SignInProvider, testAccount?: string): Promise<AccountSummary>;
  signOut(): Promise<void>;
  verifySession(): Promise<SessionCheck>;
}

/** The parts of the sync engine the controller uses. */
export interface AccountEngine {
  onReplacementNeeded: ((uid: string, count: number) => void) | null;
  onDeletionUnresolved: ((uid: string) => void) | null;
  onUnauthorized: (() => void) | null;
  isHoldingDeletion(uid: string): boolean;
  readonly dataOwner: string | null;
  readonly hasSyncedOwner: boolean;
  readonly withheldCount: number;
  stop(): void;
  wipeLocal(): unknown;
  releaseNeverSyncedDevice(): void;
  accountDidChange(auth: EngineAuthState): unknown;
  start(uid: string): Promise<unknown>;
  syncNow(): Promise<void>;
  markAllDirty(): void;
  prepareForSignOut(uid: string): Promise<SignOutCheck>;
  replaceDeviceData(uid: string): Promise<void>;
  remoteDeletionRecordedAt(uid: string): Promise<number | null>;
  clearRemoteDeletion(uid: string): Promise<void>;
  resumeAfterFailedDeletion(uid: string): Promise<void>;
}

export type AccountLogEvent = 'login_success' | 'logout' | 'account_delete';

export interface AccountControllerOptions {
  strings: Localize;
  log?: (event: AccountLogEvent) => void;
}

/** A running background check. */
export class PendingCheck {
  constructor(private readonly done: Promise<void>) {}
  join(): Promise<void> {
    return this.done;
  }
}

const clean: SignOutQuestion = { type: 'clean' };

function idOf(state: AuthState): string | null {
  return state.type === 'signedIn' ? state.summary.id : null;
}

/** Sign-in and sign-out, what happens to the device's data, and the engine's refusals. */
export class AccountController {
  static readonly staleDeletionRecordAgeSeconds = 600;

  private current: AuthState;
  private busy = false;
  private text: string | null = null;
  private prompt: ReplacementPrompt | null = null;
  private endingSession = false;
  private sessionCheck: PendingCheck | null = null;
  private deletionCheck: PendingCheck | null = null;
  private listeners: (() => void)[] = [];
  private readonly strings: Localize;
  private readonly log: (event: AccountLogEvent) => void;

  constructor(
    private readonly service: AccountService,
    private readonly engine: () => AccountEngine,
    options: AccountControllerOptions,
  ) {
    this.strings = options.strings;
    this.log = options.log ?? (() => undefined);
    this.current = service.state;
    service.onStateChange = (next) => this.serviceStateChanged(next);
  }

  observe(listener: () => void): () => void {
    this.listeners = [...this.listeners, listener];
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }

  get state(): AuthState {
    return this.current;
  }

  get isSignedIn(): boolean {
    return this.current.type === 'signedIn';
  }

  get isBusy(): boolean {
    return this.busy;
  }

  get message(): string | null {
    return this.text;
  }

  get replacementPrompt(): ReplacementPrompt | null {
    return this.prompt;
  }

  get signOutKeepsDeviceData(): boolean {
    const id = idOf(this.current);
    const owner = this.engine().dataOwner;
    return id !== null && owner !== null && owner !== id;
  }

  /** Pending checks, for tests that wait on them. */
  get pendingChecks(): readonly PendingCheck[] {
    return [this.sessionCheck, this.deletionCheck].filter((c): c is PendingCheck => c !== null);
  }

  private set(changes: { state?: AuthState; busy?: boolean; message?: string | null; prompt?: ReplacementPrompt | null }): void {
    if (changes.state !== undefined) this.current = changes.state;
    if (changes.busy !== undefined) this.busy = changes.busy;
    if (changes.message !== undefined) this.text = changes.message;
    if (changes.prompt !== undefined) this.prompt = changes.prompt;
    this.notify();
  }

  private fail(error: unknown, action: AuthAction): void {
    const kind: AuthFailureKind = error instanceof SignInError ? error.error : 'provider';
    this.set({ message: AuthFailureText.message(kind, action, this.strings) });
  }

  private isState(id: string): boolean {
    return idOf(this.current) === id;
  }

  private launchCheck(slot: 'sessionCheck' | 'deletionCheck', job: () => Promise<void>): void {
    const done = Promise.resolve()
      .then(job)
      .catch(() => undefined)
      .finally(() => {
        if (this[slot] === check) this[slot] = null;
      });
    const check = new PendingCheck(done);
    this[slot] = check;
  }

  private serviceStateChanged(next: AuthState): void {
    const previous = this.current;
    const changed = idOf(previous) !== idOf(next) || previous.type !== next.type;
    this.current = next;
    if (changed) this.prompt = null;
    this.notify();
    if (previous.type === 'signedIn' && next.type === 'signedOut' && !this.endingSession) {
      this.discardInvalidSession(previous.summary.id);
    }
  }

  private discardInvalidSession(uid: string): void {
    const engine = this.engine();
    if (engine.isHoldingDeletion(uid)) {
      this.finishDeletion(engine);
      return;
    }
    const owner = engine.dataOwner;
    if (owner !== null && owner !== uid) {
      engine.stop();
      return;
    }
    const synced = engine.hasSyncedOwner;
    engine.stop();
    if (synced) engine.wipeLocal();
    else engine.releaseNeverSyncedDevice();
  }

  followSyncRefusals(engine: AccountEngine): void {
    engine.onReplacementNeeded = (uid, count) => {
      if (this.isState(uid)) this.set({ prompt: { uid, count } });
    };
    engine.onDeletionUnresolved = (uid) => {
      if (!this.isState(uid) || this.busy || this.endingSession || this.deletionCheck !== null) return;
      if (this.current.type !== 'signedIn') return;
      const summary = this.current.summary;
      this.launchCheck('deletionCheck', () => this.resolveHeldDeletion(summary));
    };
    engine.onUnauthorized = () => {
      if (!this.isSignedIn || this.busy || this.endingSession || this.sessionCheck !== null) return;
      this.launchCheck('sessionCheck', () => this.syncWasRefused());
    };
  }

  private async syncWasRefused(): Promise<void> {
    if (this.current.type !== 'signedIn') return;
    const summary = this.current.summary;
    const check = await this.service.verifySession();
    if (!this.isState(summary.id) || this.busy || this.endingSession) return;
    if (check === 'valid') {
      await this.clearStaleDeletionRecord(summary);
    } else if (check === 'invalid') {
      this.endingSession = true;
      try {
        try {
          await this.service.signOut();
        } catch {
          return;
        }
        this.set({ state: this.service.state });
        this.discardInvalidSession(summary.id);
      } finally {
        this.endingSession = false;
      }
    }
  }

  private async clearStaleDeletionRecord(summary: AccountSummary): Promise<void> {
    const engine = this.engine();
    const validatedAt = this.service.validatedAt;
    if (engine.isHoldingDeletion(summary.id) || validatedAt === null) return;
    let recorded: number | null;
    try {
      recorded = await engine.remoteDeletionRecordedAt(summary.id);
    } catch {
      recorded = null;
    }
    if (recorded === null || recorded >= validatedAt - AccountController.staleDeletionRecordAgeSeconds * 1000) return;
    if (!this.isState(summary.id) || this.busy || this.endingSession) return;
    try {
      await engine.clearRemoteDeletion(summary.id);
    } catch {
      return;
    }
    if (!this.isState(summary.id)) return;
    engine.markAllDirty();
    await engine.syncNow();
  }

  async signIn(provider: SignInProvider, testAccount?: string): Promise<boolean> {
    if (this.busy) return false;
    this.set({ busy: true, message: null });
    try {
      const summary = await (testAccount === undefined ? this.service.signIn(provider) : this.service.signIn(provider, testAccount));
      this.set({ state: signedIn(summary) });
      this.log('login_success');
      return true;
    } catch (error) {
      this.fail(error, 'signIn');
      return false;
    } finally {
      this.set({ busy: false });
    }
  }

  async requestSignOut(): Promise<SignOutQuestion> {
    if (this.current.type !== 'signedIn' || this.busy) return clean;
    const summary = this.current.summary;
    if (this.signOutKeepsDeviceData) {
      this.set({ message: null });
      if (await this.signOutKeepingDeviceData()) this.log('logout');
      return clean;
    }
    this.set({ busy: true, message: null });
    let check: SignOutCheck;
    try {
      const engine = this.engine();
      if (engine.isHoldingDeletion(summary.id)) {
        const wasEnding = this.endingSession;
        this.endingSession = true;
        let ended: boolean;
        try {
          ended = await this.settleDeletion(engine, summary, true);
        } finally {
          this.endingSession = wasEnding;
        }
        if (ended) return clean;
      }
      check = await this.engine().prepareForSignOut(summary.id);
    } finally {
      this.set({ busy: false });
    }
    if (!this.isState(summary.id)) return clean;
    if (check.type !== 'unsynced') {
      await this.signOutAndWipe();
      return clean;
    }
    const withheld = this.engine().withheldCount;
    return withheld > 0 && withheld >= check.count ? { type: 'needsUpdate', count: check.count } : { type: 'unsynced', count: check.count };
  }

  /** The device's data is wiped only after the sign-out resolved; a failed one wipes nothing. */
  async signOutAndWipe(): Promise<void> {
    if (this.current.type !== 'signedIn' || this.busy) return;
    const summary = this.current.summary;
    this.set({ message: null });
    if (this.signOutKeepsDeviceData) {
      if (await this.signOutKeepingDeviceData()) this.log('logout');
      return;
    }
    const engine = this.engine();
    engine.stop();
    this.endingSession = true;
    this.set({ busy: true });
    try {
      try {
        await this.service.signOut();
      } catch (error) {
        this.fail(error, 'signOut');
        engine.accountDidChange(signedIn(summary));
        return;
      }
      this.set({ state: this.service.state });
      engine.wipeLocal();
      this.log('logout');
    } finally {
      this.endingSession = false;
      this.set({ busy: false });
    }
  }

  async signOutKeepingDeviceData(): Promise<boolean> {
    const wasEnding = this.endingSession;
    this.endingSession = true;
    try {
      try {
        await this.service.signOut();
      } catch (error) {
        this.fail(error, 'signOut');
        return false;
      }
      this.engine().stop();
      this.set({ state: this.service.state, prompt: null });
      return true;
    } finally {
      this.endingSession = wasEnding;
    }
  }

  async continueReplacement(): Promise<void> {
    const prompt = this.prompt;
    this.set({ prompt: null });
    if (prompt?.uid !== undefined && this.isState(prompt.uid)) await this.engine().replaceDeviceData(prompt.uid);
  }

  async cancelReplacement(): Promise<void> {
    const prompt = this.prompt;
    this.set({ prompt: null });
    if (prompt?.uid !== undefined && this.isState(prompt.uid)) {
      this.set({ message: null });
      await this.signOutKeepingDeviceData();
    }
  }

  clearFailure(): void {
    if (this.text !== null) this.set({ message: null });
  }

  async resolveHeldDeletion(summary: AccountSummary): Promise<void> {
    if (this.busy || !this.isState(summary.id)) return;
    const wasEnding = this.endingSession;
    this.set({ busy: true });
    this.endingSession = true;
    try {
      await this.settleDeletion(this.engine(), summary, true);
    } finally {
      this.endingSession = wasEnding;
      this.set({ busy: false });
    }
  }

  private async settleDeletion(engine: AccountEngine, summary: AccountSummary, verify: boolean): Promise<boolean> {
    const check: SessionCheck = verify ? await this.service.verifySession() : 'valid';
    if (check === 'invalid') {
      let signedOutOk = true;
      try {
        await this.service.signOut();
      } catch {
        signedOutOk = false;
      }
      if (signedOutOk) {
        this.finishDeletion(engine);
        return true;
      }
    } else if (check === 'valid') {
      try {
        await engine.clearRemoteDeletion(summary.id);
        await engine.resumeAfterFailedDeletion(summary.id);
        return false;
      } catch {
        // Falls through to a plain restart.
      }
    }
    await engine.start(summary.id);
    return false;
  }

  private finishDeletion(engine: AccountEngine): void {
    this.set({ state: signedOut });
    engine.wipeLocal();
    this.log('account_delete');
  }
}
