import { createRoot, type Root } from 'react-dom/client';
import { currentLanguage, setLanguage } from '../i18n';
import { renderAuxWindow, type AuxPages } from './aux';
import { cloudEnvironment, type CloudEnvironment } from './config';
import { startPlanner, type PlannerOptions, type PlannerSteps } from './planner';
import { parseRoute, type Route } from './route';
import { BusyScreen, START_FAILED_LOG, StartFailedScreen } from './screens';

export interface PageHooks {
  /** Applies the stored theme and follows its changes from other windows. */
  initTheme?: () => void;
}

/** Module set-up, once per page before routing: language, theme, the one rendering root. */
export function setUpPage(hooks: PageHooks = {}, doc: Document = document): Root {
  setLanguage(currentLanguage());
  hooks.initTheme?.();
  const element = doc.getElementById('root');
  if (element === null) throw new Error('Dovrane needs the element #root');
  return createRoot(element);
}

export interface RouteStarts {
  /** The browser sign-in page on the root, for the build's cloud environment. */
  signInPage?: (root: Root, environment: CloudEnvironment) => unknown;
  aux?: AuxPages;
  /** The planner's steps, or a loader of them that runs once the busy screen is up. */
  planner?: PlannerSteps | (() => Promise<PlannerSteps>);
  plannerOptions?: PlannerOptions;
}

async function startRoute(route: Route, root: Root, starts: RouteStarts): Promise<void> {
  switch (route.kind) {
    case 'signInPage': {
      await Promise.resolve();
      const environment = cloudEnvironment();
      if (starts.signInPage === undefined) {
        root.render(<BusyScreen />);
        return;
      }
      await starts.signInPage(root, environment);
      return;
    }
    case 'window':
      await Promise.resolve();
      await renderAuxWindow(route.label, root, starts.aux);
      return;
    case 'planner':
      await startPlanner(root, starts.planner, starts.plannerOptions);
  }
}

/** Routes the page once; a start that fails ends in the start-failure screen. */
export async function routePage(
  root: Root,
  location: Pick<Location, 'pathname' | 'search'>,
  starts: RouteStarts = {},
): Promise<Route> {
  const route = parseRoute(location);
  try {
    await startRoute(route, root, starts);
  } catch (error) {
    console.error(START_FAILED_LOG, error);
    root.render(<StartFailedScreen />);
  }
  return route;
}

/** The script's entry: set the page up, then route it. */
export function boot(starts: RouteStarts = {}, hooks: PageHooks = {}): Promise<Route> {
  const root = setUpPage(hooks);
  return routePage(root, window.location, starts);
}
