export {
  AuthFailureText,
  AuthService,
  SignInError,
  failureKindOf,
  providerObject,
  sameAuthState,
  signedIn,
  signedOut,
  summaryOf,
  type AccountSummary,
  type AuthFailureKind,
  type AuthState,
  type SessionCheck,
  type SignInProvider,
} from './auth';
export { AccountController, type AccountEngine, type AccountService } from './accountController';
export { DeviceStorage, TabLockLost, lockGuardedStorage, type AccountStorage } from './deviceStorage';
export { SessionController, type SessionDependencies, type SessionScreen } from './session';
export { openTabLock, type TabLock } from './tabLock';
export { loadInstallationId } from './installationId';
export { setUpFirebase, notifyPeersCall, desktopSignInTokenCall, type CloudHandles } from './cloud';
export { DesktopSignIn, callbackUrl, parseSignInLink, signInPageUrl } from './desktopSignIn';
export { DesktopSignInPage, SignInButton, startSignInPage } from './signInPage';
export { SyncStatusText, shortDateText, syncedAgoText } from './syncTexts';
export { SyncRemoteError, type SyncStatus, type SignOutCheck } from '../sync/errors';
export { ReplacementPromptText, SignOutPrompt, type ReplacementPrompt, type SignOutQuestion } from '../ui/accountTexts';
