import type { ReactNode } from 'react';
import type { AppRootProps as StartedProps } from '../app/planner';
import { BusyScreen } from '../app/screens';
import { systemFormatsSource } from '../app/systemFormats';
import { AppRoot, type AppRootProps } from './AppRoot';
import type { RootSession } from './session';

function isSession(value: unknown): value is RootSession {
  const session = value as Partial<RootSession> | null | undefined;
  return typeof session?.observe === 'function' && typeof session.screen === 'string';
}

/** The app root over what the start sequence built; without a session the busy screen stays. */
export function renderAppRoot(started: StartedProps): ReactNode {
  if (!isSession(started.session)) return <BusyScreen />;
  // The start's steps build exactly these services; the start itself keeps them untyped.
  const props: AppRootProps = { session: started.session, systemFormats: systemFormatsSource };
  if (started.notifications !== undefined) props.notifications = started.notifications as AppRootProps['notifications'];
  if (started.cancelSignIn !== undefined) props.cancelSignIn = started.cancelSignIn;
  if (started.signInHandOff !== undefined) props.signInHandOff = started.signInHandOff;
  if (started.deviceCalendars !== undefined) props.deviceCalendars = started.deviceCalendars as AppRootProps['deviceCalendars'];
  if (started.work !== undefined) props.work = started.work as AppRootProps['work'];
  if (started.updater !== undefined) props.updater = started.updater as AppRootProps['updater'];
  if (started.testAccounts === true) props.testAccounts = true;
  return <AppRoot {...props} />;
}
