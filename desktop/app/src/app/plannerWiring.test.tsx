import { act } from '@testing-library/react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BrowserNotifications } from '../root/AccountSheet';
import { TaskNotificationSetting, taskNotificationsKey } from '../work/remindersBrowser';
import { startPlanner, type AppRootProps } from './planner';
import { plannerSteps } from './plannerWiring';

let root: Root;

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  root = createRoot(document.getElementById('root')!);
  localStorage.clear();
});

afterEach(() => {
  act(() => root.unmount());
  vi.unstubAllGlobals();
});

// The start with the build's own notifications step; only the cloud and the session are left out.
async function start(desktop: boolean, holds: { value: boolean }): Promise<AppRootProps> {
  let rendered: AppRootProps | undefined;
  await startPlanner(
    root,
    {
      browserNotifications: plannerSteps.browserNotifications,
      openTabLock: () => ({ guard: () => holds.value }),
      renderApp: (props) => {
        rendered = props;
        return <div />;
      },
    },
    { isDesktop: () => desktop, environment: () => 'emulator' },
  );
  return rendered!;
}

describe('the start sequence in a browser', () => {
  it('passes the planner the notifications record: the setting writes and reminders fire only while the lock holds', async () => {
    vi.stubGlobal('Notification', Object.assign(function Notification() {}, { permission: 'default', requestPermission: async () => 'granted' }));
    const holds = { value: true };
    const notifications = (await start(false, holds)).notifications as BrowserNotifications;
    expect(notifications.setting).toBeInstanceOf(TaskNotificationSetting);
    expect(notifications.api.supported).toBe(true);
    expect(notifications.api.permission()).toBe('default');
    expect(notifications.canFire!()).toBe(true);
    notifications.setting.setEnabled(false);
    expect(localStorage.getItem(taskNotificationsKey)).toBe('off');
    holds.value = false;
    expect(notifications.canFire!()).toBe(false);
    notifications.setting.setEnabled(true);
    expect(localStorage.getItem(taskNotificationsKey)).toBe('off');
  });

  it('passes none inside the shell', async () => {
    expect((await start(true, { value: true })).notifications).toBeUndefined();
  });
});
