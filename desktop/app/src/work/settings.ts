import { workAlertRuleDefaults, type WorkAlertRules } from './alerts';

export interface WorkSettingsValue {
  enabled: boolean;
  taskEndLeadMinutes: number;
  meetingAlerts: boolean;
  overworkMinutes: number | null;
}

export const workAlertDefaults: Readonly<WorkSettingsValue> = Object.freeze({
  enabled: true,
  taskEndLeadMinutes: 10,
  meetingAlerts: true,
  overworkMinutes: 30,
});

export const workAlertKeys = {
  enabled: 'dovrane:v1:device:workAlerts',
  taskEndLeadMinutes: 'dovrane:v1:device:taskEndLeadMinutes',
  meetingAlerts: 'dovrane:v1:device:meetingAlerts',
  overworkMinutes: 'dovrane:v1:device:overworkMinutes',
} as const;

export const taskEndLeadChoices: readonly number[] = Object.freeze([0, 1, 5, 10, 15, 30]);
export const meetingLeadMinutes: readonly number[] = Object.freeze([10, 2]);
export { overworkIntervals } from './alerts';

const INTERVALS = [15, 30, 45, 60];

export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function read(storage: SettingsStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The platform's loose conversion: blank text is 0, surrounding spaces are ignored. */
function loose(text: string | null): number {
  return text === null ? Number.NaN : Number(text);
}

export function readWorkSettings(storage: SettingsStorage | null): WorkSettingsValue {
  const lead = loose(read(storage, workAlertKeys.taskEndLeadMinutes));
  const interval = read(storage, workAlertKeys.overworkMinutes);
  const minutes = loose(interval);
  return {
    enabled: read(storage, workAlertKeys.enabled) !== 'off',
    taskEndLeadMinutes: Number.isInteger(lead) && lead >= 0 && lead <= 60 ? lead : workAlertDefaults.taskEndLeadMinutes,
    meetingAlerts: read(storage, workAlertKeys.meetingAlerts) !== 'off',
    overworkMinutes: interval === 'off' ? null : INTERVALS.includes(minutes) ? minutes : 30,
  };
}

export function alertRulesOf(value: WorkSettingsValue): WorkAlertRules {
  return {
    ...workAlertRuleDefaults,
    enabled: value.enabled,
    taskEndLeadMinutes: value.taskEndLeadMinutes,
    meetingLeads: value.meetingAlerts ? [...meetingLeadMinutes] : [],
  };
}

export function defaultSettingsStorage(): SettingsStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The device-local work-alert settings, read once per page and written whole on every change. */
export class WorkSettings {
  private current: WorkSettingsValue;
  private readonly listeners = new Set<() => void>();
  private readonly storage: SettingsStorage | null;

  constructor(storage: SettingsStorage | null = defaultSettingsStorage()) {
    this.storage = storage;
    this.current = readWorkSettings(storage);
  }

  get value(): WorkSettingsValue {
    return this.current;
  }

  /** The current value, a new object after each change (for external-store reads). */
  snapshot = (): WorkSettingsValue => this.current;

  update(patch: Partial<WorkSettingsValue>): void {
    const next = { ...this.current, ...patch };
    this.current = next;
    const writes: [string, string][] = [
      [workAlertKeys.enabled, next.enabled ? 'on' : 'off'],
      [workAlertKeys.taskEndLeadMinutes, String(next.taskEndLeadMinutes)],
      [workAlertKeys.meetingAlerts, next.meetingAlerts ? 'on' : 'off'],
      [workAlertKeys.overworkMinutes, next.overworkMinutes === null ? 'off' : String(next.overworkMinutes)],
    ];
    try {
      for (const [key, text] of writes) this.storage?.setItem(key, text);
    } catch {
      // A refusing storage keeps the value for this page only.
    }
    for (const listener of [...this.listeners]) listener();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}
