// The sync engine and the cloud store in chromium, with forced long polling, against the local
// emulators; a second device runs in Node on the same account.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeTask } from '../src/model/records';
import { PlannerStore } from '../src/store/plannerStore';
import { memoryKeyValue } from '../src/store/storage';
import { MemoryStorage } from '../src/store/testKit';
import { client, startCloud, until, type Client, type Emulators } from '../src/sync/emulatorKit';
import { SyncEngine } from '../src/sync/engine';
import { RemoteStore } from '../src/sync/remoteStore';
import { SyncStateStorage } from '../src/sync/state';
import { appDir, launchBrowser, openPage, serveDist, type StaticServer } from './support/browser';

let emulators: Emulators;
let outDir: string;
let server: StaticServer;
let browser: Browser;
let node: Client;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'dovrane-sync-'));
  const { build } = await import('vite');
  const [started] = await Promise.all([
    startCloud(),
    build({ configFile: false, root: join(appDir, 'e2e/sync'), base: '/', logLevel: 'silent', build: { outDir, emptyOutDir: true, minify: false } }),
  ]);
  emulators = started;
  server = await serveDist(outDir);
  browser = await launchBrowser();
  node = await client(emulators, 'dora');
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await node?.close();
  await emulators?.stop();
  if (outDir !== undefined) rmSync(outDir, { recursive: true, force: true });
}, 60_000);

type SyncPage = {
  longPolling(): boolean;
  signIn(sub: string): Promise<string>;
  start(uid: string, profileID: string): Promise<boolean>;
  addTask(id: string, title: string): void;
  titles(): string[];
  profiles(): string[];
  status(): string;
  dirty(): number;
  storedState(): string | null;
  serverRead(uid: string, id: string): Promise<{ fromCache: boolean; exists: boolean; kind: unknown }>;
  fetchOther(uid: string): Promise<string>;
};

function call<K extends keyof SyncPage>(page: Page, name: K, ...args: Parameters<SyncPage[K]>): Promise<Awaited<ReturnType<SyncPage[K]>>> {
  return page.evaluate(
    ([n, a]) => (window as unknown as { syncPage: Record<string, (...x: unknown[]) => unknown> }).syncPage[n as string]!(...(a as unknown[])),
    [name, args] as const,
  ) as Promise<Awaited<ReturnType<SyncPage[K]>>>;
}

it('syncs a browser device and a Node device on one account', async () => {
  const query = `?project=${emulators.projectId}&auth=${emulators.ports.auth}&firestore=${emulators.ports.firestore}`;
  const opened = await openPage(browser, `${server.origin}/${query}`);
  const { page } = opened;
  try {
    await page.waitForSelector('#state:text("ready")', { timeout: 30_000 });
    expect(await call(page, 'longPolling')).toBe(true);
    const uid = await call(page, 'signIn', 'dora');
    expect(uid).toBe(node.uid);
    expect(await call(page, 'start', uid, 'PB')).toBe(true);
    expect(await call(page, 'status')).toBe('upToDate');
    expect(await call(page, 'serverRead', uid, 'profile_PB')).toEqual({ fromCache: false, exists: true, kind: 'profile' });

    const store = new PlannerStore(new MemoryStorage());
    const engine = new SyncEngine({ store, remote: new RemoteStore(node.db), storage: new SyncStateStorage('device', memoryKeyValue(), () => {}), debounceMs: 200 });
    expect(await engine.start(node.uid)).toBe(true);
    expect(store.data.profiles.map((p) => p.id)).toEqual(['PB']);

    await call(page, 'addTask', 'T-page', 'from the page');
    await until(() => store.data.profiles[0]?.tasks.some((t) => t.title === 'from the page'), 'the page task on the Node device');

    store.update((d) => ({ ...d, profiles: d.profiles.map((p) => ({ ...p, tasks: [...p.tasks, makeTask({ id: 'T-node', title: 'from node', date: '2026-03-01' })] })) }));
    await until(async () => (await call(page, 'titles')).includes('from node'), 'the Node task in the page');
    expect(await call(page, 'titles')).toEqual(['from node', 'from the page']);
    await until(async () => (await call(page, 'dirty')) === 0, 'the page to have nothing left to send');
    expect(await call(page, 'storedState')).toContain('"task/T-node"');

    const other = await client(emulators, 'eve');
    try {
      expect(await call(page, 'fetchOther', other.uid)).toBe('unauthorized');
    } finally {
      await other.close();
    }
    engine.stop();
    expect(opened.consoleErrors.filter((e) => !/favicon/.test(e))).toEqual([]);
  } finally {
    await opened.close();
  }
});
