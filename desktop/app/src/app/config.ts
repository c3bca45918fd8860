export type CloudEnvironment = 'prod' | 'dev' | 'emulator';

/** The build setting that names the cloud environment. */
export const CLOUD_ENV_SETTING = 'DOVRANE_CLOUD_ENV';

const ENVIRONMENTS: readonly string[] = ['prod', 'dev', 'emulator'];

/** The environment fixed at build time; "prod" unless the build says otherwise. */
export function buildCloudEnvironment(): string {
  return import.meta.env.DOVRANE_CLOUD_ENV ?? 'prod';
}

/** Checks a build's environment name; any other name is a start failure. */
export function cloudEnvironment(value: string = buildCloudEnvironment()): CloudEnvironment {
  if (ENVIRONMENTS.includes(value)) return value as CloudEnvironment;
  throw new Error(`The build setting ${CLOUD_ENV_SETTING} must be "prod", "dev" or "emulator", but it is "${value}"`);
}

/** The web planner's origin (a build setting). */
export function webPlannerOrigin(env: Partial<ImportMetaEnv> = import.meta.env): string {
  if (env.DOVRANE_WEB_PLANNER_ORIGIN) return env.DOVRANE_WEB_PLANNER_ORIGIN;
  // Against the emulators the web planner is the local hosting emulator; the shell's default list
  // of sign-in hosts names the production one.
  if (env.DOVRANE_CLOUD_ENV === 'emulator') return `http://127.0.0.1:${env.DOVRANE_EMULATOR_HOSTING_PORT ?? '5000'}`;
  return 'https://dovrane.app';
}
