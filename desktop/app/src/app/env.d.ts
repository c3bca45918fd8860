interface ImportMetaEnv {
  /** Cloud environment of the build: "prod" (default), "dev" or "emulator". */
  readonly DOVRANE_CLOUD_ENV?: string;
  /** The web planner's origin, where the browser sign-in page lives. */
  readonly DOVRANE_WEB_PLANNER_ORIGIN?: string;
  /** Emulator builds: the port of the local web planner (the hosting emulator). */
  readonly DOVRANE_EMULATOR_HOSTING_PORT?: string;
}
