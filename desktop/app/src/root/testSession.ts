// A session controller stand-in for component tests: plain fields and recorded calls.
import type { PlannerStore } from '../store';
import type { SyncStatus } from '../sync/errors';
import type { ReplacementPrompt, SignOutQuestion } from '../ui/kit';
import type { AccountSummaryLike, RootSession, SessionScreen, SignInProvider } from './session';
import type { SyncStatusTexts } from './AccountSheet';

export class FakeSession implements RootSession {
  screen: SessionScreen = 'loading';
  store: PlannerStore | null = null;
  accountDataReady = true;
  busy = false;
  message: string | null = null;
  signOutQuestion: SignOutQuestion | null = null;
  replacementPrompt: ReplacementPrompt | null = null;
  signOutKeepsDeviceData = false;
  accountSummary: AccountSummaryLike | null = null;
  syncStatus: SyncStatus = { type: 'off' };
  withheldCount = 0;
  failedCount = 0;
  readonly calls: string[] = [];
  private readonly listeners = new Set<() => void>();

  observe(listener: () => void): () => void {
    const entry = () => listener();
    this.listeners.add(entry);
    return () => this.listeners.delete(entry);
  }

  /** Changes fields and tells the observers, as the controller does after every change. */
  set(change: Partial<Omit<FakeSession, 'calls' | 'set' | 'observe'>>): void {
    Object.assign(this, change);
    for (const listener of [...this.listeners]) listener();
  }

  get observers(): number {
    return this.listeners.size;
  }

  syncNow() {
    this.calls.push('syncNow');
  }
  signIn(provider: SignInProvider, testAccount?: string) {
    this.calls.push(testAccount === undefined ? `signIn:${provider}` : `signIn:${provider}:${testAccount}`);
    return Promise.resolve(true);
  }
  requestSignOut() {
    this.calls.push('requestSignOut');
    return Promise.resolve('done');
  }
  signOutAnyway() {
    this.calls.push('signOutAnyway');
  }
  dismissSignOutQuestion() {
    this.calls.push('dismissSignOutQuestion');
  }
  continueReplacement() {
    this.calls.push('continueReplacement');
  }
  cancelReplacement() {
    this.calls.push('cancelReplacement');
  }
}

/** Status words that show which status they were given. */
export const plainStatusText: SyncStatusTexts = {
  title: (status) => `status:${status.type}`,
  updateNotice: (count) => (count > 0 ? `withheld ${count}` : null),
  failedNotice: (count) => (count > 0 ? `failed ${count}` : null),
};
