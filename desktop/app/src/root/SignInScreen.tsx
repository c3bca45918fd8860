import { useState, useSyncExternalStore } from 'react';
import { currentLanguage, localize } from '../i18n';
import { SignInButton, TestAccountField } from '../account/signInPage';
import { accountText } from '../account/texts';
import type { SignInProvider } from './session';

export { SignInButton };

export const providerLabels: Readonly<Record<string, string>> = Object.freeze({ apple: 'Apple', google: 'Google' });

export function providerLabel(provider: string): string | null {
  return Object.hasOwn(providerLabels, provider) ? providerLabels[provider]! : null;
}

export interface SignInScreenProps {
  busy: boolean;
  message: string | null;
  /** With `testAccounts` (local emulators) the e-mail of the test identity the user typed. */
  onSignIn: (provider: SignInProvider, testAccount?: string) => void;
  /** Against the local emulators the providers are answered by a test identity the user names, never a popup. */
  testAccounts?: boolean;
  onCancel?: (() => void) | null;
  handOff?: HandOffLink | null;
}

/** The sign-in page's link while the browser could not be started. */
export interface HandOffLink {
  readonly openByHand?: string | null;
  observe?(listener: () => void): () => void;
}

const noHandOff = (): (() => void) => () => undefined;

export function SignInScreen({ busy, message, onSignIn, onCancel = null, handOff = null, testAccounts = false }: SignInScreenProps) {
  const link = useSyncExternalStore(handOff?.observe?.bind(handOff) ?? noHandOff, () => handOff?.openByHand ?? null);
  const [account, setAccount] = useState('');
  const testAccount = testAccounts ? account.trim() : undefined;
  const press = (provider: SignInProvider) => (testAccount === undefined ? onSignIn(provider) : onSignIn(provider, testAccount));
  const disabled = busy || testAccount === '';
  return (
    <main className="account-screen" data-screen="signIn">
      <h1>{localize('Dovrane에 로그인')}</h1>
      <p className="account-lead">{localize('로그인하면 프로필·작업·목록이 이 계정의 다른 기기와 맞춰져요.')}</p>
      <div className="account-actions">
        {testAccounts ? <TestAccountField value={account} onChange={setAccount} language={currentLanguage()} /> : null}
        <SignInButton provider="apple" disabled={disabled} onClick={() => press('apple')} />
        <SignInButton provider="google" disabled={disabled} onClick={() => press('google')} />
        {busy && onCancel !== null ? (
          <button type="button" className="account-secondary" onClick={onCancel}>
            {localize('취소')}
          </button>
        ) : null}
      </div>
      {busy && link !== null ? (
        <p className="account-message" role="alert">
          {accountText('browserNotStarted')} <span className="account-link">{link}</span>
        </p>
      ) : null}
      {message !== null ? (
        <p className="account-message" role="alert">
          {message}
        </p>
      ) : null}
    </main>
  );
}
