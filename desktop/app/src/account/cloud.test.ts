import { describe, expect, it } from 'vitest';
import { buildSettings, cloudConfig, emulatorAppCheckToken, PRODUCTION_PROJECT_ID, SETTING } from './cloud';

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

  it('the emulator App Check token is an unsigned JWT for an hour', () => {
    const now = 1_800_000_000_123;
    const { token, expireTimeMillis } = emulatorAppCheckToken('1:0:web:demo', now);
    const [header, payload, signature] = token.split('.');
    const decode = (part: string) => JSON.parse(atob(part.replace(/-/g, '+').replace(/_/g, '/')));
    expect(decode(header!)).toEqual({ alg: 'none', typ: 'JWT' });
    expect(decode(payload!)).toEqual({ sub: '1:0:web:demo', aud: ['emulator'], exp: 1_800_003_600 });
    expect(signature).toBe('');
    expect(token).not.toMatch(/[=+/]/);
    expect(expireTimeMillis).toBe(now + 3_600_000);
  });
});
