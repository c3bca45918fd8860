export type Route =
  | { kind: 'signInPage' }
  | { kind: 'window'; label: string }
  | { kind: 'planner' };

export const SIGN_IN_PATH = '/desktop-sign-in';

/** What this page is: the browser sign-in page, an auxiliary window or the planner. */
export function parseRoute(location: Pick<Location, 'pathname' | 'search'>): Route {
  if (location.pathname === SIGN_IN_PATH) return { kind: 'signInPage' };
  const label = new URLSearchParams(location.search).get('window');
  if (label === null) return { kind: 'planner' };
  return { kind: 'window', label };
}
