import { desktopBridge, type DesktopBridge } from '../bridge';
import { SignInError, type DesktopTokenSource, type SignInProvider } from './auth';

/** The answer of "begin_sign_in": the loopback port and the random state. */
export interface Begin {
  port: number;
  state: string;
}

export interface SignInLink {
  port: number;
  state: string;
  provider: SignInProvider;
}

const STATE_PATTERN = /^[0-9a-f]{64}$/;

/** The web planner's page that signs in and hands the token back. */
export function signInPageUrl(origin: string, link: SignInLink): string {
  const query = new URLSearchParams([
    ['port', String(link.port)],
    ['state', link.state],
    ['provider', link.provider],
  ]);
  return `${origin.replace(/\/+$/, '')}/desktop-sign-in?${query.toString()}`;
}

/** The sign-in page's link from its query string; null when anything is off. */
export function parseSignInLink(search: string): SignInLink | null {
  const query = new URLSearchParams(search);
  const port = query.get('port');
  const state = query.get('state');
  const provider = query.get('provider');
  if (port === null || !/^\d{1,5}$/.test(port)) return null;
  const value = Number(port);
  if (value < 1024 || value > 65535) return null;
  if (state === null || !STATE_PATTERN.test(state)) return null;
  if (provider !== 'google' && provider !== 'apple') return null;
  return { port: value, state, provider };
}

export function callbackUrl(port: number): string {
  return `http://127.0.0.1:${port}/callback`;
}

type Bridge = Pick<DesktopBridge, 'invoke' | 'listen'>;

/** The shell's refusals of a link; any other failure to open it means the browser did not start. */
export const REFUSED_LINK_TEXTS: readonly string[] = ['not a URL', 'only the Dovrane web app may be opened', 'only the sign-in page may be opened'];

function refusedLink(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return REFUSED_LINK_TEXTS.includes(text);
}

interface Running {
  cancel(): void;
}

/** Sign-in inside the shell, handed to the user's browser and back over the loopback callback. */
export class DesktopSignIn implements DesktopTokenSource {
  private running: Running | null = null;
  private manualLink: string | null = null;
  private readonly listeners = new Set<() => void>();

  /** The sign-in page's link while the browser could not be started and the user must open it. */
  get openByHand(): string | null {
    return this.manualLink;
  }

  observe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private setManualLink(link: string | null): void {
    if (this.manualLink === link) return;
    this.manualLink = link;
    for (const listener of [...this.listeners]) listener();
  }

  constructor(
    private readonly origin: () => string,
    private readonly bridge: Bridge = desktopBridge,
  ) {}

  cancel(): void {
    this.running?.cancel();
  }

  token(provider: SignInProvider): Promise<string> {
    this.running?.cancel();
    const { bridge } = this;
    let cancelled = false;
    let settle: ((error: SignInError | null, token?: string) => void) | null = null;
    const unlisteners: (() => void)[] = [];
    const sendCancel = (): void => {
      bridge.invoke('cancel_sign_in').catch(() => undefined);
    };

    const outcome = new Promise<string>((resolve, reject) => {
      settle = (error, token) => {
        settle = null;
        if (error) reject(error);
        else resolve(token!);
      };
    });
    const finish = (error: SignInError | null, token?: string): void => settle?.(error, token);
    const self: Running = {
      cancel: () => {
        if (cancelled || settle === null) return;
        cancelled = true;
        sendCancel();
        finish(new SignInError('cancelled'));
      },
    };
    this.running = self;
    this.setManualLink(null);

    let state: string | null = null;
    const queued: { event: 'ready' | 'expired'; payload: unknown }[] = [];
    const handle = (event: 'ready' | 'expired', payload: unknown): void => {
      if (state === null) {
        queued.push({ event, payload });
        return;
      }
      if (settle === null) return;
      const eventState = (payload as { state?: unknown } | null)?.state;
      if (eventState !== state) return;
      if (event === 'expired') {
        finish(new SignInError('cancelled'));
        return;
      }
      bridge
        .invoke<unknown>('take_sign_in_token', { state })
        .then(
          (token) => finish(typeof token === 'string' && token.length > 0 ? null : new SignInError('provider'), token as string),
          () => finish(new SignInError('provider')),
        );
    };

    const run = async (): Promise<void> => {
      for (const [name, kind] of [
        ['sign-in-ready', 'ready'],
        ['sign-in-expired', 'expired'],
      ] as const) {
        try {
          unlisteners.push(await bridge.listen(name, (payload) => handle(kind, payload), { target: 'main' }));
        } catch {
          finish(new SignInError('provider'));
        }
        if (settle === null) {
          // Ended while subscribing: the finally below has already run.
          for (const unlisten of unlisteners.splice(0)) unlisten();
          return;
        }
      }
      let begin: Begin;
      try {
        begin = await bridge.invoke<Begin>('begin_sign_in');
      } catch {
        finish(new SignInError('provider'));
        return;
      }
      if (cancelled) {
        sendCancel();
        return;
      }
      state = begin.state;
      for (const { event, payload } of queued.splice(0)) handle(event, payload);
      if (settle === null) return;
      const url = signInPageUrl(this.origin(), { port: begin.port, state: begin.state, provider });
      try {
        await bridge.invoke('open_sign_in_page', { url });
      } catch (error) {
        if (settle === null) return;
        if (!refusedLink(error)) {
          // The browser did not start: the listener keeps waiting for the user to open the link.
          if (this.running === self) this.setManualLink(url);
          return;
        }
        sendCancel();
        finish(new SignInError('provider'));
      }
    };
    void run();

    return outcome.finally(() => {
      for (const unlisten of unlisteners.splice(0)) unlisten();
      if (this.running === self) {
        this.running = null;
        this.setManualLink(null);
      }
    });
  }
}
