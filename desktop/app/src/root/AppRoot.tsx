import { useState, type ReactNode } from 'react';
import { localize } from '../i18n';
import { Planner, type PlannerSlots } from '../planner/Planner';
import { ReplacementPromptDialog, SignOutDialog, SignOutQuestionDialog } from '../ui/kit';
import { UpdateBanner } from '../update/views';
import type { UpdaterClient } from '../update/updaterClient';
import type { DeviceCalendars } from '../calendar/deviceCalendars';
import type { WorkBundle } from '../work/links';
import type { BrowserNotifications, SyncStatusTexts } from './AccountSheet';
import { accountViewOf, useSessionUpdates, type RootSession } from './session';
import { SignInScreen, type HandOffLink } from './SignInScreen';

export interface AppRootProps extends PlannerSlots {
  session: RootSession;
  notifications?: BrowserNotifications | null;
  cancelSignIn?: (() => void) | null;
  /** The desktop sign-in, for the link to open by hand when the browser could not be started. */
  signInHandOff?: HandOffLink | null;
  /** The web planner against the local emulators: sign-in by a named test identity. */
  testAccounts?: boolean;
  deviceCalendars?: DeviceCalendars | null;
  work?: WorkBundle | null;
  updater?: UpdaterClient | null;
  /** The status words of the account sheet; the account layer's by default. */
  syncStatusText?: SyncStatusTexts;
}

export function BusyAccountScreen() {
  return <main className="account-screen" aria-busy="true" data-screen="loading" />;
}

function slotsOf(props: AppRootProps): Partial<Pick<AppRootProps, 'syncStatusText' | 'listPanel' | 'taskEditor' | 'systemFormats'>> {
  const slots: Partial<Pick<AppRootProps, 'syncStatusText' | 'listPanel' | 'taskEditor' | 'systemFormats'>> = {};
  if (props.syncStatusText !== undefined) slots.syncStatusText = props.syncStatusText;
  if (props.listPanel !== undefined) slots.listPanel = props.listPanel;
  if (props.taskEditor !== undefined) slots.taskEditor = props.taskEditor;
  if (props.systemFormats !== undefined) slots.systemFormats = props.systemFormats;
  return slots;
}

function screenOf(session: RootSession, props: AppRootProps, openSignOut: () => void): ReactNode {
  switch (session.screen) {
    case 'otherTab':
      return (
        <main className="account-screen" data-screen="otherTab">
          <p className="account-lead">{localize('다른 탭에서 열려 있어요')}</p>
        </main>
      );
    case 'signIn':
      return (
        <SignInScreen
          busy={session.busy}
          message={session.message}
          onSignIn={(provider, testAccount) => {
            void (testAccount === undefined ? session.signIn(provider) : session.signIn(provider, testAccount));
          }}
          onCancel={props.cancelSignIn ?? null}
          handOff={props.signInHandOff ?? null}
          testAccounts={props.testAccounts === true}
        />
      );
    case 'planner': {
      const store = session.store;
      if (store === null) return <BusyAccountScreen />;
      return (
        <Planner
          store={store}
          onSignOut={openSignOut}
          accountDataReady={session.accountDataReady}
          account={accountViewOf(session)}
          notifications={props.notifications ?? null}
          deviceCalendars={props.deviceCalendars ?? null}
          work={props.work ?? null}
          updater={props.updater ?? null}
          {...slotsOf(props)}
        />
      );
    }
    default:
      return <BusyAccountScreen />;
  }
}

/** The planner page's top component: follows the session's screen and its account questions. */
export function AppRoot(props: AppRootProps) {
  const { session, updater = null } = props;
  useSessionUpdates(session);
  const [confirmingSignOut, setConfirmingSignOut] = useState(false);
  const question = session.signOutQuestion;
  const prompt = session.replacementPrompt;
  return (
    <>
      {screenOf(session, props, () => setConfirmingSignOut(true))}
      {updater !== null ? <UpdateBanner updater={updater} /> : null}
      {confirmingSignOut && session.screen === 'planner' ? (
        <SignOutDialog
          keepsDeviceData={session.signOutKeepsDeviceData}
          onCancel={() => setConfirmingSignOut(false)}
          onConfirm={() => {
            setConfirmingSignOut(false);
            void session.requestSignOut();
          }}
        />
      ) : null}
      {question !== null ? (
        <SignOutQuestionDialog
          prompt={question}
          onCancel={() => {
            session.dismissSignOutQuestion();
          }}
          onSignOutAnyway={() => {
            void session.signOutAnyway();
          }}
        />
      ) : null}
      {prompt !== null ? (
        <ReplacementPromptDialog
          prompt={prompt}
          onContinue={() => {
            void session.continueReplacement();
          }}
          onKeep={() => {
            void session.cancelReplacement();
          }}
        />
      ) : null}
    </>
  );
}
