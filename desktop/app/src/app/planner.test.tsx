import { act } from '@testing-library/react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { localize } from '../i18n';
import { routePage } from './bootstrap';
import { startPlanner, type AppRootProps, type PlannerSteps } from './planner';

let root: Root;
let element: HTMLElement;

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  element = document.getElementById('root')!;
  root = createRoot(element);
});

afterEach(() => {
  act(() => root.unmount());
  vi.restoreAllMocks();
});

function recordingSteps(calls: string[]) {
  const handles = { app: 'app', auth: 'auth', db: 'db', functions: 'functions' };
  const signIn = { cancel: vi.fn(() => calls.push('cancel sign-in')) };
  const updater = { start: vi.fn(() => calls.push('updater.start')) };
  const lock = { guard: vi.fn(() => true) };
  let rendered: AppRootProps | undefined;
  let sessionDeps: Parameters<NonNullable<PlannerSteps['createSession']>>[0] | undefined;
  let workCheck: (() => boolean) | undefined;
  const notifyPeers = vi.fn(async (payload: { installationId: string }) => payload);
  let id = 0;
  const steps: PlannerSteps = {
    applyWindowAppearance: () => { calls.push('appearance'); },
    watchSystemFormats: async () => { calls.push('formats'); },
    setUpCloud: (env) => { calls.push(`cloud ${env}`); return handles; },
    createDesktopSignIn: (origin) => { calls.push(`sign-in ${origin()}`); return signIn; },
    createUpdater: () => { calls.push('updater'); return updater; },
    restoreAccount: async (auth, client) => { calls.push(`account ${String(auth)} ${client === signIn}`); return 'service'; },
    prepareNotifyPeers: (functions) => { calls.push(`notifyPeers ${String(functions)}`); return notifyPeers; },
    openTabLock: (name) => { calls.push(`lock ${name}`); return lock; },
    deviceStorage: (scope) => { calls.push(`storage ${scope}`); return 'storage'; },
    remoteStore: (db) => { calls.push(`remote ${String(db)}`); return 'remote'; },
    installationId: () => `id-${++id}`,
    createSession: (deps) => { calls.push('session'); sessionDeps = deps; return 'session'; },
    browserNotifications: (l) => { calls.push(`notifications ${l === lock}`); return 'notifications'; },
    startWorkMode: async (check) => { calls.push('work'); workCheck = check; return 'work'; },
    deviceCalendars: () => { calls.push('calendars'); return 'calendars'; },
    renderApp: (props) => { calls.push('render'); rendered = props; return <div id="app-root" />; },
  };
  return {
    steps, signIn, updater, lock, notifyPeers,
    rendered: () => rendered, sessionDeps: () => sessionDeps, workCheck: () => workCheck,
  };
}

const options = (desktop: boolean) => ({ isDesktop: () => desktop, environment: () => 'prod' as const, origin: () => 'https://web.example' });

describe('startPlanner', () => {
  it('shows the busy screen before loading steps given as a loader, then runs them', async () => {
    const calls: string[] = [];
    const t = recordingSteps(calls);
    let load!: (steps: PlannerSteps) => void;
    const loader = () => new Promise<PlannerSteps>((resolve) => { calls.push('load'); load = resolve; });
    let pending!: Promise<void>;
    await act(async () => { pending = startPlanner(root, loader, options(true)); await Promise.resolve(); });
    expect(calls).toEqual(['load']);
    expect(element.querySelector('main.account-screen[aria-busy="true"]')).not.toBeNull();
    await act(async () => { load(t.steps); await pending; });
    expect(calls.slice(0, 3)).toEqual(['load', 'appearance', 'formats']);
    expect(calls.at(-1)).toBe('render');
  });

  it('runs the desktop steps in order and renders the app root', async () => {
    const calls: string[] = [];
    const t = recordingSteps(calls);
    await act(() => startPlanner(root, t.steps, options(true)));
    expect(calls).toEqual([
      'appearance', 'formats', 'cloud prod', 'sign-in https://web.example', 'updater', 'updater.start',
      'account auth true', 'notifyPeers functions', 'lock planner', 'storage device', 'remote db', 'session',
      'work', 'calendars', 'render',
    ]);
    const props = t.rendered()!;
    expect(Object.keys(props).sort()).toEqual(['cancelSignIn', 'deviceCalendars', 'session', 'updater', 'work']);
    expect(props).toMatchObject({ session: 'session', deviceCalendars: 'calendars', work: 'work', updater: t.updater });
    props.cancelSignIn!();
    expect(t.signIn.cancel).toHaveBeenCalledOnce();
    expect(element.querySelector('#app-root')).not.toBeNull();
    expect(element.querySelector('[aria-busy]')).toBeNull();

    const deps = t.sessionDeps()!;
    expect(deps).toMatchObject({ service: 'service', lock: t.lock, storage: 'storage', remote: 'remote', strings: localize });
    await deps.notifyPeers();
    await deps.notifyPeers();
    expect(t.notifyPeers.mock.calls).toEqual([[{ installationId: 'id-1' }], [{ installationId: 'id-2' }]]);
    t.lock.guard.mockReturnValue(false);
    expect(t.workCheck()!()).toBe(false);
  });

  it('starts in a browser without the desktop parts and with notifications', async () => {
    const calls: string[] = [];
    const t = recordingSteps(calls);
    await act(() => startPlanner(root, t.steps, options(false)));
    expect(calls).toEqual([
      'appearance', 'formats', 'cloud prod', 'account auth false', 'notifyPeers functions', 'lock planner',
      'storage device', 'remote db', 'session', 'notifications true', 'render',
    ]);
    expect(t.rendered()).toEqual({ session: 'session', notifications: 'notifications' });
  });

  it('shows the busy screen until the app root replaces it', async () => {
    let finish!: () => void;
    const formats = new Promise<void>((resolve) => { finish = resolve; });
    let pending!: Promise<void>;
    act(() => {
      pending = startPlanner(root, { watchSystemFormats: () => formats, renderApp: () => <div id="app-root" /> }, options(false));
    });
    const busy = element.querySelector('main')!;
    expect(busy.className).toBe('account-screen');
    expect(busy.getAttribute('aria-busy')).toBe('true');
    expect(busy.childNodes).toHaveLength(0);
    await act(async () => { finish(); await pending; });
    expect(element.querySelector('#app-root')).not.toBeNull();
  });

  it('keeps the busy screen while the app root is not there', async () => {
    await act(() => startPlanner(root, {}, options(true)));
    expect(element.querySelector('main')!.getAttribute('aria-busy')).toBe('true');
  });

  it('does not wait for the window appearance and goes on after logged failures', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    const t = recordingSteps(calls);
    t.steps.applyWindowAppearance = () => new Promise(() => {});
    t.steps.watchSystemFormats = () => Promise.reject(new Error('formats'));
    t.steps.startWorkMode = () => Promise.reject(new Error('work'));
    await act(() => startPlanner(root, t.steps, options(true)));
    expect(calls.at(-1)).toBe('render');
    expect(t.rendered()!.work).toBeUndefined();
    expect(log).toHaveBeenCalledTimes(2);

    t.steps.applyWindowAppearance = () => { throw new Error('appearance'); };
    await act(() => startPlanner(root, t.steps, options(true)));
    expect(calls.filter((c) => c === 'render')).toHaveLength(2);
  });

  it('fails when the account restore rejects, after the update client started', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    const t = recordingSteps(calls);
    const failure = new Error('restore failed');
    t.steps.restoreAccount = () => Promise.reject(failure);
    await act(async () => {
      await routePage(root, { pathname: '/index.html', search: '' }, { planner: t.steps, plannerOptions: options(true) });
    });
    expect(t.updater.start).toHaveBeenCalledOnce();
    expect(calls).not.toContain('lock planner');
    expect(calls).not.toContain('render');
    expect(log).toHaveBeenCalledWith('Dovrane failed to start', failure);
    expect(element.querySelector('main')!.getAttribute('data-screen')).toBe('startFailed');
  });

  it.each([['openTabLock'], ['createSession']] as const)('fails when %s throws', async (step) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = recordingSteps([]);
    t.steps[step] = () => { throw new Error(step); };
    await act(async () => {
      await routePage(root, { pathname: '/', search: '' }, { planner: t.steps, plannerOptions: options(false) });
    });
    expect(log).toHaveBeenCalledWith('Dovrane failed to start', new Error(step));
    expect(element.querySelector('[data-screen="startFailed"]')).not.toBeNull();
  });
});
