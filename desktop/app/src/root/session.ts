import { useCallback, useRef, useSyncExternalStore } from 'react';
import type { PlannerStore } from '../store';
import type { SyncStatus } from '../sync/errors';
import type { ReplacementPrompt, SignOutQuestion } from '../ui/kit';

export type SessionScreen = 'loading' | 'otherTab' | 'signIn' | 'planner';
export type SignInProvider = 'apple' | 'google';

export interface AccountSummaryLike {
  readonly displayEmail: string | null;
  readonly providers: Iterable<string>;
}

/** The members of the session controller that the app root reads and calls. */
export interface RootSession {
  readonly screen: SessionScreen;
  readonly store: PlannerStore | null;
  readonly accountDataReady: boolean;
  readonly busy: boolean;
  readonly message: string | null;
  readonly signOutQuestion: SignOutQuestion | null;
  readonly replacementPrompt: ReplacementPrompt | null;
  readonly signOutKeepsDeviceData: boolean;
  readonly accountSummary: AccountSummaryLike | null;
  readonly syncStatus: SyncStatus;
  readonly withheldCount: number;
  readonly failedCount: number;
  observe(listener: () => void): () => void;
  syncNow(): unknown;
  signIn(provider: SignInProvider, testAccount?: string): unknown;
  requestSignOut(): unknown;
  signOutAnyway(): unknown;
  dismissSignOutQuestion(): unknown;
  continueReplacement(): unknown;
  cancelReplacement(): unknown;
}

export interface AccountView {
  email: string | null;
  providers: string[];
  status: SyncStatus;
  withheldCount: number;
  failedCount: number;
  replacementPending: boolean;
  syncNow: () => void;
}

export function accountViewOf(session: RootSession): AccountView {
  const summary = session.accountSummary;
  return {
    email: summary?.displayEmail ?? null,
    providers: summary === null ? [] : [...summary.providers],
    status: session.syncStatus,
    withheldCount: session.withheldCount,
    failedCount: session.failedCount,
    replacementPending: session.signOutKeepsDeviceData,
    syncNow: () => {
      session.syncNow();
    },
  };
}

/** Re-renders the caller on every change of the session. */
export function useSessionUpdates(session: Pick<RootSession, 'observe'>): number {
  const count = useRef(0);
  const subscribe = useCallback(
    (notify: () => void) =>
      session.observe(() => {
        count.current += 1;
        notify();
      }),
    [session],
  );
  return useSyncExternalStore(subscribe, () => count.current);
}
