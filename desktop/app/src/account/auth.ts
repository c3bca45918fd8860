import {
  GoogleAuthProvider,
  OAuthProvider,
  signInWithCredential,
  signInWithCustomToken,
  signInWithPopup,
  signOut as authSignOut,
  type Auth,
  type AuthCredential,
  type AuthProvider,
  type User,
} from 'firebase/auth';
import type { Localize } from '../i18n';

export type SignInProvider = 'google' | 'apple';

export interface AccountSummary {
  readonly id: string;
  readonly providers: ReadonlySet<SignInProvider>;
  readonly displayEmail: string | null;
}

export type AuthState = { readonly type: 'signedOut' } | { readonly type: 'signedIn'; readonly summary: AccountSummary };

export const signedOut: AuthState = { type: 'signedOut' };

export function signedIn(summary: AccountSummary): AuthState {
  return { type: 'signedIn', summary };
}

export type AuthFailureKind = 'cancelled' | 'network' | 'provider' | 'emailInUse';

export type SessionCheck = 'valid' | 'invalid' | 'unknown';

/** A failed sign-in or sign-out; the message is the failure kind. */
export class SignInError extends Error {
  readonly error: AuthFailureKind;

  constructor(kind: AuthFailureKind) {
    super(kind);
    this.name = 'SignInError';
    this.error = kind;
  }
}

/** What the desktop shell hands sign-in through (the browser hand-off). */
export interface DesktopTokenSource {
  token(provider: SignInProvider): Promise<string>;
}

const PROVIDER_IDS: readonly (readonly [string, SignInProvider])[] = [
  ['google.com', 'google'],
  ['apple.com', 'apple'],
];

export interface AuthUserLike {
  readonly uid: string;
  readonly email: string | null;
  readonly providerData: readonly { readonly providerId: string }[];
}

export function summaryOf(user: AuthUserLike): AccountSummary {
  const providers = new Set<SignInProvider>();
  for (const entry of user.providerData) {
    const row = PROVIDER_IDS.find(([id]) => id === entry.providerId);
    if (row !== undefined) providers.add(row[1]);
  }
  return { id: user.uid, providers, displayEmail: user.email ?? null };
}

export function stateOf(user: AuthUserLike | null): AuthState {
  return user === null ? signedOut : signedIn(summaryOf(user));
}

export function sameAuthState(a: AuthState, b: AuthState): boolean {
  if (a.type !== b.type) return false;
  if (a.type === 'signedOut' || b.type === 'signedOut') return true;
  const x = a.summary;
  const y = b.summary;
  if (x.id !== y.id || (x.displayEmail ?? null) !== (y.displayEmail ?? null)) return false;
  if (x.providers.size !== y.providers.size) return false;
  for (const p of x.providers) if (!y.providers.has(p)) return false;
  return true;
}

function codeOf(error: unknown): string | undefined {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : undefined;
}

const CANCEL_CODES = new Set(['auth/popup-closed-by-user', 'auth/cancelled-popup-request', 'auth/user-cancelled']);

export function failureKindOf(error: unknown): AuthFailureKind {
  if (error instanceof SignInError) return error.error;
  const code = codeOf(error);
  if (code !== undefined && CANCEL_CODES.has(code)) return 'cancelled';
  if (code === 'auth/network-request-failed') return 'network';
  if (code === 'auth/account-exists-with-different-credential') return 'emailInUse';
  return 'provider';
}

export function toSignInError(error: unknown): SignInError {
  return error instanceof SignInError ? error : new SignInError(failureKindOf(error));
}

export function providerObject(provider: SignInProvider): AuthProvider {
  if (provider === 'google') {
    const google = new GoogleAuthProvider();
    google.addScope('email');
    google.addScope('profile');
    return google;
  }
  const apple = new OAuthProvider('apple.com');
  apple.addScope('email');
  apple.addScope('name');
  return apple;
}

/**
 * The auth emulator's answer for a provider: an unsigned credential of the test identity named by
 * the e-mail (the same e-mail is the same account every time). No provider script is needed.
 */
export function testIdentityCredential(provider: SignInProvider, email: string): AuthCredential {
  const claims = JSON.stringify({ sub: email.toLowerCase(), email, email_verified: true });
  return provider === 'apple' ? new OAuthProvider('apple.com').credential({ idToken: claims }) : GoogleAuthProvider.credential(claims);
}

const INVALID_SESSION_CODES = new Set(['auth/user-not-found', 'auth/user-disabled', 'auth/invalid-user-token', 'auth/user-token-expired']);

/** The calls of the auth SDK the service makes; replaced in unit tests. */
export interface AuthCalls {
  popup(auth: Auth, provider: AuthProvider): Promise<AuthUserLike>;
  customToken(auth: Auth, token: string): Promise<AuthUserLike>;
  credential(auth: Auth, credential: AuthCredential): Promise<AuthUserLike>;
  signOut(auth: Auth): Promise<void>;
  onChange(auth: Auth, listener: (user: AuthUserLike | null) => void): () => void;
  currentUser(auth: Auth): AuthUserLike | null;
  ready(auth: Auth): Promise<void>;
  issuedAt(auth: Auth): Promise<string>;
}

export const firebaseAuthCalls: AuthCalls = {
  popup: async (auth, provider) => (await signInWithPopup(auth, provider)).user,
  customToken: async (auth, token) => (await signInWithCustomToken(auth, token)).user,
  credential: async (auth, credential) => (await signInWithCredential(auth, credential)).user,
  signOut: (auth) => authSignOut(auth),
  onChange: (auth, listener) => auth.onAuthStateChanged(listener),
  currentUser: (auth) => auth.currentUser,
  ready: (auth) => auth.authStateReady(),
  issuedAt: async (auth) => {
    const user = auth.currentUser as User | null;
    if (user === null) throw new Error('no user');
    return (await user.getIdTokenResult(true)).issuedAtTime;
  },
};

/** The planner's view of the auth instance. */
export class AuthService {
  state: AuthState;
  validatedAt: number | null = null;
  onStateChange: ((next: AuthState) => void) | null = null;
  private readonly unsubscribe: () => void;

  static async create(auth: Auth, desktop: DesktopTokenSource | null = null, calls: AuthCalls = firebaseAuthCalls): Promise<AuthService> {
    await calls.ready(auth);
    return new AuthService(auth, desktop, calls);
  }

  constructor(
    private readonly auth: Auth,
    private readonly desktop: DesktopTokenSource | null = null,
    private readonly calls: AuthCalls = firebaseAuthCalls,
  ) {
    this.state = stateOf(calls.currentUser(auth));
    this.unsubscribe = calls.onChange(auth, (user) => this.changed(stateOf(user)));
  }

  private changed(next: AuthState): void {
    if (sameAuthState(next, this.state)) return;
    this.state = next;
    this.onStateChange?.(next);
  }

  /** With `testAccount` (local emulators only) the provider is answered by that test identity. */
  async signIn(provider: SignInProvider, testAccount?: string): Promise<AccountSummary> {
    try {
      let user: AuthUserLike;
      if (this.desktop === null) {
        user =
          testAccount === undefined
            ? await this.calls.popup(this.auth, providerObject(provider))
            : await this.calls.credential(this.auth, testIdentityCredential(provider, testAccount));
      } else {
        const token = await this.desktop.token(provider);
        user = await this.calls.customToken(this.auth, token);
      }
      const summary = summaryOf(user);
      this.changed(signedIn(summary));
      return summary;
    } catch (error) {
      throw toSignInError(error);
    }
  }

  /** Resolves once the auth instance signed out; only then is the state signed out. */
  async signOut(): Promise<void> {
    try {
      await this.calls.signOut(this.auth);
    } catch (error) {
      throw toSignInError(error);
    }
    this.state = signedOut;
  }

  async verifySession(): Promise<SessionCheck> {
    this.validatedAt = null;
    if (this.calls.currentUser(this.auth) === null) return 'invalid';
    try {
      const issued = await this.calls.issuedAt(this.auth);
      const ms = Date.parse(issued);
      if (Number.isNaN(ms)) return 'unknown';
      this.validatedAt = ms;
      return 'valid';
    } catch (error) {
      const code = codeOf(error);
      return code !== undefined && INVALID_SESSION_CODES.has(code) ? 'invalid' : 'unknown';
    }
  }

  dispose(): void {
    this.unsubscribe();
  }
}

export type AuthAction = 'signIn' | 'signOut';

export const AuthFailureText = {
  message(kind: AuthFailureKind, action: AuthAction, t: Localize): string | null {
    switch (kind) {
      case 'cancelled':
        return null;
      case 'network':
        return t('네트워크에 연결할 수 없어요. 연결을 확인한 뒤 다시 시도해 주세요.');
      case 'provider':
        return action === 'signIn' ? t('로그인하지 못했어요. 잠시 후 다시 시도해 주세요.') : t('로그아웃하지 못했어요. 잠시 후 다시 시도해 주세요.');
      case 'emailInUse':
        return t('이 이메일은 다른 로그인 방법으로 가입돼 있어요. 그 방법으로 로그인한 뒤 설정에서 연결해 주세요.');
    }
  },
} as const;
