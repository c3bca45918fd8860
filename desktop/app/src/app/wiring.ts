import { createElement } from 'react';
import { sharedDeviceCalendars } from '../calendar';
import { CaptureClient, QuickCaptureWindow } from '../capture';
import { applyWindowTheme, currentTheme, initTheme } from '../ui/theme';
import { UpdaterClient } from '../update';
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
};

export const auxPages: AuxPages = {
  capture: () => createElement(QuickCaptureWindow, { link: new CaptureClient() }),
};

export const routeStarts: RouteStarts = {
  aux: auxPages,
  planner: plannerSteps,
};
