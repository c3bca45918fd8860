import { createElement } from 'react';
import { initTheme } from '../ui/theme';
import type { AuxPages } from './aux';
import type { PageHooks, RouteStarts } from './bootstrap';

// The entry holds only what every page needs; each route loads its own code, so the auxiliary
// windows never load the cloud SDK or the planner's views, and the planner paints its busy screen
// before they arrive.

export const pageHooks: PageHooks = {
  initTheme: () => initTheme(),
};

export const auxPages: AuxPages = {
  capture: async () => {
    const [{ CaptureClient }, { QuickCaptureWindow }] = await Promise.all([
      import('../capture/client'),
      import('../capture/QuickCaptureWindow'),
    ]);
    return createElement(QuickCaptureWindow, { link: new CaptureClient() });
  },
  timer: async () => {
    const [{ FloatingTimerClient }, { FloatingTimerWindow }] = await Promise.all([
      import('../work/links'),
      import('../work/timerPage'),
    ]);
    return createElement(FloatingTimerWindow, { link: new FloatingTimerClient() });
  },
};

export const routeStarts: RouteStarts = {
  aux: auxPages,
  signInPage: async (root, environment) => (await import('../account')).startSignInPage(root, environment),
  planner: async () => (await import('./plannerWiring')).plannerSteps,
};
