export type HourCycle = 'h11' | 'h12' | 'h23' | 'h24';
export type LocaleFamily = 'KO' | 'JA' | 'EN_US' | 'EN_GB';
export type DateLanguage = 'ko' | 'ja' | 'en';

const HOUR_CYCLES: readonly string[] = ['h11', 'h12', 'h23', 'h24'];
const HOURS = 'hours=';

/** A locale identifier: a base such as "en_GB", optionally "@" and keywords separated by ";". */
export class AppLocale {
  readonly identifier: string;

  constructor(identifier: string) {
    this.identifier = identifier;
    Object.freeze(this);
  }

  static of(x: string | AppLocale): AppLocale {
    return x instanceof AppLocale ? x : new AppLocale(x);
  }

  get base(): string {
    const at = this.identifier.indexOf('@');
    return at < 0 ? this.identifier : this.identifier.slice(0, at);
  }

  get keywords(): string[] {
    const at = this.identifier.indexOf('@');
    return at < 0 ? [] : this.identifier.slice(at + 1).split(';');
  }

  get language(): string {
    return (this.base.split(/[_-]/)[0] ?? '').toLowerCase();
  }

  get region(): string | null {
    const region = this.base.split(/[_-]/).slice(1).find((piece) => /^[A-Za-z]{2}$/.test(piece));
    return region === undefined ? null : region.toUpperCase();
  }

  get hourCycle(): HourCycle | null {
    const keyword = this.keywords.find((k) => k.startsWith(HOURS));
    if (keyword === undefined) return null;
    const value = keyword.slice(HOURS.length);
    return HOUR_CYCLES.includes(value) ? (value as HourCycle) : null;
  }

  withHourCycle(cycle: HourCycle | null): AppLocale {
    const kept = this.keywords.filter((k) => k !== '' && !k.startsWith(HOURS));
    if (cycle !== null) kept.push(HOURS + cycle);
    return new AppLocale(kept.length === 0 ? this.base : `${this.base}@${kept.join(';')}`);
  }

  toString(): string {
    return this.identifier;
  }
}

/** "ko" or "ja" by the start of the identifier, else "en". */
export function languageOf(identifier: string): DateLanguage {
  const lower = identifier.toLowerCase();
  if (lower.startsWith('ko')) return 'ko';
  if (lower.startsWith('ja')) return 'ja';
  return 'en';
}

function familyOf(identifier: string): LocaleFamily {
  switch (languageOf(identifier)) {
    case 'ko':
      return 'KO';
    case 'ja':
      return 'JA';
    default:
      return new AppLocale(identifier).region === 'GB' ? 'EN_GB' : 'EN_US';
  }
}

// Labels are formatted by the thousand with one or two identifiers.
const families = new Map<string, LocaleFamily>();
const cycles = new Map<string, HourCycle | null>();

export function localeFamily(locale: string | AppLocale): LocaleFamily {
  const identifier = typeof locale === 'string' ? locale : locale.identifier;
  let family = families.get(identifier);
  if (family === undefined) {
    family = familyOf(identifier);
    if (families.size >= 256) families.clear();
    families.set(identifier, family);
  }
  return family;
}

/** The hour cycle of an identifier, remembered per identifier. */
export function hourCycleOf(locale: string | AppLocale): HourCycle | null {
  const identifier = typeof locale === 'string' ? locale : locale.identifier;
  let cycle = cycles.get(identifier);
  if (cycle === undefined) {
    cycle = new AppLocale(identifier).hourCycle;
    if (cycles.size >= 256) cycles.clear();
    cycles.set(identifier, cycle);
  }
  return cycle;
}
