import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { storeWithTasks } from '../store/testKit';
import { ProfileMenu, ProfilesSheet } from './profiles';

const NOW = Date.UTC(2026, 2, 4, 9, 0);

beforeEach(() => setLanguage('en'));
afterEach(cleanup);

function twoProfiles() {
  const fixture = storeWithTasks([], NOW);
  fixture.store.createProfile('Work');
  fixture.store.switchProfile('P');
  return fixture;
}

function openMenu() {
  fireEvent.click(screen.getByRole('button', { name: /Switch profile/ }));
  return screen.getByRole('menu', { name: 'Switch profile' });
}

describe('ProfileMenu', () => {
  it('shows the active name and lists the profiles with the optional rows in order', () => {
    const { store } = twoProfiles();
    render(<ProfileMenu store={store} onSignOut={vi.fn()} onOpenAccount={vi.fn()} onOpenRoutines={vi.fn()} onOpenSettings={vi.fn()} />);
    const button = screen.getByRole('button', { name: /Switch profile/ });
    expect(button.querySelector('.pname')?.textContent).toBe('Me');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    const menu = openMenu();
    expect(button.className).toBe('profile open');
    const radios = within(menu).getAllByRole('menuitemradio');
    expect(radios.map((r) => [r.textContent, r.getAttribute('aria-checked')])).toEqual([
      ['Me', 'true'],
      ['Work', 'false'],
    ]);
    expect(within(menu).getAllByRole('menuitem').map((r) => r.textContent)).toEqual(['Edit profiles', 'Account', 'Work Routines', 'Settings', 'Sign out']);
  });

  it('leaves out the rows without a handler, and switching to the active profile does nothing', () => {
    const { store } = twoProfiles();
    const onSwitch = vi.fn();
    const onSignOut = vi.fn();
    render(<ProfileMenu store={store} onSignOut={onSignOut} onSwitch={onSwitch} />);
    let menu = openMenu();
    expect(within(menu).getAllByRole('menuitem').map((r) => r.textContent)).toEqual(['Edit profiles', 'Sign out']);
    fireEvent.click(within(menu).getByRole('menuitemradio', { name: 'Me' }));
    expect(onSwitch).not.toHaveBeenCalled();
    if (screen.queryByRole('menu') === null) menu = openMenu();
    fireEvent.click(within(menu).getByRole('menuitemradio', { name: 'Work' }));
    expect(onSwitch).toHaveBeenCalledWith(store.data.profiles[1]!.id);
    menu = openMenu();
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Sign out' }));
    expect(onSignOut).toHaveBeenCalledOnce();
  });

  it('switches through the store by default', () => {
    const { store } = twoProfiles();
    render(<ProfileMenu store={store} onSignOut={vi.fn()} />);
    fireEvent.click(within(openMenu()).getByRole('menuitemradio', { name: 'Work' }));
    expect(store.profile.name).toBe('Work');
  });
});

describe('ProfilesSheet', () => {
  it('renames, creates and deletes profiles', () => {
    const { store } = twoProfiles();
    render(<ProfilesSheet store={store} onClose={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Rename profile: Me' }));
    const field = screen.getByLabelText('Name') as HTMLInputElement;
    expect(field.value).toBe('Me');
    fireEvent.change(field, { target: { value: ' \t ' } });
    expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
    fireEvent.change(field, { target: { value: 'Home' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(store.data.profiles.map((p) => p.name)).toEqual(['Home', 'Work']);

    fireEvent.click(screen.getByRole('button', { name: 'Create a new profile' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Side' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(store.profile.name).toBe('Side');

    fireEvent.click(screen.getByRole('button', { name: 'Delete profile: Work' }));
    const question = screen.getByRole('alertdialog', { name: 'Delete this profile and its data?' });
    expect(question.textContent).toContain("It's also deleted on this account's other devices. You can't undo this.");
    fireEvent.click(within(question).getByRole('button', { name: 'Delete' }));
    expect(store.data.profiles.map((p) => p.name)).toEqual(['Home', 'Side']);
  });

  it('offers no delete button for the only profile', () => {
    const { store } = storeWithTasks([], NOW);
    render(<ProfilesSheet store={store} onClose={vi.fn()} />);
    expect(screen.getByRole('button', { name: 'Rename profile: Me' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Delete profile/ })).toBeNull();
  });
});
