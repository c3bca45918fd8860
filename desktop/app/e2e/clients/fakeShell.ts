// A stand-in for the desktop shell's page entry point, installed before any client runs. Test code only.
import type { DovraneShell } from '../../src/bridge';

type Handler = (payload: unknown) => void;

export interface FakeControls {
  captureMode: 'ok' | 'noList' | 'silent';
  permission: string;
  check: 'ready' | 'upToDate' | 'fail';
  calls: { cmd: string; args: Record<string, unknown> }[];
}

declare global {
  interface Window {
    __fake: FakeControls;
  }
}

const params = new URLSearchParams(location.search);
const label = params.get('page') === 'capture' ? 'capture' : 'main';
const controls: FakeControls = {
  captureMode: (params.get('capture') as FakeControls['captureMode'] | null) ?? 'ok',
  permission: params.get('permission') ?? 'granted',
  check: (params.get('check') as FakeControls['check'] | null) ?? 'ready',
  calls: [],
};
window.__fake = controls;

const handlers = new Map<number, { event: string; target: string | null; handler: Handler }>();
let nextId = 1;

function dispatch(event: string, target: string, payload: unknown) {
  if (target !== label) return;
  for (const h of [...handlers.values()]) {
    if (h.event === event && (h.target === null || h.target === label)) h.handler(payload);
  }
}

const CALENDARS = [
  { id: 'W', title: '업무', colorHex: '#D14B3F', source: 'iCloud' },
  { id: 'H', title: '집', colorHex: '#3F7FD1', source: '' },
];

async function answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  switch (cmd) {
    case 'capture_submit':
      if (controls.captureMode !== 'silent') {
        const ok = controls.captureMode === 'ok';
        setTimeout(() => dispatch('capture-result', 'capture', { id: args.id, ok, reason: ok ? null : 'noList' }), 20);
      }
      return null;
    case 'calendar_permission':
      return controls.permission;
    case 'request_calendar_access':
      controls.permission = 'granted';
      return true;
    case 'list_calendars':
      return CALENDARS;
    case 'events_between':
      return [];
    case 'check_for_update':
      if (controls.check === 'fail') throw new Error('update check failed: offline');
      return controls.check === 'ready' ? { kind: 'ready', version: '1.4.0' } : { kind: 'upToDate' };
    case 'install_update':
      throw new Error('update could not be installed: broken archive');
    default:
      return null;
  }
}

const shell: DovraneShell = {
  label,
  async invoke(cmd, args) {
    controls.calls.push({ cmd, args });
    return answer(cmd, args);
  },
  async listen(event, target, handler) {
    const id = nextId++;
    handlers.set(id, { event, target, handler });
    return id;
  },
  async unlisten(_event, id) {
    handlers.delete(id);
  },
  async emitTo() {},
};

window.__DOVRANE_SHELL__ = shell;
