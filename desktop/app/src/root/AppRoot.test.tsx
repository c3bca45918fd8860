import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge } from '../capture/testBridge';
import { localize, setLanguage } from '../i18n';
import { SignOutPrompt } from '../ui/kit';
import { storeWithTasks, task } from '../store/testKit';
import { UpdaterClient } from '../update/updaterClient';
import type { ListPanelSlotProps } from '../planner';
import { AppRoot } from './AppRoot';
import { renderAppRoot } from './render';
import { accountViewOf } from './session';
import { FakeSession, plainStatusText } from './testSession';

const NOW = Date.parse('2026-03-10T09:00:00Z');

beforeEach(() => setLanguage('en'));
afterEach(() => cleanup());

function plannerSession(): FakeSession {
  const session = new FakeSession();
  session.store = storeWithTasks([task({ id: 'a', title: 'Write', date: '2026-03-10' })], NOW).store;
  session.screen = 'planner';
  return session;
}

async function readyUpdater(): Promise<UpdaterClient> {
  const client = new UpdaterClient(fakeBridge({ check_for_update: () => ({ kind: 'ready', version: '2.0.0' }) }));
  await client.check();
  return client;
}

describe('AppRoot screens', () => {
  it.each(['loading', 'planner'] as const)('shows the busy screen for %s without a store', (screenName) => {
    const session = new FakeSession();
    session.screen = screenName;
    const { container } = render(<AppRoot session={session} />);
    const main = container.querySelector('main.account-screen')!;
    expect(main.getAttribute('aria-busy')).toBe('true');
    expect(main.getAttribute('data-screen')).toBe('loading');
    expect(container.querySelector('.planner')).toBeNull();
  });

  it('follows the session from loading to the other-tab notice', () => {
    const session = new FakeSession();
    const { container } = render(<AppRoot session={session} />);
    expect(session.observers).toBe(1);
    act(() => session.set({ screen: 'otherTab' }));
    const main = container.querySelector('main[data-screen="otherTab"]')!;
    expect(within(main as HTMLElement).getByText('Open in another tab').className).toBe('account-lead');
  });

  it('shows the planner once the store is there', () => {
    const session = new FakeSession();
    session.screen = 'planner';
    const { container } = render(<AppRoot session={session} />);
    act(() => session.set({ store: storeWithTasks([], NOW).store }));
    expect(container.querySelector('main.planner[data-screen="planner"]')).not.toBeNull();
  });

  it('stops observing when unmounted', () => {
    const session = new FakeSession();
    const view = render(<AppRoot session={session} />);
    view.unmount();
    expect(session.observers).toBe(0);
  });
});

describe('sign-in screen', () => {
  it('signs in with the chosen provider and shows the failure text', () => {
    const session = new FakeSession();
    session.screen = 'signIn';
    session.message = 'Sign-in failed';
    render(<AppRoot session={session} />);
    expect(screen.getByRole('heading', { name: 'Sign in to Dovrane' })).toBeTruthy();
    const apple = screen.getByRole('button', { name: 'Sign in with Apple' });
    expect(apple.getAttribute('data-provider')).toBe('apple');
    expect(apple.querySelector('.sign-in-mark')?.getAttribute('aria-hidden')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Google' }));
    fireEvent.click(apple);
    expect(session.calls).toEqual(['signIn:google', 'signIn:apple']);
    expect(screen.getByRole('alert').textContent).toBe('Sign-in failed');
  });

  it.each([
    ['desktop sign-in running', true, true],
    ['browser tab while busy', false, false],
  ])('%s: buttons disabled, cancel shown = %s', (_name, withCancel, cancelShown) => {
    const session = new FakeSession();
    session.screen = 'signIn';
    session.busy = true;
    const cancelSignIn = vi.fn();
    render(<AppRoot session={session} cancelSignIn={withCancel ? cancelSignIn : null} />);
    expect((screen.getByRole('button', { name: 'Sign in with Apple' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Sign in with Google' }) as HTMLButtonElement).disabled).toBe(true);
    const cancel = screen.queryByRole('button', { name: 'Cancel' });
    expect(cancel !== null).toBe(cancelShown);
    if (cancel !== null) {
      expect(cancel.className).toBe('account-secondary');
      fireEvent.click(cancel);
      expect(cancelSignIn).toHaveBeenCalledTimes(1);
    }
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each(['the app root', 'what the start sequence renders'])('while waiting shows the link to open by hand when the browser could not be started, through %s', (through) => {
    const session = new FakeSession();
    session.screen = 'signIn';
    session.busy = true;
    const listeners = new Set<() => void>();
    const handOff = { openByHand: null as string | null, observe: (l: () => void) => { listeners.add(l); return () => listeners.delete(l); } };
    if (through === 'the app root') render(<AppRoot session={session} cancelSignIn={() => {}} signInHandOff={handOff} />);
    else render(<>{renderAppRoot({ session, cancelSignIn: () => {}, signInHandOff: handOff as never })}</>);
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => {
      handOff.openByHand = 'http://127.0.0.1:5000/desktop-sign-in?port=4000';
      for (const l of listeners) l();
    });
    expect(screen.getByRole('alert').textContent).toBe(
      "Couldn't open the browser. Open this address in your browser: http://127.0.0.1:5000/desktop-sign-in?port=4000",
    );
  });

  it('shows no cancel button while not busy', () => {
    const session = new FakeSession();
    session.screen = 'signIn';
    render(<AppRoot session={session} cancelSignIn={() => {}} />);
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
  });
});

describe('update banner', () => {
  it('shows over the sign-in and other-tab screens with an update ready', async () => {
    const updater = await readyUpdater();
    const session = new FakeSession();
    session.screen = 'signIn';
    const { container } = render(<AppRoot session={session} updater={updater} />);
    expect(container.querySelector('.update-banner')).not.toBeNull();
    act(() => session.set({ screen: 'otherTab' }));
    expect(container.querySelector('.update-banner')).not.toBeNull();
  });
});

describe('account dialogs', () => {
  // A lists panel that only offers its sign-out entry.
  const SignOutPanel = ({ onSignOut }: ListPanelSlotProps) => (
    <button type="button" onClick={onSignOut}>
      panel sign out
    </button>
  );

  it.each([
    [false, SignOutPrompt.confirm(localize)],
    [true, SignOutPrompt.confirmKeepingData(localize)],
  ])('confirms the sign-out (keeps device data: %s) before asking the session', (keeps, description) => {
    const session = plannerSession();
    session.signOutKeepsDeviceData = keeps;
    render(<AppRoot session={session} listPanel={SignOutPanel} />);
    fireEvent.click(screen.getByRole('button', { name: 'panel sign out' }));
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.textContent).toContain(description);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(session.calls).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'panel sign out' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Sign out' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(session.calls).toEqual(['requestSignOut']);
  });

  it('shows the open confirmation only on the planner screen', () => {
    const session = plannerSession();
    render(<AppRoot session={session} listPanel={SignOutPanel} />);
    fireEvent.click(screen.getByRole('button', { name: 'panel sign out' }));
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    act(() => session.set({ screen: 'signIn' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    act(() => session.set({ screen: 'planner' }));
    expect(screen.getByRole('alertdialog')).toBeTruthy();
  });

  it('shows the sign-out question and the replacement prompt as the session asks', () => {
    const session = new FakeSession();
    session.screen = 'signIn';
    render(<AppRoot session={session} />);
    act(() => session.set({ signOutQuestion: { type: 'unsynced', count: 3 } }));
    const question = screen.getByRole('alertdialog');
    fireEvent.click(within(question).getByRole('button', { name: 'Cancel' }));
    expect(session.calls).toEqual(['dismissSignOutQuestion']);
    act(() => session.set({ signOutQuestion: null, replacementPrompt: { count: 2 } }));
    const prompt = screen.getByRole('alertdialog');
    fireEvent.keyDown(prompt, { key: 'Escape' });
    expect(screen.getByRole('alertdialog')).toBe(prompt);
    expect(within(prompt).queryByRole('button', { name: 'Cancel' })).toBeNull();
    const buttons = within(prompt).getAllByRole('button');
    expect(buttons).toHaveLength(2);
    fireEvent.click(buttons[0]!);
    fireEvent.click(buttons[1]!);
    expect(session.calls).toEqual(['dismissSignOutQuestion', 'cancelReplacement', 'continueReplacement']);
  });

  it('renders nothing for a clean question', () => {
    const session = new FakeSession();
    session.screen = 'signIn';
    session.signOutQuestion = { type: 'clean' };
    render(<AppRoot session={session} />);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('accountViewOf', () => {
  it('reads the summary, or gives no e-mail and no providers without one', () => {
    const session = new FakeSession();
    session.syncStatus = { type: 'syncing' };
    session.withheldCount = 2;
    session.failedCount = 1;
    session.signOutKeepsDeviceData = true;
    const bare = accountViewOf(session);
    expect(bare).toMatchObject({ email: null, providers: [], status: { type: 'syncing' }, withheldCount: 2, failedCount: 1, replacementPending: true });
    session.accountSummary = { displayEmail: 'me@example.com', providers: new Set(['apple', 'google']) };
    const view = accountViewOf(session);
    expect(view.email).toBe('me@example.com');
    expect(view.providers).toEqual(['apple', 'google']);
    view.syncNow();
    expect(session.calls).toEqual(['syncNow']);
  });
});

describe('renderAppRoot', () => {
  it('keeps the busy screen without a session and follows one when the start built it', () => {
    const first = render(<>{renderAppRoot({ session: undefined })}</>);
    expect(first.container.querySelector('main.account-screen')?.getAttribute('aria-busy')).toBe('true');
    first.unmount();
    const session = new FakeSession();
    session.screen = 'signIn';
    const cancel = vi.fn();
    render(<>{renderAppRoot({ session, cancelSignIn: cancel })}</>);
    act(() => session.set({ busy: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(cancel).toHaveBeenCalledTimes(1);
  });
});
