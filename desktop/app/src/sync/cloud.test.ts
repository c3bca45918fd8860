// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { deleteApp } from 'firebase/app';
import { DEMO_PROJECT_ID, PRODUCTION_PROJECT_ID, SETTING, emulatorAppCheckToken, setUpFirebase } from './cloud';

const prodSettings = {
  [SETTING.apiKey]: 'k'.repeat(39),
  [SETTING.authDomain]: 'auth.example.com',
  [SETTING.projectId]: PRODUCTION_PROJECT_ID,
  [SETTING.appId]: '1:123456789012:web:0123456789abcdef012345',
  [SETTING.siteKey]: 's'.repeat(40),
};

describe('setUpFirebase', () => {
  it.each<[string, 'prod' | 'dev' | 'emulator', Record<string, string | undefined>, string]>([
    ['prod on another project', 'prod', { ...prodSettings, [SETTING.projectId]: 'other' }, `The cloud environment "prod" needs the project "${PRODUCTION_PROJECT_ID}", not "other"`],
    ['dev on the production project', 'dev', prodSettings, `The cloud environment "dev" must not use the project "${PRODUCTION_PROJECT_ID}"`],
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
  });

  it('uses the production functions region for prod', async () => {
    const handles = setUpFirebase('prod', prodSettings, { appCheck: false });
    expect(handles.functions.region).toBe('us-central1');
    await deleteApp(handles.app);
  });
});

it('makes an unsigned emulator token that expires in an hour', () => {
  const { token, expireTimeMillis } = emulatorAppCheckToken('1:0:web:demo', 1_000_000);
  const [header, payload, signature] = token.split('.');
  const read = (part: string) => JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
  expect(read(header!)).toEqual({ alg: 'none', typ: 'JWT' });
  expect(read(payload!)).toEqual({ sub: '1:0:web:demo', aud: ['emulator'], exp: 1000 + 3600 });
  expect(signature).toBe('');
  expect(token).not.toMatch(/[+/=]/);
  expect(expireTimeMillis).toBe(1_000_000 + 3_600_000);
});
