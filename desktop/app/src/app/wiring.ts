import type { Auth } from 'firebase/auth';
import type { Firestore } from 'firebase/firestore';
import type { Functions } from 'firebase/functions';
import { createElement } from 'react';
import {
  AuthService,
  DesktopSignIn,
  DeviceStorage,
  SessionController,
  loadInstallationId,
  notifyPeersCall,
  openTabLock,
  setUpFirebase,
  startSignInPage,
  type SessionDependencies,
} from '../account';
import { sharedDeviceCalendars } from '../calendar';
import { renderAppRoot } from '../root/render';
import { CaptureClient, QuickCaptureWindow } from '../capture';
import { applyWindowTheme, currentTheme, initTheme } from '../ui/theme';
import { OfflineRemote } from '../sync/engine';
import { RemoteStore } from '../sync/remoteStore';
import { UpdaterClient } from '../update';
import { FloatingTimerClient, startWorkMode } from '../work/links';
import { TaskNotificationSetting, browserNotificationApi } from '../work/remindersBrowser';
import { FloatingTimerWindow } from '../work/timerPage';
import type { AuxPages } from './aux';
import type { PageHooks, RouteStarts } from './bootstrap';
import type { PlannerSteps } from './planner';
import { watchSystemFormats } from './systemFormats';

// Each module that owns a step of the start adds it here as it is built.

export const pageHooks: PageHooks = {
  initTheme: () => initTheme(),
};

export const plannerSteps: PlannerSteps = {
  applyWindowAppearance: () => applyWindowTheme(currentTheme()),
  watchSystemFormats: () => watchSystemFormats(),
  deviceCalendars: () => sharedDeviceCalendars(),
  createUpdater: () => new UpdaterClient(),
  setUpCloud: (environment) => setUpFirebase(environment),
  createDesktopSignIn: (origin) => new DesktopSignIn(origin),
  restoreAccount: (auth, signIn) => AuthService.create(auth as Auth, (signIn as DesktopSignIn | undefined) ?? null),
  prepareNotifyPeers: (functions) => notifyPeersCall(functions as Functions),
  openTabLock: (name) => openTabLock(name),
  installationId: () => loadInstallationId(),
  deviceStorage: (scope) => new DeviceStorage(scope),
  remoteStore: (db) => (db === undefined ? undefined : new RemoteStore(db as Firestore)),
  // Without a cloud store the session runs offline rather than not at all.
  createSession: (deps) => new SessionController({ ...deps, remote: deps.remote ?? new OfflineRemote() } as unknown as SessionDependencies),
  browserNotifications: (lock) => {
    const guard = () => lock?.guard() ?? false;
    return { setting: new TaskNotificationSetting({ guard }), api: browserNotificationApi(), canFire: guard };
  },
  startWorkMode: (canRun) => startWorkMode(canRun),
  renderApp: (props) => renderAppRoot(props),
};

export const auxPages: AuxPages = {
  capture: () => createElement(QuickCaptureWindow, { link: new CaptureClient() }),
  timer: () => createElement(FloatingTimerWindow, { link: new FloatingTimerClient() }),
};

export const routeStarts: RouteStarts = {
  aux: auxPages,
  signInPage: (root, environment) => startSignInPage(root, environment),
  planner: plannerSteps,
};
