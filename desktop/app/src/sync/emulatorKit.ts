// The local cloud for the tests of the cloud store: starts the emulators once per test file
// and signs test users in. Test code only.
import { deleteApp, type FirebaseApp } from 'firebase/app';
import { GoogleAuthProvider, signInWithCredential, type Auth } from 'firebase/auth';
import { terminate, type Firestore } from 'firebase/firestore';
// The app's own cloud set-up, so the tests meet the cloud as the planner does.
import { SETTING, setUpFirebase } from '../account/cloud';

export interface Emulators {
  projectId: string;
  ports: { firestore: number; auth: number; functions: number };
  stop(): Promise<void>;
}

const EMULATORS = new URL('../../../cloud/emulators.mjs', import.meta.url).pathname;

export async function startCloud(): Promise<Emulators> {
  const module = (await import(/* @vite-ignore */ EMULATORS)) as { startEmulators(options: object): Promise<Emulators> };
  return module.startEmulators({ functions: false, timeoutMs: 100_000 });
}

export interface Client {
  app: FirebaseApp;
  auth: Auth;
  db: Firestore;
  uid: string;
  close(): Promise<void>;
}

let made = 0;

/** A separate app, as on another device, signed in as `sub` unless null. */
export async function client(emulators: Emulators, sub: string | null, options: { longPolling?: boolean; firestorePort?: number } = {}): Promise<Client> {
  const settings = {
    [SETTING.projectId]: emulators.projectId,
    [SETTING.authPort]: String(emulators.ports.auth),
    [SETTING.firestorePort]: String(options.firestorePort ?? emulators.ports.firestore),
    [SETTING.functionsPort]: String(emulators.ports.functions),
  };
  const { app, auth, db } = setUpFirebase('emulator', settings, { appCheck: false, desktop: false, forceLongPolling: options.longPolling ?? false, name: `device-${++made}` });
  let uid = '';
  if (sub !== null) {
    const credential = GoogleAuthProvider.credential(JSON.stringify({ sub, email: `${sub}@example.com` }));
    uid = (await signInWithCredential(auth, credential)).user.uid;
  }
  return {
    app,
    auth,
    db,
    uid,
    close: async () => {
      await terminate(db);
      await deleteApp(app);
    },
  };
}

/** Polls until the check passes, up to `ms` (generous: the emulators may run on a slow machine). */
export async function until<T>(check: () => T | Promise<T>, what: string, ms = 30_000): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value) return value as NonNullable<T>;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** A loopback relay to the Firestore emulator that a test can cut, as a lost network. */
export interface Link {
  port: number;
  cut(): void;
  restore(): void;
  close(): Promise<void>;
}

export async function link(targetPort: number): Promise<Link> {
  const { createServer, connect } = await import('node:net');
  const sockets = new Set<import('node:net').Socket>();
  let down = false;
  const server = createServer((incoming) => {
    if (down) {
      incoming.destroy();
      return;
    }
    const outgoing = connect(targetPort, '127.0.0.1');
    sockets.add(incoming);
    sockets.add(outgoing);
    const drop = () => {
      incoming.destroy();
      outgoing.destroy();
      sockets.delete(incoming);
      sockets.delete(outgoing);
    };
    incoming.on('error', drop).on('close', drop);
    outgoing.on('error', drop).on('close', drop);
    incoming.pipe(outgoing);
    outgoing.pipe(incoming);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as import('node:net').AddressInfo).port;
  return {
    port,
    cut() {
      down = true;
      for (const s of sockets) s.destroy();
      sockets.clear();
    },
    restore() {
      down = false;
    },
    close: () =>
      new Promise<void>((resolve) => {
        down = true;
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
