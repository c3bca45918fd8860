import { getApps, initializeApp, type FirebaseApp } from 'firebase/app';
import { CustomProvider, initializeAppCheck, ReCaptchaEnterpriseProvider } from 'firebase/app-check';
import {
  browserLocalPersistence,
  browserPopupRedirectResolver,
  browserSessionPersistence,
  connectAuthEmulator,
  getAuth,
  indexedDBLocalPersistence,
  initializeAuth,
  inMemoryPersistence,
  type Auth,
  type Persistence,
} from 'firebase/auth';
import { connectFirestoreEmulator, getFirestore, initializeFirestore, type Firestore } from 'firebase/firestore';
import { connectFunctionsEmulator, getFunctions, httpsCallable, type Functions } from 'firebase/functions';
import { isDesktop } from '../bridge';

export type CloudEnvironment = 'prod' | 'dev' | 'emulator';

export interface CloudHandles {
  app: FirebaseApp;
  auth: Auth;
  db: Firestore;
  functions: Functions;
}

export type CloudSettings = Readonly<Record<string, string | undefined>>;

/** The production project; a "dev" build must never point at it. */
export const PRODUCTION_PROJECT_ID = 'dovrane-planner';
export const DEMO_PROJECT_ID = 'demo-dovrane';

export const SETTING = {
  apiKey: 'DOVRANE_FIREBASE_API_KEY',
  authDomain: 'DOVRANE_FIREBASE_AUTH_DOMAIN',
  projectId: 'DOVRANE_FIREBASE_PROJECT_ID',
  appId: 'DOVRANE_FIREBASE_APP_ID',
  siteKey: 'DOVRANE_RECAPTCHA_SITE_KEY',
  emulatorHost: 'DOVRANE_EMULATOR_HOST',
  authPort: 'DOVRANE_EMULATOR_AUTH_PORT',
  firestorePort: 'DOVRANE_EMULATOR_FIRESTORE_PORT',
  functionsPort: 'DOVRANE_EMULATOR_FUNCTIONS_PORT',
} as const;

const HINT = ' is not set (see desktop/app/.env.example)';

export interface CloudConfig {
  environment: CloudEnvironment;
  projectId: string;
  web: { apiKey: string; authDomain: string; projectId: string; appId: string };
  siteKey: string | null;
  emulator: { host: string; auth: number; firestore: number; functions: number } | null;
  region: string;
}

/** The build settings with every "DEBUG" setting removed. */
export function buildSettings(source: Record<string, unknown> = import.meta.env as Record<string, unknown>): CloudSettings {
  const out: Record<string, string | undefined> = {};
  for (const [name, value] of Object.entries(source)) {
    if (name.includes('DEBUG')) continue;
    if (typeof value === 'string') out[name] = value;
  }
  return out;
}

function present(settings: CloudSettings, name: string): string | undefined {
  const value = settings[name];
  return value === undefined || value === '' ? undefined : value;
}

function port(settings: CloudSettings, name: string, fallback: number): number {
  const value = settings[name];
  if (value === undefined || value === '') return fallback;
  if (!/^\d{1,5}$/.test(value) || Number(value) < 1 || Number(value) > 65535) {
    throw new Error(`${name} must be a port number, got ${JSON.stringify(value)}`);
  }
  return Number(value);
}

/** Reads and checks the settings of an environment; a bad setting stops the start. */
export function cloudConfig(environment: CloudEnvironment, settings: CloudSettings): CloudConfig {
  const emulated = environment === 'emulator';
  const projectId = present(settings, SETTING.projectId) ?? (emulated ? DEMO_PROJECT_ID : undefined);
  if (projectId === undefined) throw new Error(`${SETTING.projectId}${HINT}`);
  if ((environment === 'prod' && projectId !== PRODUCTION_PROJECT_ID) || (environment === 'dev' && projectId === PRODUCTION_PROJECT_ID)) {
    throw new Error(`The cloud environment "${environment}" cannot use the project "${projectId}"`);
  }
  const required = (name: string, demo: string): string => {
    const value = present(settings, name) ?? (emulated ? demo : undefined);
    if (value === undefined) throw new Error(`${name}${HINT}`);
    return value;
  };
  const web = {
    apiKey: required(SETTING.apiKey, 'demo-api-key'),
    authDomain: required(SETTING.authDomain, `${projectId}.firebaseapp.com`),
    projectId,
    appId: required(SETTING.appId, '1:0:web:demo'),
  };
  const siteKey = emulated ? (present(settings, SETTING.siteKey) ?? null) : required(SETTING.siteKey, '');
  const emulator = emulated
    ? {
        host: present(settings, SETTING.emulatorHost) ?? '127.0.0.1',
        auth: port(settings, SETTING.authPort, 9099),
        firestore: port(settings, SETTING.firestorePort, 8080),
        functions: port(settings, SETTING.functionsPort, 5001),
      }
    : null;
  return { environment, projectId, web, siteKey, emulator, region: environment === 'prod' ? 'us-central1' : 'asia-northeast3' };
}

function base64UrlJson(value: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The emulator's App Check token: an unsigned JWT for the app, valid for an hour. */
export function emulatorAppCheckToken(appId: string, now: number): { token: string; expireTimeMillis: number } {
  const header = base64UrlJson({ alg: 'none', typ: 'JWT' });
  const payload = base64UrlJson({ sub: appId, aud: ['emulator'], exp: Math.floor(now / 1000) + 3600 });
  return { token: `${header}.${payload}.`, expireTimeMillis: now + 3_600_000 };
}

export interface SetUpOptions {
  memoryAuth?: boolean;
  /** Inside the desktop shell; by default the shell entry point decides. */
  desktop?: boolean;
  /** Long polling instead of streams; the shell always uses it, browser test pages may ask for it. */
  forceLongPolling?: boolean;
  /** App Check needs a page; off only for tests run outside one. */
  appCheck?: boolean;
  /** An app of its own under this name, as on another device (tests). */
  name?: string;
}

const made = new Map<string, CloudHandles>();

interface StoredKeys {
  _get(key: string): Promise<unknown>;
}
type KeysClass = new () => StoredKeys;

/**
 * A stored sign-in whose ID token counts as expired when read, so the first use trades the refresh
 * token for a fresh one. The auth emulator's import restarts every account's token validity, which
 * would otherwise sign out whoever was signed in before the local cloud restarted.
 */
export function refreshedOnRead(persistence: Persistence): Persistence {
  const Base = persistence as unknown as KeysClass;
  class Refreshed extends Base {
    override async _get(key: string): Promise<unknown> {
      const value = await super._get(key);
      if (!key.startsWith('firebase:authUser:') || typeof value !== 'object' || value === null) return value;
      const user = value as { stsTokenManager?: object };
      if (typeof user.stsTokenManager !== 'object') return value;
      return { ...user, stsTokenManager: { ...user.stsTokenManager, expirationTime: 0 } };
    }
  }
  return Refreshed as unknown as Persistence;
}

/** The cloud handles of the build's environment; asking again for the same app gives the same handles. */
export function setUpFirebase(environment: CloudEnvironment, settings: CloudSettings = buildSettings(), options: SetUpOptions = {}): CloudHandles {
  const config = cloudConfig(environment, settings);
  const memoryAuth = options.memoryAuth ?? false;
  const desktop = options.desktop ?? isDesktop();
  const name = options.name ?? (memoryAuth ? `${config.projectId}-handoff` : config.projectId);
  const existing = made.get(name);
  if (existing !== undefined && getApps().includes(existing.app)) return existing;
  const app = initializeApp(config.web, name);

  if (options.appCheck ?? true) {
    const provider =
      config.emulator !== null
        ? new CustomProvider({ getToken: () => Promise.resolve(emulatorAppCheckToken(config.web.appId, Date.now())) })
        : new ReCaptchaEnterpriseProvider(config.siteKey ?? '');
    initializeAppCheck(app, { provider, isTokenAutoRefreshEnabled: true });
  }

  const kept = [indexedDBLocalPersistence, browserLocalPersistence].map((p) => (config.emulator !== null ? refreshedOnRead(p) : p));
  let auth: Auth;
  if (memoryAuth) {
    auth = initializeAuth(app, { persistence: inMemoryPersistence, popupRedirectResolver: browserPopupRedirectResolver });
  } else if (desktop) {
    // Sign-in goes through a custom token here, so no popup resolver and no remote script.
    auth = initializeAuth(app, { persistence: kept });
  } else if (config.emulator !== null && typeof window !== 'undefined') {
    // A page's storages, as getAuth keeps them, with the stored sign-in refreshed on read (outside a
    // page, as in tests under node, nothing is stored).
    auth = initializeAuth(app, { persistence: [...kept, browserSessionPersistence], popupRedirectResolver: browserPopupRedirectResolver });
  } else {
    auth = getAuth(app);
  }
  const db = (options.forceLongPolling ?? desktop) ? initializeFirestore(app, { experimentalForceLongPolling: true }) : getFirestore(app);
  const functions = getFunctions(app, config.region);

  if (config.emulator !== null) {
    const { host } = config.emulator;
    connectAuthEmulator(auth, `http://${host}:${config.emulator.auth}`, { disableWarnings: true });
    connectFirestoreEmulator(db, host, config.emulator.firestore);
    connectFunctionsEmulator(functions, host, config.emulator.functions);
  }
  const handles = { app, auth, db, functions };
  made.set(name, handles);
  return handles;
}

/** The callable "notifyPeers"; the planner ignores its answer. */
export function notifyPeersCall(functions: Functions): (payload: { installationId: string }) => Promise<unknown> {
  const call = httpsCallable<{ installationId: string }, unknown>(functions, 'notifyPeers');
  return (payload) => call(payload);
}

/** The callable "desktopSignInToken": a custom sign-in token for the signed-in caller. */
export function desktopSignInTokenCall(functions: Functions): () => Promise<string> {
  const call = httpsCallable<undefined, { token?: unknown }>(functions, 'desktopSignInToken');
  return async () => {
    const token = (await call()).data?.token;
    if (typeof token !== 'string' || token.length === 0) throw new Error('desktopSignInToken answered no token');
    return token;
  };
}
