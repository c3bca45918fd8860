// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { deleteApp } from 'firebase/app';
import type { Persistence } from 'firebase/auth';
import { buildSettings, cloudConfig, DEMO_PROJECT_ID, emulatorAppCheckToken, PRODUCTION_PROJECT_ID, refreshedOnRead, SETTING, setUpFirebase } from './cloud';

const prodSettings = {
  [SETTING.apiKey]: 'k'.repeat(39),
  [SETTING.authDomain]: 'auth.example',
  [SETTING.projectId]: PRODUCTION_PROJECT_ID,
  [SETTING.appId]: '1:123456789012:web:0123456789abcdef012345',
  [SETTING.siteKey]: 's'.repeat(40),
};

describe('cloud set-up settings', () => {
  it('the emulator has demo defaults and the standard ports', () => {
    expect(cloudConfig('emulator', {})).toMatchObject({
      projectId: 'demo-dovrane',
      web: { apiKey: 'demo-api-key', appId: '1:0:web:demo' },
      emulator: { host: '127.0.0.1', auth: 9099, firestore: 8080, functions: 5001 },
      region: 'asia-northeast3',
    });
    expect(cloudConfig('emulator', { [SETTING.firestorePort]: '18080' }).emulator?.firestore).toBe(18080);
  });

  it.each([['0'], ['65536'], ['80a'], ['-1']])('a port setting of %s stops the start', (value) => {
    expect(() => cloudConfig('emulator', { [SETTING.authPort]: value })).toThrow(`${SETTING.authPort} must be a port number, got "${value}"`);
  });

  it('prod needs the production project, and dev must not use it', () => {
    expect(cloudConfig('prod', prodSettings).region).toBe('us-central1');
    expect(() => cloudConfig('prod', { ...prodSettings, [SETTING.projectId]: 'dovrane-dev' })).toThrow('"prod"');
    expect(() => cloudConfig('dev', prodSettings)).toThrow(`"dev" cannot use the project "${PRODUCTION_PROJECT_ID}"`);
    expect(cloudConfig('dev', { ...prodSettings, [SETTING.projectId]: 'dovrane-dev' }).region).toBe('asia-northeast3');
  });

  it('names a missing setting', () => {
    const { [SETTING.apiKey]: _, ...rest } = prodSettings;
    expect(() => cloudConfig('prod', rest)).toThrow(`${SETTING.apiKey} is not set (see desktop/app/.env.example)`);
    expect(() => cloudConfig('dev', {})).toThrow(`${SETTING.projectId} is not set`);
  });

  it('drops DEBUG settings', () => {
    expect(buildSettings({ DOVRANE_X: 'a', DOVRANE_DEBUG_TOKEN: 'b', MODE: 'test' })).toEqual({ DOVRANE_X: 'a', MODE: 'test' });
  });
});

describe('setUpFirebase', () => {
  it.each<[string, 'prod' | 'dev' | 'emulator', Record<string, string | undefined>, string]>([
    ['prod on another project', 'prod', { ...prodSettings, [SETTING.projectId]: 'other' }, 'The cloud environment "prod" cannot use the project "other"'],
    ['dev on the production project', 'dev', prodSettings, `The cloud environment "dev" cannot use the project "${PRODUCTION_PROJECT_ID}"`],
    ['a missing setting', 'dev', { ...prodSettings, [SETTING.projectId]: 'dev-project', [SETTING.apiKey]: undefined }, 'DOVRANE_FIREBASE_API_KEY is not set (see desktop/app/.env.example)'],
    ['no project outside the emulator', 'dev', {}, 'DOVRANE_FIREBASE_PROJECT_ID is not set (see desktop/app/.env.example)'],
    ['a port that is no port', 'emulator', { [SETTING.firestorePort]: '80a' }, 'DOVRANE_EMULATOR_FIRESTORE_PORT must be a port number, got "80a"'],
    ['a port out of range', 'emulator', { [SETTING.authPort]: '70000' }, 'DOVRANE_EMULATOR_AUTH_PORT must be a port number, got "70000"'],
  ])('fails for %s', (_name, environment, settings, message) => {
    expect(() => setUpFirebase(environment, settings, { appCheck: false })).toThrow(message);
  });

  it('ignores settings whose name holds DEBUG', () => {
    expect(() => setUpFirebase('dev', { ...prodSettings, [SETTING.projectId]: 'dev-project', DOVRANE_DEBUG_FIREBASE_API_KEY: 'x', [SETTING.apiKey]: undefined }, { appCheck: false })).toThrow(
      'DOVRANE_FIREBASE_API_KEY is not set',
    );
  });

  it('builds the emulator handles under the demo project with their defaults, once', async () => {
    const handles = setUpFirebase('emulator', {}, { appCheck: false });
    expect(handles.app.name).toBe(DEMO_PROJECT_ID);
    expect(handles.app.options).toMatchObject({ projectId: DEMO_PROJECT_ID, apiKey: 'demo-api-key', appId: '1:0:web:demo', authDomain: `${DEMO_PROJECT_ID}.firebaseapp.com` });
    expect(handles.functions.region).toBe('asia-northeast3');
    expect(setUpFirebase('emulator', {}, { appCheck: false })).toBe(handles);
    await deleteApp(handles.app);
    const again = setUpFirebase('emulator', {}, { appCheck: false });
    expect(again).not.toBe(handles);
    await deleteApp(again.app);
  });

  it('uses the production functions region for prod', async () => {
    const handles = setUpFirebase('prod', prodSettings, { appCheck: false });
    expect(handles.functions.region).toBe('us-central1');
    await deleteApp(handles.app);
  });

  it('forces long polling inside the shell or when asked, and not otherwise', async () => {
    const polling = (handles: ReturnType<typeof setUpFirebase>) =>
      (handles.db as unknown as { _getSettings(): { experimentalForceLongPolling?: boolean } })._getSettings().experimentalForceLongPolling === true;
    for (const [options, expected] of [
      [{}, false],
      [{ forceLongPolling: true }, true],
    ] as const) {
      const handles = setUpFirebase('emulator', {}, { appCheck: false, desktop: false, ...options });
      expect(polling(handles)).toBe(expected);
      await deleteApp(handles.app);
    }
  });
});

it.each([[1_000_000], [1_800_000_000_123]])('makes an unsigned emulator App Check token at %d that expires in an hour', (now) => {
  const { token, expireTimeMillis } = emulatorAppCheckToken('1:0:web:demo', now);
  const [header, payload, signature] = token.split('.');
  const read = (part: string) => JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
  expect(read(header!)).toEqual({ alg: 'none', typ: 'JWT' });
  expect(read(payload!)).toEqual({ sub: '1:0:web:demo', aud: ['emulator'], exp: Math.floor(now / 1000) + 3600 });
  expect(signature).toBe('');
  expect(token).not.toMatch(/[+/=]/);
  expect(expireTimeMillis).toBe(now + 3_600_000);
});

describe('refreshedOnRead', () => {
  const saved: Record<string, unknown> = {
    'firebase:authUser:key:name': { uid: 'u1', stsTokenManager: { accessToken: 'old', refreshToken: 'r', expirationTime: 9e15 } },
    'firebase:authUser:key:bare': { uid: 'u2' },
    'firebase:redirectUser:key:name': { stsTokenManager: { expirationTime: 9e15 } },
  };
  class Stored {
    static type = 'LOCAL';
    _get(key: string): Promise<unknown> { return Promise.resolve(saved[key] ?? null); }
  }
  const read = new (refreshedOnRead(Stored as unknown as Persistence) as unknown as typeof Stored)();

  it.each([
    ['a stored sign-in reads as expired, keeping its refresh token', 'firebase:authUser:key:name',
      { uid: 'u1', stsTokenManager: { accessToken: 'old', refreshToken: 'r', expirationTime: 0 } }],
    ['a stored user without tokens is left alone', 'firebase:authUser:key:bare', { uid: 'u2' }],
    ['other keys are left alone', 'firebase:redirectUser:key:name', { stsTokenManager: { expirationTime: 9e15 } }],
    ['nothing stored stays nothing', 'firebase:authUser:key:none', null],
  ])('%s', async (_name, key, expected) => {
    expect(await read._get(key)).toEqual(expected);
  });

  it('keeps the storage kind of what it wraps', () => {
    expect((refreshedOnRead(Stored as unknown as Persistence) as unknown as typeof Stored).type).toBe('LOCAL');
  });
});
