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
export function webPlannerOrigin(): string {
  // The shell's default list of sign-in hosts names this one.
  return import.meta.env.DOVRANE_WEB_PLANNER_ORIGIN ?? 'https://dovrane.app';
}
