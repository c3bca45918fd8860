// Test page for the floating timer over a fake shell entry point. Test code only.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/ui/styles.css';
import type { DovraneShell } from '../../src/bridge';
import { pickLanguage, setLanguage } from '../../src/i18n';
import { initTheme } from '../../src/ui/theme';
import { FloatingTimerClient } from '../../src/work/links';
import { FloatingTimerWindow } from '../../src/work/timerPage';

type Handler = (payload: unknown) => void;

interface FakeTimerShell {
  calls: { cmd: string; args: Record<string, unknown> }[];
  send(payload: unknown): void;
  listeners(): number;
}

declare global {
  interface Window {
    __timerShell: FakeTimerShell;
  }
}

const handlers = new Map<number, { event: string; target: string | null; handler: Handler }>();
let nextId = 1;
const calls: FakeTimerShell['calls'] = [];

const shell: DovraneShell = {
  label: 'timer',
  async invoke(cmd, args) {
    calls.push({ cmd, args });
    // A press the planner no longer takes fails on the native side; the page must stay calm.
    if (cmd === 'timer_action') throw new Error('no planner');
    return null;
  },
  async listen(event, target, handler) {
    const id = nextId++;
    handlers.set(id, { event, target, handler });
    return id;
  },
  async unlisten(_event, id) {
    handlers.delete(id);
  },
  async emitTo() {
    throw new Error('not granted');
  },
};
window.__DOVRANE_SHELL__ = shell;
window.__timerShell = {
  calls,
  send(payload) {
    for (const h of [...handlers.values()]) {
      if (h.event === 'timer-state' && (h.target === null || h.target === 'timer')) h.handler(payload);
    }
  },
  listeners: () => handlers.size,
};

setLanguage(pickLanguage(new URLSearchParams(location.search).get('lang') ?? 'ko'));
initTheme();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <FloatingTimerWindow link={new FloatingTimerClient()} />
  </StrictMode>,
);
