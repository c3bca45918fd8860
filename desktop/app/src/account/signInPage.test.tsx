import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { testIdentityCredential } from './auth';
import { DesktopSignInPage, postForm } from './signInPage';

const STATE = 'e'.repeat(64);
const search = `?port=41000&state=${STATE}&provider=google`;

afterEach(cleanup);

function page(overrides: Partial<Parameters<typeof DesktopSignInPage>[0]> = {}) {
  const props = {
    search,
    signIn: vi.fn(() => Promise.resolve()),
    mintToken: vi.fn(() => Promise.resolve('tok')),
    send: vi.fn(),
    language: 'en' as const,
    ...overrides,
  };
  render(<DesktopSignInPage {...props} />);
  return props;
}

describe('DesktopSignInPage', () => {
  it('shows the invalid-link screen for a bad link', () => {
    page({ search: '?port=1023&state=' + STATE + '&provider=google' });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Sign in to the Dovrane app');
    expect(screen.getByRole('alert').textContent).toBe("This sign-in link isn't valid. Try again from the Dovrane app.");
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('signs in, mints the token and posts it to the callback', async () => {
    const props = page();
    expect(document.querySelector('main')!.dataset.screen).toBe('desktopSignIn');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Google' }));
    await waitFor(() => expect(props.send).toHaveBeenCalledWith('http://127.0.0.1:41000/callback', { state: STATE, token: 'tok', lang: 'en' }));
    expect(props.signIn).toHaveBeenCalledWith('google');
    expect(screen.getByRole('status').textContent).toBe('Sending to the Dovrane app…');
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('a closed popup leaves the button enabled with no alert', async () => {
    page({ signIn: () => Promise.reject(Object.assign(new Error('closed'), { code: 'auth/popup-closed-by-user' })) });
    const button = screen.getByRole('button');
    fireEvent.click(button);
    expect(button).toHaveProperty('disabled', true);
    await waitFor(() => expect(button).toHaveProperty('disabled', false));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['the sign-in', { signIn: () => Promise.reject(new Error('x')) }],
    ['minting', { mintToken: () => Promise.reject(new Error('x')) }],
    ['posting', { send: () => { throw new Error('x'); } }],
  ])('a failure of %s shows the alert and returns to ready', async (_name, overrides) => {
    page(overrides);
    fireEvent.click(screen.getByRole('button'));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe("Couldn't sign in. Try again in a moment."));
    expect(screen.getByRole('button')).toHaveProperty('disabled', false);
  });
});

describe('postForm', () => {
  it('submits a hidden form with one hidden input per field', () => {
    const submit = vi.spyOn(HTMLFormElement.prototype, 'submit').mockImplementation(() => undefined);
    postForm('http://127.0.0.1:41000/callback', { state: 's', token: 't', lang: 'ko' });
    const form = document.body.querySelector('form')!;
    expect(form.method).toBe('post');
    expect(form.action).toBe('http://127.0.0.1:41000/callback');
    expect([...form.querySelectorAll('input')].map((i) => [i.type, i.name, i.value])).toEqual([
      ['hidden', 'state', 's'],
      ['hidden', 'token', 't'],
      ['hidden', 'lang', 'ko'],
    ]);
    expect(submit).toHaveBeenCalledOnce();
    form.remove();
  });

  it('against the emulators signs in as the test identity the user names', async () => {
    const props = page({ testAccounts: true });
    const button = screen.getByRole('button', { name: 'Sign in with Google' });
    expect(button).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('Test account e-mail'), { target: { value: ' me@example.com ' } });
    expect(button).toHaveProperty('disabled', false);
    fireEvent.click(button);
    await waitFor(() => expect(props.send).toHaveBeenCalled());
    expect(props.signIn).toHaveBeenCalledWith('google', 'me@example.com');
  });

  it.each([
    ['google', 'google.com'],
    ['apple', 'apple.com'],
  ] as const)('a %s test identity is an unsigned credential of %s', (provider, providerId) => {
    const credential = testIdentityCredential(provider, 'Me@Example.com').toJSON() as { providerId: string; idToken?: string };
    expect(credential.providerId).toBe(providerId);
    expect(JSON.parse(credential.idToken!)).toEqual({ sub: 'me@example.com', email: 'Me@Example.com', email_verified: true });
  });
});
