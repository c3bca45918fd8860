import type { Auth } from 'firebase/auth';
import type { Firestore } from 'firebase/firestore';
import type { Functions } from 'firebase/functions';
import {
  AuthService,
  DesktopSignIn,
  DeviceStorage,
  SessionController,
  loadInstallationId,
  notifyPeersCall,
  openTabLock,
  setUpFirebase,
  type SessionDependencies,
} from '../account';
import { sharedDeviceCalendars } from '../calendar';
import { renderAppRoot } from '../root/render';
import { applyWindowTheme, currentTheme } from '../ui/theme';
import { OfflineRemote } from '../sync/engine';
import { RemoteStore } from '../sync/remoteStore';
import { UpdaterClient } from '../update';
import { startWorkMode } from '../work/links';
import { TaskNotificationSetting, browserNotificationApi } from '../work/remindersBrowser';
import type { PlannerSteps } from './planner';
import { watchSystemFormats } from './systemFormats';

// The planner's own steps, loaded once its busy screen is up; each module that owns a step adds
// it here as it is built.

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
