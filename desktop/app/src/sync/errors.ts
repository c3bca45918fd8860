// Types shared by the engine, the cloud store and the account layer.

/** Why a remote operation failed. */
export type RemoteErrorKind = 'rejected' | 'unauthorized' | 'offline' | 'other';

export const remoteErrorKinds: readonly RemoteErrorKind[] = ['rejected', 'unauthorized', 'offline', 'other'];

/** The error of every remote operation. */
export class SyncRemoteError extends Error {
  readonly kind: RemoteErrorKind;

  constructor(kind: RemoteErrorKind) {
    super(`sync remote error: ${kind}`);
    this.name = 'SyncRemoteError';
    this.kind = kind;
  }
}

/** What the engine reports about sync; times are milliseconds since 1970. */
export type SyncStatus =
  | { readonly type: 'off' }
  | { readonly type: 'syncing' }
  | { readonly type: 'upToDate'; readonly at: number }
  | { readonly type: 'failed'; readonly lastSuccess: number | null };

/** The engine's answer before a sign-out. */
export type SignOutCheck = { readonly type: 'clean' } | { readonly type: 'unsynced'; readonly count: number };

/** The part of the account state the engine follows. */
export type EngineAuthState =
  | { readonly type: 'signedOut' }
  | { readonly type: 'signedIn'; readonly summary: { readonly id: string } };
