import { StrictMode, type ReactNode } from 'react';
import type { Root } from 'react-dom/client';
import { isDesktop as shellPresent } from '../bridge';
import { localize } from '../i18n';
import { cloudEnvironment, webPlannerOrigin, type CloudEnvironment } from './config';
import { BusyScreen } from './screens';

/** Cloud handles of the set-up: application, auth service, document store and callables. */
export interface CloudHandles {
  app: unknown;
  auth: unknown;
  db: unknown;
  functions: unknown;
}

export interface SignInClient {
  cancel(): unknown;
  /** The link to open by hand when the browser could not be started. */
  readonly openByHand?: string | null;
  observe?(listener: () => void): () => void;
}

export interface UpdateClient {
  start(): unknown;
}

export interface PlannerLock {
  guard(): boolean;
}

export type Strings = typeof localize;

/** What the session controller is built from. */
export interface SessionDeps<Service = unknown, Lock extends PlannerLock = PlannerLock> {
  service: Service;
  lock: Lock;
  storage: unknown;
  remote: unknown;
  notifyPeers: () => Promise<unknown>;
  strings: Strings;
}

/** The app root's properties; desktop-only parts are absent in a browser and the other way round. */
export interface AppRootProps {
  session: unknown;
  notifications?: unknown;
  cancelSignIn?: () => void;
  signInHandOff?: SignInClient;
  deviceCalendars?: unknown;
  work?: unknown;
  updater?: UpdateClient;
  testAccounts?: boolean;
}

/**
 * The steps of the planner's start, each from the module that owns it. A step that is
 * absent is skipped; without `renderApp` the busy screen stays.
 */
export interface PlannerSteps {
  /** Step 2: the native window appearance; not awaited, its failure is its own to log. */
  applyWindowAppearance?: () => unknown;
  /** Step 3: read and watch the system formats; awaited, never fails the start. */
  watchSystemFormats?: () => Promise<unknown>;
  /** Step 4. */
  setUpCloud?: (environment: CloudEnvironment) => CloudHandles | Promise<CloudHandles>;
  /** Step 5, shell only. */
  createDesktopSignIn?: (origin: () => string) => SignInClient;
  createUpdater?: () => UpdateClient;
  /** Step 6: the auth service restored with the signed-in user. */
  restoreAccount?: (auth: unknown, signIn: SignInClient | undefined) => Promise<unknown>;
  /** Step 7: the callable "notifyPeers". */
  prepareNotifyPeers?: (functions: unknown) => (payload: { installationId: string }) => Promise<unknown>;
  /** Step 8. */
  openTabLock?: (name: string) => PlannerLock;
  /** Step 9 and what it is built from. */
  deviceStorage?: (scope: string) => unknown;
  remoteStore?: (db: unknown) => unknown;
  installationId?: () => string;
  createSession?: (deps: SessionDeps) => unknown;
  /** Step 10, browser only. */
  browserNotifications?: (lock: PlannerLock | undefined) => unknown;
  /** Step 11, shell only: the work-mode links; each logs its own failure. */
  startWorkMode?: (canAct: () => boolean) => Promise<unknown>;
  /** The shared device-calendars client, shell only. */
  deviceCalendars?: () => unknown;
  /** Step 12. */
  renderApp?: (props: AppRootProps) => ReactNode;
}

export interface PlannerOptions {
  isDesktop?: () => boolean;
  environment?: () => CloudEnvironment;
  origin?: () => string;
}

export const TAB_LOCK_NAME = 'planner';
export const DEVICE_SCOPE = 'device';

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return typeof (value as { then?: unknown } | null)?.then === 'function';
}

// Steps whose failures their own modules log; this only keeps a stray throw from ending the start.
function logged(message: string, error: unknown): void {
  console.error(message, error);
}

/**
 * The planner's start sequence: busy screen, the steps in order, then the app root. Steps given as
 * a loader are loaded after the busy screen is rendered, so it paints while the cloud code loads.
 */
export async function startPlanner(
  root: Root,
  given: PlannerSteps | (() => Promise<PlannerSteps>) = {},
  options: PlannerOptions = {},
): Promise<void> {
  const desktop = (options.isDesktop ?? shellPresent)();
  root.render(<BusyScreen />);
  const steps = typeof given === 'function' ? await given() : given;

  if (steps.applyWindowAppearance !== undefined) {
    try {
      const applied = steps.applyWindowAppearance();
      if (isThenable(applied)) {
        Promise.resolve(applied).catch((error: unknown) => logged('Dovrane could not set the window appearance', error));
      }
    } catch (error) {
      logged('Dovrane could not set the window appearance', error);
    }
  }

  if (steps.watchSystemFormats !== undefined) {
    try {
      await steps.watchSystemFormats();
    } catch (error) {
      logged('Dovrane could not read the system formats', error);
    }
  }

  const environment = (options.environment ?? cloudEnvironment)();
  const handles = steps.setUpCloud === undefined ? undefined : await steps.setUpCloud(environment);

  let signIn: SignInClient | undefined;
  let updater: UpdateClient | undefined;
  if (desktop) {
    signIn = steps.createDesktopSignIn?.(options.origin ?? webPlannerOrigin);
    updater = steps.createUpdater?.();
    updater?.start();
  }

  const service = steps.restoreAccount === undefined ? undefined : await steps.restoreAccount(handles?.auth, signIn);
  const callNotifyPeers = steps.prepareNotifyPeers?.(handles?.functions);
  const lock = steps.openTabLock?.(TAB_LOCK_NAME);

  let session: unknown;
  if (steps.createSession !== undefined && lock !== undefined) {
    const installationId = steps.installationId;
    session = steps.createSession({
      service,
      lock,
      storage: steps.deviceStorage?.(DEVICE_SCOPE),
      remote: steps.remoteStore?.(handles?.db),
      // The id is read again at every call.
      notifyPeers: () => {
        if (callNotifyPeers === undefined || installationId === undefined) return Promise.resolve(undefined);
        return callNotifyPeers({ installationId: installationId() });
      },
      strings: localize,
    });
  }

  const canAct = () => lock?.guard() ?? false;
  const notifications = desktop ? undefined : steps.browserNotifications?.(lock);

  let work: unknown;
  if (desktop && steps.startWorkMode !== undefined) {
    try {
      work = await steps.startWorkMode(canAct);
    } catch (error) {
      logged('Dovrane could not start work mode', error);
    }
  }

  if (steps.renderApp === undefined) return;
  const props: AppRootProps = { session };
  if (notifications !== undefined) props.notifications = notifications;
  if (signIn !== undefined) {
    const client = signIn;
    props.cancelSignIn = () => {
      client.cancel();
    };
    if (client.observe !== undefined) props.signInHandOff = client;
  }
  if (desktop) {
    const calendars = steps.deviceCalendars?.();
    if (calendars !== undefined) props.deviceCalendars = calendars;
  }
  if (work !== undefined) props.work = work;
  // The desktop signs in through the browser page; a browser on the local emulators names a test identity.
  if (!desktop && environment === 'emulator') props.testAccounts = true;
  if (updater !== undefined) props.updater = updater;
  root.render(<StrictMode>{steps.renderApp(props)}</StrictMode>);
}
