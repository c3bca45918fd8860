import type { Localize } from '../i18n';
import { PlannerStore } from '../store/plannerStore';
import { AdoptionCoordinator } from '../sync/adoption';
import { SyncEngine, type SyncRemote, type SyncTimers } from '../sync/engine';
import type { SyncStatus } from '../sync/errors';
import type { ReplacementPrompt, SignOutQuestion } from '../ui/accountTexts';
import { AccountController, type AccountService } from './accountController';
import { signedIn, signedOut, type AccountSummary, type SignInProvider } from './auth';
import { lockGuardedStorage, type AccountStorage } from './deviceStorage';
import type { TabLock } from './tabLock';

export type SessionScreen = 'loading' | 'otherTab' | 'signIn' | 'planner';

export interface SessionDependencies {
  service: AccountService;
  lock: TabLock;
  storage: AccountStorage;
  remote: SyncRemote;
  notifyPeers: () => Promise<unknown>;
  strings: Localize;
  lockWaitMs?: number;
  debounceMs?: number;
  timers?: SyncTimers;
  /** The page events come from; none outside a page. */
  window?: EventTarget | null;
  document?: (EventTarget & { readonly visibilityState?: string }) | null;
}

interface Attachment {
  store: PlannerStore;
  engine: SyncEngine;
  account: AccountController;
  followed: string | null;
  closers: (() => void)[];
}

const syncOff: SyncStatus = { type: 'off' };

/** Owns the device's data while this tab holds the lock, and says which screen to show. */
export class SessionController {
  private attachment: Attachment | null = null;
  private lockWaitPassed = false;
  private question: SignOutQuestion | null = null;
  private listeners: (() => void)[] = [];
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly deps: SessionDependencies) {
    this.cleanups.push(
      deps.lock.onChange((owned) => {
        this.lockWaitPassed = true;
        if (owned) this.attach();
        else this.detach();
        this.notify();
      }),
    );
    const timer = setTimeout(() => {
      this.lockWaitPassed = true;
      this.notify();
    }, deps.lockWaitMs ?? 1_000);
    this.cleanups.push(() => clearTimeout(timer));

    const win = deps.window === undefined ? (typeof window === 'undefined' ? null : window) : deps.window;
    const doc = deps.document === undefined ? (typeof document === 'undefined' ? null : document) : deps.document;
    if (win) {
      const online = (): void => this.syncNow();
      win.addEventListener('online', online);
      this.cleanups.push(() => win.removeEventListener('online', online));
    }
    if (doc) {
      const visibility = (): void => {
        const engine = this.attachment?.engine;
        if (!engine) return;
        if (doc.visibilityState === 'hidden') engine.flush().catch(() => undefined);
        else engine.syncNow().catch(() => undefined);
      };
      doc.addEventListener('visibilitychange', visibility);
      this.cleanups.push(() => doc.removeEventListener('visibilitychange', visibility));
    }
    if (deps.lock.owned) this.attach();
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

  get screen(): SessionScreen {
    const attached = this.attachment;
    if (attached === null) return this.lockWaitPassed ? 'otherTab' : 'loading';
    return attached.account.isSignedIn ? 'planner' : 'signIn';
  }

  get store(): PlannerStore | null {
    return this.attachment?.store ?? null;
  }

  get engine(): SyncEngine | null {
    return this.attachment?.engine ?? null;
  }

  get account(): AccountController | null {
    return this.attachment?.account ?? null;
  }

  get accountDataReady(): boolean {
    const engine = this.attachment?.engine;
    if (!engine || !engine.firstPassFinished) return false;
    const status = engine.status;
    return status.type === 'upToDate' || (status.type === 'failed' && status.lastSuccess !== null);
  }

  get busy(): boolean {
    return this.attachment?.account.isBusy ?? false;
  }

  get message(): string | null {
    return this.attachment?.account.message ?? null;
  }

  get signOutQuestion(): SignOutQuestion | null {
    return this.question;
  }

  get replacementPrompt(): ReplacementPrompt | null {
    return this.attachment?.account.replacementPrompt ?? null;
  }

  get signOutKeepsDeviceData(): boolean {
    return this.attachment?.account.signOutKeepsDeviceData ?? false;
  }

  get accountSummary(): AccountSummary | null {
    const state = this.attachment?.account.state;
    return state?.type === 'signedIn' ? state.summary : null;
  }

  get syncStatus(): SyncStatus {
    return this.attachment?.engine.status ?? syncOff;
  }

  get withheldCount(): number {
    return this.attachment?.engine.withheldCount ?? 0;
  }

  get failedCount(): number {
    return this.attachment?.engine.failedCount ?? 0;
  }

  private attach(): void {
    if (this.attachment !== null) return;
    const { deps } = this;
    const storage = lockGuardedStorage(deps.storage, () => deps.lock.guard());
    const store = new PlannerStore(storage, { strings: deps.strings });
    const engine = new SyncEngine({
      store,
      remote: deps.remote,
      storage,
      now: SyncEngine.wallClock,
      ...(deps.debounceMs !== undefined ? { debounceMs: deps.debounceMs } : {}),
      ...(deps.timers !== undefined ? { timers: deps.timers } : {}),
    });
    engine.onUploaded = () => {
      deps.notifyPeers().catch(() => undefined);
    };
    const account = new AccountController(deps.service, () => engine, { strings: deps.strings });
    account.followSyncRefusals(engine);
    const attachment: Attachment = { store, engine, account, followed: null, closers: [] };
    this.attachment = attachment;
    engine.finishPendingWipeIfNeeded();

    const adoption = new AdoptionCoordinator();
    adoption.attach(store, engine);
    attachment.closers.push(() => adoption.detach());

    const engineWatch = engine.observe(() => {
      if (engine.firstPassFinished) {
        queueMicrotask(() => {
          if (this.attachment !== attachment || !this.accountDataReady) return;
          const data = store.data;
          if (data.profiles.length > 0 && !data.profiles.some((p) => p.id === data.activeID)) store.adoptSyncedProfiles();
        });
      }
      this.notify();
    });
    attachment.closers.push(() => engineWatch.close());
    attachment.closers.push(account.observe(() => this.follow()));
    const storeWatch = store.observe(() => this.notify());
    attachment.closers.push(() => storeWatch.close());
    this.follow();
  }

  private follow(): void {
    const attached = this.attachment;
    if (attached === null) return;
    const state = attached.account.state;
    const id = state.type === 'signedIn' ? state.summary.id : null;
    if (id !== attached.followed) {
      attached.followed = id;
      attached.engine.accountDidChange(state.type === 'signedIn' ? signedIn(state.summary) : signedOut);
    }
    this.notify();
  }

  private refollow(attached: Attachment): void {
    if (this.attachment !== attached || !attached.account.isSignedIn) return;
    attached.followed = null;
    this.follow();
  }

  private detach(): void {
    const attached = this.attachment;
    if (attached === null) return;
    this.attachment = null;
    for (const close of attached.closers.splice(0)) close();
    attached.engine.stop();
    attached.engine.onUploaded = null;
    this.deps.service.onStateChange = null;
    this.question = null;
    this.notify();
  }

  syncNow(): void {
    this.attachment?.engine.syncNow().catch(() => undefined);
  }

  signIn(provider: SignInProvider, testAccount?: string): Promise<boolean> {
    const account = this.attachment?.account;
    if (!account) return Promise.resolve(false);
    return testAccount === undefined ? account.signIn(provider) : account.signIn(provider, testAccount);
  }

  async requestSignOut(): Promise<'done' | 'needsDecision'> {
    const attached = this.attachment;
    if (attached === null) return 'done';
    const answer = await attached.account.requestSignOut();
    if (this.attachment !== attached) {
      this.question = null;
      this.notify();
      return 'done';
    }
    if (answer.type === 'clean') {
      this.question = null;
      this.refollow(attached);
      this.notify();
      return 'done';
    }
    this.question = answer;
    this.notify();
    return 'needsDecision';
  }

  async signOutAnyway(): Promise<void> {
    const attached = this.attachment;
    this.question = null;
    if (attached === null) {
      this.notify();
      return;
    }
    this.notify();
    await attached.account.signOutAndWipe();
    if (this.attachment !== attached) return;
    this.refollow(attached);
    this.notify();
  }

  dismissSignOutQuestion(): void {
    this.question = null;
    this.notify();
  }

  continueReplacement(): Promise<void> {
    return this.attachment?.account.continueReplacement() ?? Promise.resolve();
  }

  cancelReplacement(): Promise<void> {
    return this.attachment?.account.cancelReplacement() ?? Promise.resolve();
  }

  dispose(): void {
    this.detach();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.listeners = [];
  }
}
