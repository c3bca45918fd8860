import { act } from '@testing-library/react';
import type { ReactElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentLanguage, setLanguage } from '../i18n';
import { routePage, setUpPage } from './bootstrap';
import { cloudEnvironment } from './config';

let root: Root;
let element: HTMLElement;

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  element = document.getElementById('root')!;
  root = setUpPage();
});

afterEach(() => {
  act(() => root.unmount());
  vi.restoreAllMocks();
  setLanguage('ko');
});

async function route(pathname: string, search: string, starts = {}) {
  let result;
  await act(async () => {
    result = await routePage(root, { pathname, search }, starts);
  });
  return result;
}

describe('page set-up', () => {
  it('sets the language on the page and calls the theme hook', () => {
    const initTheme = vi.fn();
    document.documentElement.lang = 'xx';
    const second = setUpPage({ initTheme });
    expect(document.documentElement.lang).toBe(currentLanguage());
    expect(initTheme).toHaveBeenCalledOnce();
    act(() => second.unmount());
  });
});

describe('auxiliary windows', () => {
  it.each([['main'], [''], ['settings']])('label %j renders an empty main', async (label) => {
    const planner = { renderApp: vi.fn(), openTabLock: vi.fn(), setUpCloud: vi.fn() };
    expect(await route('/index.html', `?window=${label}`, { planner })).toEqual({ kind: 'window', label });
    const main = element.querySelector('main')!;
    expect(main.getAttribute('data-window')).toBe(label);
    expect(main.childNodes).toHaveLength(0);
    expect(planner.renderApp).not.toHaveBeenCalled();
    expect(planner.openTabLock).not.toHaveBeenCalled();
    expect(planner.setUpCloud).not.toHaveBeenCalled();
  });

  it.each([['timer'], ['capture']])('label %s renders its page in strict mode', async (label) => {
    const builds: string[] = [];
    const aux = {
      timer: () => { builds.push('timer'); return <section id="timer-page" />; },
      capture: () => { builds.push('capture'); return <section id="capture-page" />; },
    };
    await route('/index.html', `?window=${label}`, { aux });
    expect(builds).toEqual([label]);
    expect(element.querySelector(`#${label}-page`)).not.toBeNull();
  });

  it('renders a page whose builder loads its code first', async () => {
    let loaded!: (node: ReactElement) => void;
    const capture = () => new Promise<ReactElement>((resolve) => { loaded = resolve; });
    let done = false;
    const pending = routePage(root, { pathname: '/', search: '?window=capture' }, { aux: { capture } });
    void pending.then(() => { done = true; });
    await act(async () => { await Promise.resolve(); });
    expect(element.querySelector('#capture-page')).toBeNull();
    expect(done).toBe(false);
    await act(async () => { loaded(<section id="capture-page" />); await pending; });
    expect(element.querySelector('#capture-page')).not.toBeNull();
  });

  it('renders the page on a later microtask', async () => {
    const timer = vi.fn(() => <section />);
    const pending = routePage(root, { pathname: '/', search: '?window=timer' }, { aux: { timer } });
    expect(timer).not.toHaveBeenCalled();
    await act(async () => { await pending; });
    expect(timer).toHaveBeenCalledOnce();
  });
});

describe('sign-in page', () => {
  it('wins over the window key and gets the cloud environment', async () => {
    const signInPage = vi.fn();
    const aux = { timer: vi.fn() };
    expect(await route('/desktop-sign-in', '?window=timer', { signInPage, aux })).toEqual({ kind: 'signInPage' });
    expect(signInPage).toHaveBeenCalledWith(root, cloudEnvironment());
    expect(aux.timer).not.toHaveBeenCalled();
  });
});

describe('start failure', () => {
  it.each([
    ['a throwing sign-in page', '/desktop-sign-in', '', { signInPage: () => { throw new Error('boom'); } }],
    ['a rejecting sign-in page', '/desktop-sign-in', '', { signInPage: () => Promise.reject(new Error('boom')) }],
    ['a throwing page builder', '/', '?window=capture', { aux: { capture: () => { throw new Error('boom'); } } }],
    ['a rejecting account restore', '/', '', { planner: { restoreAccount: () => Promise.reject(new Error('boom')), renderApp: () => <p /> } }],
    ['a throwing cloud set-up', '/', '', { planner: { setUpCloud: () => { throw new Error('boom'); } } }],
    ['an unknown cloud environment', '/', '', { plannerOptions: { environment: () => cloudEnvironment('staging') } }],
  ])('after %s shows the start-failure screen and logs', async (_name, pathname, search, starts) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    setLanguage('en');
    await route(pathname, search, starts);
    const main = element.querySelector('main')!;
    expect(main.className).toBe('account-screen');
    expect(main.getAttribute('data-screen')).toBe('startFailed');
    expect(main.querySelectorAll('p')).toHaveLength(1);
    const alert = main.querySelector('p')!;
    expect(alert.getAttribute('role')).toBe('alert');
    expect(alert.className).toBe('account-lead');
    expect(alert.textContent).toBe("Couldn't open Dovrane. Reload the page.");
    expect(log).toHaveBeenCalledWith('Dovrane failed to start', expect.any(Error));
  });

  it('speaks Korean by default', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setLanguage('ko');
    await route('/', '', { planner: { setUpCloud: () => { throw new Error('x'); } } });
    expect(element.textContent).toBe('Dovrane를 열지 못했어요. 페이지를 새로 고쳐 주세요.');
  });
});

describe('cloud environment', () => {
  it.each([['prod'], ['dev'], ['emulator']])('accepts %s', (name) => {
    expect(cloudEnvironment(name)).toBe(name);
  });

  it.each([['staging'], [''], ['PROD']])('refuses %j naming the setting and the value', (name) => {
    expect(() => cloudEnvironment(name)).toThrow(
      `The build setting DOVRANE_CLOUD_ENV must be "prod", "dev" or "emulator", but it is "${name}"`,
    );
  });

  it('is fixed by the build', () => {
    expect(cloudEnvironment()).toBe(import.meta.env.DOVRANE_CLOUD_ENV ?? 'prod');
  });
});
