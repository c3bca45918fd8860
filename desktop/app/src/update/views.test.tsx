import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, settle } from '../capture/testBridge';
import { setLanguage } from '../i18n';
import { UpdaterClient } from './updaterClient';
import { UpdateBanner, UpdateSection } from './views';

interface Deferred {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

let checks: Deferred[];
let installs: Deferred[];
let client: UpdaterClient;
let bridge: ReturnType<typeof fakeBridge>;

beforeEach(() => {
  setLanguage('ko');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  checks = [];
  installs = [];
  bridge = fakeBridge({
    check_for_update: () => new Promise((resolve, reject) => checks.push({ resolve, reject })),
    install_update: () => new Promise((resolve, reject) => installs.push({ resolve, reject })),
  });
  client = new UpdaterClient(bridge);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function both() {
  return render(
    <>
      <UpdateBanner updater={client} />
      <UpdateSection updater={client} />
    </>,
  );
}

async function step(run: () => unknown) {
  await act(async () => {
    run();
    await settle(10);
  });
}

const checkButton = () => screen.getByRole('button', { name: '업데이트 확인' });
const section = () => screen.getByRole('region', { name: '업데이트' });

describe('update views', () => {
  it('show the check button alone while idle, and no banner', () => {
    const { container } = both();
    expect(container.querySelector('.update-banner')).toBeNull();
    expect(section().className).toBe('acct-group');
    expect(section().querySelectorAll('.acct-note')).toHaveLength(0);
    expect(checkButton().hasAttribute('disabled')).toBe(false);
  });

  it('go through checking to up to date, with one native call for a press during the check', async () => {
    both();
    await step(() => client.check());
    expect(checkButton().hasAttribute('disabled')).toBe(true);
    expect(checkButton().getAttribute('aria-busy')).toBe('true');
    expect(screen.getByRole('status').textContent).toBe('업데이트를 확인하는 중이에요');
    fireEvent.click(checkButton());
    expect(bridge.calls).toHaveLength(1);
    await step(() => checks[0]!.resolve({ kind: 'upToDate' }));
    expect(screen.getByRole('status').textContent).toBe('최신 버전이에요');
    expect(checkButton().hasAttribute('aria-busy')).toBe(false);
    await step(() => fireEvent.click(checkButton()));
    expect(bridge.calls).toHaveLength(2);
    await step(() => checks[1]!.reject('offline'));
    const note = screen.getByRole('status');
    expect(note.className).toBe('acct-note warn');
    expect(note.textContent).toBe('업데이트를 확인하지 못했어요');
  });

  it('offer the release in both views without its version, and a failed install in both', async () => {
    const { container } = both();
    await step(() => client.check());
    await step(() => checks[0]!.resolve({ kind: 'ready', version: '9.8.7' }));
    expect(container.textContent).not.toContain('9.8.7');
    const banner = screen.getByRole('status', { name: '새 버전이 있어요' });
    expect(banner.className).toBe('update-banner');
    expect([...banner.children].map((c) => c.textContent)).toEqual(['새 버전이 있어요', ' · ', '다시 시작해서 업데이트']);
    expect(banner.children[1]?.getAttribute('aria-hidden')).toBe('true');
    const installButtons = screen.getAllByRole('button', { name: '다시 시작해서 업데이트' });
    expect(installButtons).toHaveLength(2);
    expect(section().querySelector('.acct-note')?.textContent).toBe('새 버전이 있어요');

    await step(() => fireEvent.click(installButtons[0]!));
    expect(screen.getAllByRole('button', { name: '업데이트하는 중이에요' }).every((b) => b.hasAttribute('disabled'))).toBe(true);
    expect(checkButton().hasAttribute('disabled')).toBe(true);
    await step(() => installs[0]!.reject('update could not be installed: broken'));
    expect(container.querySelector('.update-banner-warn')?.textContent).toBe('업데이트하지 못했어요');
    expect(section().querySelector('.acct-note.warn')?.textContent).toBe('업데이트하지 못했어요');
    const again = screen.getAllByRole('button', { name: '다시 시작해서 업데이트' });
    expect(again.every((b) => !b.hasAttribute('disabled'))).toBe(true);

    await step(() => fireEvent.click(checkButton()));
    await step(() => checks[1]!.resolve({ kind: 'ready', version: '9.8.8' }));
    expect(container.textContent).not.toContain('업데이트하지 못했어요');
  });

  it('remove the banner when a check finds no release any more', async () => {
    const { container } = both();
    await step(() => client.check());
    await step(() => checks[0]!.resolve({ kind: 'ready', version: '1.0.1' }));
    expect(container.querySelector('.update-banner')).not.toBeNull();
    await step(() => fireEvent.click(checkButton()));
    expect(container.querySelector('.update-banner')).not.toBeNull();
    await step(() => checks[1]!.resolve({ kind: 'upToDate' }));
    expect(container.querySelector('.update-banner')).toBeNull();
  });

  it('speak English', async () => {
    setLanguage('en');
    both();
    await step(() => client.check());
    await step(() => checks[0]!.resolve({ kind: 'ready', version: '1.0.1' }));
    expect(screen.getByRole('status', { name: 'A new version is available' })).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Restart to Update' })).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Check for Updates' })).toBeTruthy();
  });
});
