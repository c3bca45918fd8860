import { signInWithCredential, signInWithPopup, type Auth } from 'firebase/auth';
import { useState, type ReactNode } from 'react';
import type { Root } from 'react-dom/client';
import { currentLanguage, localize, type Language, type Localize } from '../i18n';
import { failureKindOf, providerObject, testIdentityCredential, type SignInProvider } from './auth';
import { desktopSignInTokenCall, setUpFirebase, type CloudEnvironment, type CloudSettings } from './cloud';
import { callbackUrl, parseSignInLink } from './desktopSignIn';
import { accountText } from './texts';

export type PagePhase = 'ready' | 'working' | 'sending';

export interface DesktopSignInPageProps {
  search: string;
  /** With `testAccount` the e-mail of the local test identity the user typed. */
  signIn(provider: SignInProvider, testAccount?: string): Promise<unknown>;
  /** Against the local emulators the provider is answered by a test identity the user names. */
  testAccounts?: boolean;
  mintToken(): Promise<string>;
  send(url: string, fields: Record<string, string>): void;
  language: Language;
  t?: Localize;
}

/** The provider's sign-in button, with the mark the style sheet draws. */
export function SignInButton({ provider, disabled, onClick, t = localize }: { provider: SignInProvider; disabled: boolean; onClick: () => void; t?: Localize }): ReactNode {
  return (
    <button type="button" className="sign-in-button" data-provider={provider} disabled={disabled} onClick={onClick}>
      <span className="sign-in-mark" aria-hidden="true" />
      {provider === 'apple' ? t('Apple로 로그인') : t('Google로 로그인')}
    </button>
  );
}

/** The e-mail of the local test identity that answers the provider against the emulators. */
export function TestAccountField({ value, onChange, language }: { value: string; onChange: (value: string) => void; language: Language }): ReactNode {
  return (
    <label className="account-lead">
      {accountText('testAccount', language)}{' '}
      <input type="email" name="testAccount" autoComplete="email" value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

/** Posts the fields to the loopback callback with a hidden form; the browser follows the answer. */
export function postForm(url: string, fields: Record<string, string>, doc: Document = document): void {
  const form = doc.createElement('form');
  form.method = 'post';
  form.action = url;
  form.hidden = true;
  for (const [name, value] of Object.entries(fields)) {
    const input = doc.createElement('input');
    input.type = 'hidden';
    input.name = name;
    input.value = value;
    form.appendChild(input);
  }
  doc.body.appendChild(form);
  form.submit();
}

/** The browser page that signs in for the desktop application. */
export function DesktopSignInPage(props: DesktopSignInPageProps): ReactNode {
  const t = props.t ?? localize;
  const [link] = useState(() => parseSignInLink(props.search));
  const [phase, setPhase] = useState<PagePhase>('ready');
  const [failed, setFailed] = useState(false);
  const [account, setAccount] = useState('');
  const testAccount = props.testAccounts === true ? account.trim() : undefined;

  const heading = <h1>{t('Dovrane 앱에 로그인')}</h1>;
  if (link === null) {
    return (
      <main className="account-screen" data-screen="desktopSignIn">
        {heading}
        <p className="account-message" role="alert">
          {t('로그인 링크가 올바르지 않아요. Dovrane 앱에서 다시 시도해 주세요.')}
        </p>
      </main>
    );
  }

  const press = async (): Promise<void> => {
    setFailed(false);
    setPhase('working');
    try {
      await (testAccount === undefined ? props.signIn(link.provider) : props.signIn(link.provider, testAccount));
    } catch (error) {
      setPhase('ready');
      if (failureKindOf(error) !== 'cancelled') setFailed(true);
      return;
    }
    try {
      const token = await props.mintToken();
      setPhase('sending');
      props.send(callbackUrl(link.port), { state: link.state, token, lang: props.language });
    } catch {
      setPhase('ready');
      setFailed(true);
    }
  };

  return (
    <main className="account-screen" data-screen="desktopSignIn">
      {heading}
      <p className="account-lead">
        {t('여기서 로그인하면 Dovrane 앱도 같은 계정으로 로그인돼요.')} {t('Dovrane 앱에서 연 경우에만 계속하세요.')}
      </p>
      {phase === 'sending' ? (
        <p className="account-lead" role="status">
          {t('Dovrane 앱으로 보내는 중…')}
        </p>
      ) : (
        <div className="account-actions">
          {props.testAccounts === true ? <TestAccountField value={account} onChange={setAccount} language={props.language} /> : null}
          <SignInButton
            provider={link.provider}
            disabled={phase !== 'ready' || testAccount === ''}
            onClick={() => void press()}
            t={t}
          />
        </div>
      )}
      {failed && (
        <p className="account-message" role="alert">
          {t('로그인하지 못했어요. 잠시 후 다시 시도해 주세요.')}
        </p>
      )}
    </main>
  );
}

/** The "/desktop-sign-in" page: a second cloud app with in-memory auth, and the page. */
export function startSignInPage(root: Root, environment: CloudEnvironment, settings?: CloudSettings, search: string = location.search): void {
  const handles = setUpFirebase(environment, settings, { memoryAuth: true, desktop: false });
  const auth: Auth = handles.auth;
  const mint = desktopSignInTokenCall(handles.functions);
  root.render(
    <DesktopSignInPage
      search={search}
      signIn={(provider, testAccount) =>
        testAccount === undefined ? signInWithPopup(auth, providerObject(provider)) : signInWithCredential(auth, testIdentityCredential(provider, testAccount))
      }
      testAccounts={environment === 'emulator'}
      mintToken={mint}
      send={(url, fields) => postForm(url, fields)}
      language={currentLanguage()}
    />,
  );
}
