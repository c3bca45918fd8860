// The cloud handles (app, auth, document store, functions, App Check) for a build environment.
// It lives beside sync until the account layer takes it over.
import { getApps, initializeApp, type FirebaseApp } from 'firebase/app';
import { CustomProvider, initializeAppCheck, ReCaptchaEnterpriseProvider } from 'firebase/app-check';
import {
  browserLocalPersistence,
  browserPopupRedirectResolver,
  connectAuthEmulator,
  getAuth,
  indexedDBLocalPersistence,
  initializeAuth,
  inMemoryPersistence,
  type Auth,
} from 'firebase/auth';
import { connectFirestoreEmulator, initializeFirestore, type Firestore } from 'firebase/firestore';
import { connectFunctionsEmulator, getFunctions, type Functions } from 'firebase/functions';
import { isDesktop } from '../bridge';

export type CloudEnvironment = 'prod' | 'dev' | 'emulator';

export interface CloudHandles {
  app: FirebaseApp;
  auth: Auth;
  db: Firestore;
  functions: Functions;
}

/** Build settings by name; names holding "DEBUG" are never used. */
export type CloudSettings = Readonly<Record<string, string | undefined>>;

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

export const PRODUCTION_PROJECT_ID = 'dovrane-planner';
export const DEMO_PROJECT_ID = 'demo-dovrane';

export interface SetUpOptions {
  /** The browser sign-in page: its own app, user kept in memory. */
  memoryAuth?: boolean;
  /** Long polling instead of streams; the desktop shell always uses it. */
  forceLongPolling?: boolean;
  /** App Check needs a page; off elsewhere (Node tests). */
  appCheck?: boolean;
}

function buildSettings(): CloudSettings {
  const env = (import.meta as { env?: Record<string, unknown> }).env ?? {};
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(env)) if (typeof value === 'string') out[key] = value;
  return out;
}

function withoutDebug(settings: CloudSettings): CloudSettings {
  const out: Record<string, string | undefined> = {};
  for (const key of Object.keys(settings)) if (!key.includes('DEBUG')) out[key] = settings[key];
  return out;
}

function required(settings: CloudSettings, name: string, fallback: string | null): string {
  const value = settings[name];
  if (value !== undefined && value !== '') return value;
  if (fallback !== null) return fallback;
  throw new Error(`${name} is not set (see desktop/app/.env.example)`);
}

function port(settings: CloudSettings, name: string, fallback: number): number {
  const value = settings[name];
  if (value === undefined || value === '') return fallback;
  const n = /^\d+$/.test(value) ? Number(value) : NaN;
  if (!(Number.isInteger(n) && n >= 1 && n <= 65535)) throw new Error(`${name} must be a port number, got "${value}"`);
  return n;
}

function base64url(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** An unsigned token the emulators accept in place of a real attestation. */
export function emulatorAppCheckToken(appId: string, now: number): { token: string; expireTimeMillis: number } {
  const header = base64url(JSON.stringify({ alg: 'none', typ: 'JWT' }));
  const payload = base64url(JSON.stringify({ sub: appId, aud: ['emulator'], exp: Math.floor(now / 1000) + 3600 }));
  return { token: `${header}.${payload}.`, expireTimeMillis: now + 3_600_000 };
}

const made = new Map<string, CloudHandles>();

export function setUpFirebase(environment: CloudEnvironment, settings: CloudSettings = buildSettings(), options: SetUpOptions = {}): CloudHandles {
  const s = withoutDebug(settings);
  const emulator = environment === 'emulator';
  const projectId = required(s, SETTING.projectId, emulator ? DEMO_PROJECT_ID : null);
  if (environment === 'prod' && projectId !== PRODUCTION_PROJECT_ID) {
    throw new Error(`The cloud environment "prod" needs the project "${PRODUCTION_PROJECT_ID}", not "${projectId}"`);
  }
  if (environment === 'dev' && projectId === PRODUCTION_PROJECT_ID) {
    throw new Error(`The cloud environment "dev" must not use the project "${projectId}"`);
  }
  const config = {
    apiKey: required(s, SETTING.apiKey, emulator ? 'demo-api-key' : null),
    authDomain: required(s, SETTING.authDomain, emulator ? `${projectId}.firebaseapp.com` : null),
    projectId,
    appId: required(s, SETTING.appId, emulator ? '1:0:web:demo' : null),
  };
  const siteKey = emulator ? '' : required(s, SETTING.siteKey, null);
  const host = emulator ? required(s, SETTING.emulatorHost, '127.0.0.1') : '';
  const ports = emulator
    ? { auth: port(s, SETTING.authPort, 9099), firestore: port(s, SETTING.firestorePort, 8080), functions: port(s, SETTING.functionsPort, 5001) }
    : null;

  const name = options.memoryAuth ? `${projectId}-handoff` : projectId;
  const existing = made.get(name);
  if (existing !== undefined && getApps().includes(existing.app)) return existing;
  const app = initializeApp(config, name);

  const inPage = typeof window !== 'undefined' && typeof document !== 'undefined';
  if (options.appCheck ?? inPage) {
    const provider = emulator
      ? new CustomProvider({ getToken: async () => emulatorAppCheckToken(config.appId, Date.now()) })
      : new ReCaptchaEnterpriseProvider(siteKey);
    initializeAppCheck(app, { provider, isTokenAutoRefreshEnabled: true });
  }

  let auth: Auth;
  if (options.memoryAuth) {
    auth = initializeAuth(app, { persistence: inMemoryPersistence, popupRedirectResolver: browserPopupRedirectResolver });
  } else if (inPage && isDesktop()) {
    // No popup resolver inside the shell: it would load a remote script the page refuses.
    auth = initializeAuth(app, { persistence: [indexedDBLocalPersistence, browserLocalPersistence] });
  } else {
    auth = getAuth(app);
  }

  const forceLongPolling = options.forceLongPolling ?? (inPage && isDesktop());
  const db = initializeFirestore(app, forceLongPolling ? { experimentalForceLongPolling: true } : {});
  const functions = getFunctions(app, environment === 'prod' ? 'us-central1' : 'asia-northeast3');

  if (ports !== null) {
    connectAuthEmulator(auth, `http://${host}:${ports.auth}`, { disableWarnings: true });
    connectFirestoreEmulator(db, host, ports.firestore);
    connectFunctionsEmulator(functions, host, ports.functions);
  }
  const handles = { app, auth, db, functions };
  made.set(name, handles);
  return handles;
}
