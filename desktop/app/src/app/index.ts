export { renderAuxWindow, type AuxPages } from './aux';
export { boot, routePage, setUpPage, type PageHooks, type RouteStarts } from './bootstrap';
export { CLOUD_ENV_SETTING, cloudEnvironment, webPlannerOrigin, type CloudEnvironment } from './config';
export {
  DEVICE_SCOPE,
  startPlanner,
  TAB_LOCK_NAME,
  type AppRootProps,
  type CloudHandles,
  type PlannerLock,
  type PlannerOptions,
  type PlannerSteps,
  type SessionDeps,
  type SignInClient,
  type UpdateClient,
} from './planner';
export { parseRoute, SIGN_IN_PATH, type Route } from './route';
export { BusyScreen, EmptyWindow, START_FAILED_LOG, START_FAILED_TEXT, StartFailedScreen } from './screens';
