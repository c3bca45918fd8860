import { desktopBridge, errorText, type DesktopBridge } from '../bridge';

export type UpdateStatus =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'upToDate' }
  | { kind: 'failed' }
  | { kind: 'ready'; version: string; installFailed?: true }
  | { kind: 'installing'; version: string };

export type UpdateBridge = Pick<DesktopBridge, 'isDesktop' | 'invoke'>;

export const UPDATE_CHECK_PERIOD_MS = 21_600_000;
export const ALREADY_INSTALLING = 'an update is already being installed';
export const CHECK_FAILED_LOG = 'Dovrane could not check for updates';
export const INSTALL_FAILED_LOG = 'Dovrane could not install the update';

type CheckAnswer = { kind: 'ready'; version: string } | { kind: 'upToDate' };

function readCheck(answer: unknown): CheckAnswer {
  const o = answer as { kind?: unknown; version?: unknown } | null;
  if (o?.kind === 'upToDate') return { kind: 'upToDate' };
  if (o?.kind === 'ready' && typeof o.version === 'string') return { kind: 'ready', version: o.version };
  throw new Error(`unexpected update check answer ${JSON.stringify(answer)}`);
}

/** The planner's update client: checks at start and every six hours, installs on request. */
export class UpdaterClient {
  readonly bridge: UpdateBridge;
  private current: UpdateStatus = { kind: 'idle' };
  private readonly listeners = new Set<() => void>();
  private inFlight: Promise<void> | null = null;

  constructor(bridge: UpdateBridge = desktopBridge) {
    this.bridge = bridge;
  }

  get status(): UpdateStatus {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  start(): () => void {
    if (!this.bridge.isDesktop()) return () => {};
    void this.check();
    const timer = setInterval(() => void this.check(), UPDATE_CHECK_PERIOD_MS);
    return () => clearInterval(timer);
  }

  check(): Promise<void> {
    if (!this.bridge.isDesktop() || this.current.kind === 'installing') return Promise.resolve();
    if (this.inFlight !== null) return this.inFlight;
    const before = this.current;
    if (before.kind !== 'ready') this.set({ kind: 'checking' });
    const run = (async () => {
      try {
        const answer = readCheck(await this.bridge.invoke('check_for_update'));
        if (this.current.kind === 'installing') return;
        this.set(answer.kind === 'ready' ? { kind: 'ready', version: answer.version } : { kind: 'upToDate' });
      } catch (error) {
        console.error(CHECK_FAILED_LOG, error);
        if (this.current.kind === 'installing') return;
        this.set(before.kind === 'ready' ? before : { kind: 'failed' });
      } finally {
        this.inFlight = null;
      }
    })();
    this.inFlight = run;
    return run;
  }

  async install(): Promise<void> {
    const ready = this.current;
    if (ready.kind !== 'ready') return;
    this.set({ kind: 'installing', version: ready.version });
    try {
      await this.bridge.invoke('install_update');
    } catch (error) {
      if (errorText(error).includes(ALREADY_INSTALLING)) return;
      console.error(INSTALL_FAILED_LOG, error);
      this.set({ kind: 'ready', version: ready.version, installFailed: true });
    }
  }

  private set(status: UpdateStatus): void {
    this.current = status;
    for (const listener of [...this.listeners]) listener();
  }
}
