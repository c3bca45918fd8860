import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, settle } from '../capture/testBridge';
import { CHECK_FAILED_LOG, INSTALL_FAILED_LOG, UPDATE_CHECK_PERIOD_MS, UpdaterClient } from './updaterClient';

interface Deferred {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** A bridge whose check and install answer only when the test says so. */
function controlled() {
  const checks: Deferred[] = [];
  const installs: Deferred[] = [];
  const bridge = fakeBridge({
    check_for_update: () => new Promise((resolve, reject) => checks.push({ resolve, reject })),
    install_update: () => new Promise((resolve, reject) => installs.push({ resolve, reject })),
  });
  return { bridge, checks, installs, client: new UpdaterClient(bridge) };
}

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function ready(version = '1.2.0') {
  const setup = controlled();
  const done = setup.client.check();
  setup.checks.at(-1)!.resolve({ kind: 'ready', version });
  await done;
  return setup;
}

describe('UpdaterClient', () => {
  it('starts idle and does nothing in a browser', async () => {
    const { bridge, client } = controlled();
    bridge.desktop = false;
    expect(client.status).toEqual({ kind: 'idle' });
    const stop = client.start();
    await client.check();
    stop();
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(client.status).toEqual({ kind: 'idle' });
  });

  it('checks at start and every six hours until stopped', async () => {
    vi.useFakeTimers();
    const bridge = fakeBridge({ check_for_update: () => ({ kind: 'upToDate' }) });
    const client = new UpdaterClient(bridge);
    const stop = client.start();
    expect(client.status).toEqual({ kind: 'checking' });
    await settle();
    expect(client.status).toEqual({ kind: 'upToDate' });
    vi.advanceTimersByTime(6 * 60 * 60 * 1000 - 1);
    expect(bridge.calls).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(bridge.calls).toHaveLength(2);
    stop();
    vi.advanceTimersByTime(UPDATE_CHECK_PERIOD_MS * 3);
    expect(bridge.calls).toHaveLength(2);
  });

  it('shares a running check with a second caller', async () => {
    const { bridge, checks, client } = controlled();
    const first = client.check();
    const second = client.check();
    expect(second).toBe(first);
    expect(bridge.calls).toHaveLength(1);
    checks[0]!.resolve({ kind: 'ready', version: '2.0.0' });
    await second;
    expect(client.status).toEqual({ kind: 'ready', version: '2.0.0' });
    void client.check();
    expect(bridge.calls).toHaveLength(2);
  });

  it('tells listeners of every change with a new status object, in the order they came', async () => {
    const { checks, client } = controlled();
    const seen: string[] = [];
    const stopA = client.subscribe(() => seen.push(`a:${client.status.kind}`));
    client.subscribe(() => seen.push(`b:${client.status.kind}`));
    const before = client.status;
    const done = client.check();
    expect(client.status).not.toBe(before);
    stopA();
    checks[0]!.resolve({ kind: 'upToDate' });
    await done;
    expect(seen).toEqual(['a:checking', 'b:checking', 'b:upToDate']);
  });

  it('logs a failed check and shows failed, but keeps a ready release on screen', async () => {
    const { checks, client } = controlled();
    const first = client.check();
    checks[0]!.reject('update check failed: timeout');
    await first;
    expect(client.status).toEqual({ kind: 'failed' });
    expect(errors).toHaveBeenCalledWith(CHECK_FAILED_LOG, 'update check failed: timeout');
    const second = client.check();
    checks[1]!.resolve({ kind: 'ready', version: '1.1.0' });
    await second;
    const third = client.check();
    expect(client.status).toEqual({ kind: 'ready', version: '1.1.0' });
    checks[2]!.reject('offline');
    await third;
    expect(client.status).toEqual({ kind: 'ready', version: '1.1.0' });
  });

  it('treats an answer of another shape as a failed check', async () => {
    const { checks, client } = controlled();
    const done = client.check();
    checks[0]!.resolve({ kind: 'ready' });
    await done;
    expect(client.status).toEqual({ kind: 'failed' });
    expect(errors).toHaveBeenCalledTimes(1);
  });

  it('drops a ready release when a check finds none', async () => {
    const { checks, client } = await ready();
    const done = client.check();
    checks[1]!.resolve({ kind: 'upToDate' });
    await done;
    expect(client.status).toEqual({ kind: 'upToDate' });
  });

  it('installs a ready release, keeps installing on success and skips checks meanwhile', async () => {
    const { bridge, installs, client } = await ready('1.2.0');
    const done = client.install();
    expect(client.status).toEqual({ kind: 'installing', version: '1.2.0' });
    await client.check();
    expect(bridge.calls.map((c) => c.command)).toEqual(['check_for_update', 'install_update']);
    installs[0]!.resolve(null);
    await done;
    expect(client.status).toEqual({ kind: 'installing', version: '1.2.0' });
  });

  it('ignores the answer of a check that was running when the install began', async () => {
    const { checks, client } = await ready('1.2.0');
    const check = client.check();
    void client.install();
    checks[1]!.resolve({ kind: 'upToDate' });
    await check;
    expect(client.status).toEqual({ kind: 'installing', version: '1.2.0' });
  });

  it('marks a failed install, logs it, and a later successful check clears the mark', async () => {
    const { checks, installs, client } = await ready('1.2.0');
    const done = client.install();
    installs[0]!.reject('update could not be installed: disk full');
    await done;
    expect(client.status).toEqual({ kind: 'ready', version: '1.2.0', installFailed: true });
    expect(errors).toHaveBeenCalledWith(INSTALL_FAILED_LOG, 'update could not be installed: disk full');
    const failed = client.check();
    checks[1]!.reject('offline');
    await failed;
    expect(client.status).toEqual({ kind: 'ready', version: '1.2.0', installFailed: true });
    const again = client.check();
    checks[2]!.resolve({ kind: 'ready', version: '1.2.1' });
    await again;
    expect(client.status).toEqual({ kind: 'ready', version: '1.2.1' });
  });

  it('stays installing when another install is already running', async () => {
    const { installs, client } = await ready('1.2.0');
    const done = client.install();
    installs[0]!.reject('an update is already being installed');
    await done;
    expect(client.status).toEqual({ kind: 'installing', version: '1.2.0' });
    expect(errors).not.toHaveBeenCalled();
  });

  it('installs nothing unless a release is ready', async () => {
    const { bridge, client } = controlled();
    await client.install();
    expect(bridge.calls).toEqual([]);
  });
});
