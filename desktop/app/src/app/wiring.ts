import { createElement } from 'react';
import { sharedDeviceCalendars } from '../calendar';
import { renderAppRoot } from '../root/render';
import { CaptureClient, QuickCaptureWindow } from '../capture';
import { applyWindowTheme, currentTheme, initTheme } from '../ui/theme';
import { UpdaterClient } from '../update';
import { FloatingTimerClient, startWorkMode } from '../work/links';
import { FloatingTimerWindow } from '../work/timerPage';
import type { AuxPages } from './aux';
import type { PageHooks, RouteStarts } from './bootstrap';
import type { PlannerSteps } from './planner';

// Each module that owns a step of the start adds it here as it is built.

export const pageHooks: PageHooks = {
  initTheme: () => initTheme(),
};

export const plannerSteps: PlannerSteps = {
  applyWindowAppearance: () => applyWindowTheme(currentTheme()),
  deviceCalendars: () => sharedDeviceCalendars(),
  createUpdater: () => new UpdaterClient(),
  startWorkMode: (canRun) => startWorkMode(canRun),
  renderApp: (props) => renderAppRoot(props),
};

export const auxPages: AuxPages = {
  capture: () => createElement(QuickCaptureWindow, { link: new CaptureClient() }),
  timer: () => createElement(FloatingTimerWindow, { link: new FloatingTimerClient() }),
};

export const routeStarts: RouteStarts = {
  aux: auxPages,
  planner: plannerSteps,
};
