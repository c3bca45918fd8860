import { en } from './tables/en';
import { ja } from './tables/ja';
import { ko } from './tables/ko';
import { linuxWords } from './tables/linux';
import type { Argument, Entry, Language, StringTable, StringTables } from './types';

/** The tables as shown: the keys unchanged, the texts that name the system in its own words. */
export const tables: StringTables = {
  ko: { ...ko, ...linuxWords.ko },
  en: { ...en, ...linuxWords.en },
  ja: { ...ja, ...linuxWords.ja },
};

function browserLanguage(): string | undefined {
  return globalThis.navigator?.language;
}

/** "ko" or "ja" by the tag's first hyphen-separated subtag, otherwise "en". */
export function pickLanguage(tag?: string | null): Language {
  const primary = (tag ?? '').split('-')[0]?.toLowerCase();
  if (primary === 'ko' || primary === 'ja') return primary;
  return 'en';
}

// Chosen once when the module loads; the start-up of each window confirms it with setLanguage.
let current: Language = pickLanguage(browserLanguage());

export function currentLanguage(): Language {
  return current;
}

export function setLanguage(language: Language): void {
  current = language;
  if (typeof document !== 'undefined') document.documentElement.lang = language;
}

/** The locale for date formats and collation; only English looks at the tag. */
export function localeIdentifier(tag: string | null | undefined = browserLanguage()): string {
  if (current === 'ko') return 'ko_KR';
  if (current === 'ja') return 'ja_JP';
  const normalized = (tag ?? '').toLowerCase().replace('_', '-');
  return normalized.startsWith('en-gb') ? 'en_GB' : 'en_US';
}

function writeArgument(value: Argument): string {
  if (typeof value === 'string') return value;
  // String() switches to exponent form from 1e21; integers stay plain decimal.
  if (Number.isInteger(value) && Math.abs(value) >= 1e21) return BigInt(value).toString();
  return String(value);
}

const PLACEHOLDER = /%%|%(\d+)\$(?:@|lld)|%(?:@|lld)/g;

/**
 * Replaces "%%", positional "%N$@"/"%N$lld" and sequential "%@"/"%lld" from left to right.
 * A placeholder without a matching argument is left as written, so a caller's mistake stays visible.
 */
export function fillPlaceholders(text: string, args: readonly Argument[]): string {
  let counter = 0;
  return text.replace(PLACEHOLDER, (match: string, position: string | undefined) => {
    if (match === '%%') return '%';
    let index: number;
    if (position !== undefined) {
      index = Number(position) - 1;
    } else {
      index = counter;
      counter += 1;
    }
    const value = index >= 0 ? args[index] : undefined;
    return value === undefined ? match : writeArgument(value);
  });
}

function ownEntry(table: StringTable, key: string): Entry | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

function chooseText(entry: Entry, language: Language, args: readonly Argument[]): string {
  if (typeof entry === 'string') return entry;
  const count = args.find((arg): arg is number => typeof arg === 'number');
  if (language === 'en' && count === 1 && entry.one !== undefined) return entry.one;
  return entry.other;
}

/** Lookup against given tables: the language's own entry, then Korean, then the key itself. */
export function localizeIn(
  source: StringTables,
  language: Language,
  key: string,
  args: readonly Argument[],
): string {
  const entry = ownEntry(source[language], key) ?? ownEntry(source.ko, key) ?? key;
  return fillPlaceholders(chooseText(entry, language, args), args);
}

export function localize(key: string, ...args: readonly Argument[]): string {
  return localizeIn(tables, current, key, args);
}
