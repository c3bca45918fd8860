// @vitest-environment node
import { deleteApp, getApps, type FirebaseApp } from 'firebase/app';
import { GoogleAuthProvider, signInWithCredential, signOut } from 'firebase/auth';
import { doc, getDocFromServer, setDoc, terminate } from 'firebase/firestore';
import { getFunctions, connectFunctionsEmulator } from 'firebase/functions';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { client, type Client } from '../sync/emulatorKit';
import { AuthService } from './auth';
import { desktopSignInTokenCall, notifyPeersCall, setUpFirebase, SETTING, type CloudHandles } from './cloud';

interface Emulators {
  projectId: string;
  ports: { firestore: number; auth: number; functions: number };
  stop(): Promise<void>;
}

const EMULATORS = new URL('../../../cloud/emulators.mjs', import.meta.url).pathname;
const WAIT_MS = 45_000;

let emulators: Emulators;
let planner: CloudHandles;
let page: Client | undefined;

async function until<T>(check: () => Promise<T>, what: string): Promise<T> {
  const end = Date.now() + WAIT_MS;
  let last: unknown;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${String(last)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

beforeAll(async () => {
  const module = (await import(/* @vite-ignore */ EMULATORS)) as { startEmulators(options: object): Promise<Emulators> };
  emulators = await module.startEmulators({ timeoutMs: 100_000 });
  const settings = {
    [SETTING.projectId]: emulators.projectId,
    [SETTING.firestorePort]: String(emulators.ports.firestore),
    [SETTING.authPort]: String(emulators.ports.auth),
    [SETTING.functionsPort]: String(emulators.ports.functions),
  };
  // App Check needs a page; the emulators do not enforce it.
  // The shell's and the page's auth persistence need a browser; the plain browser set-up runs under Node.
  planner = setUpFirebase('emulator', settings, { desktop: false, appCheck: false });
}, 120_000);

afterAll(async () => {
  await page?.close().catch(() => undefined);
  if (planner) await terminate(planner.db).catch(() => undefined);
  await Promise.all(getApps().map((app) => deleteApp(app).catch(() => undefined)));
  await emulators?.stop();
}, 60_000);

// The emulator serves the callables in their declared region.
function emulatorFunctions(app: FirebaseApp) {
  const functions = getFunctions(app, 'us-central1');
  connectFunctionsEmulator(functions, '127.0.0.1', emulators.ports.functions);
  return functions;
}

describe('account against the local cloud', () => {
  it('the auth service follows a Google sign-in and validates the session', async () => {
    const service = await AuthService.create(planner.auth);
    expect(service.state.type).toBe('signedOut');
    const credential = GoogleAuthProvider.credential(JSON.stringify({ sub: 'alice', email: 'alice@example.com' }));
    const user = (await until(() => signInWithCredential(planner.auth, credential), 'the Google sign-in')).user;
    await until(async () => {
      if (service.state.type !== 'signedIn') throw new Error('still signed out');
    }, 'the signed-in state');
    expect(service.state).toEqual({ type: 'signedIn', summary: { id: user.uid, providers: new Set(['google']), displayEmail: 'alice@example.com' } });
    expect(await service.verifySession()).toBe('valid');
    expect(service.validatedAt).toBeGreaterThan(Date.now() - 10 * 60_000);
    // The set-up points the document store at the emulator, under the rules.
    const ref = doc(planner.db, 'users', user.uid, 'probe', 'one');
    await until(() => setDoc(ref, { n: 1 }), 'a write');
    const read = await until(() => getDocFromServer(ref), 'a server read');
    expect(read.metadata.fromCache).toBe(false);
    expect(read.data()).toEqual({ n: 1 });
    await until(() => notifyPeersCall(emulatorFunctions(planner.app))({ installationId: 'abcdefghijklmnopqrstuvwx' }), 'notifyPeers');
  });

  it('a token minted for the signed-in caller signs the desktop planner in as the same user', async () => {
    await signOut(planner.auth);
    // The browser sign-in page: a separate app, signed in there.
    page = await until(() => client(emulators, 'bob'), 'the browser sign-in');
    const browserUser = page.auth.currentUser!;
    const mint = desktopSignInTokenCall(emulatorFunctions(page.app));
    const desktop = await AuthService.create(planner.auth, { token: () => until(mint, 'desktopSignInToken') });
    const summary = await desktop.signIn('google');
    expect(summary.id).toBe(browserUser.uid);
    expect(desktop.state.type).toBe('signedIn');
    // The page's app keeps its own user.
    expect(page.auth.currentUser?.uid).toBe(browserUser.uid);
    expect(planner.auth.currentUser?.uid).toBe(browserUser.uid);
    await desktop.signOut();
    expect(desktop.state.type).toBe('signedOut');
    expect(planner.auth.currentUser).toBeNull();
  });
});
